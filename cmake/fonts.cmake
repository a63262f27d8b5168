# Fonts that travel with the program: Debian's Inter and Roboto files linked into assets/fonts
# beside the desktop-render executable, under the names its drawtext font search looks for.
# The font engine reads a file's content, not its name, so Inter's OpenType files serve under
# their .ttf names. Poppins is not packaged by Debian and stays absent (text falls back).
# Included from apps/desktop-render/CMakeLists.txt.
set(DR_BUNDLED_FONTS
  "Inter-Regular.ttf=/usr/share/fonts/opentype/inter/Inter-Regular.otf"
  "Inter-SemiBold.ttf=/usr/share/fonts/opentype/inter/Inter-SemiBold.otf"
  "Inter-Bold.ttf=/usr/share/fonts/opentype/inter/Inter-Bold.otf"
  "Roboto-Regular.ttf=/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"
  "Roboto-Bold.ttf=/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"
)

set(dr_fonts_dir "$<TARGET_FILE_DIR:desktop-render>/assets/fonts")
set(dr_fonts_commands COMMAND ${CMAKE_COMMAND} -E make_directory "${dr_fonts_dir}")
foreach(entry IN LISTS DR_BUNDLED_FONTS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  if(EXISTS "${source}")
    list(APPEND dr_fonts_commands
      COMMAND ${CMAKE_COMMAND} -E create_symlink "${source}" "${dr_fonts_dir}/${name}")
  else()
    message(WARNING "${source} not found (scripts/install-deps.sh installs fonts-inter and "
                    "fonts-roboto-unhinted): ${name} will be missing from assets/fonts")
  endif()
endforeach()

# Refreshed on every build of the program, so a removed link comes back.
add_custom_target(desktop-render-fonts ${dr_fonts_commands}
  COMMENT "Linking bundled fonts into assets/fonts" VERBATIM)
add_dependencies(desktop-render desktop-render-fonts)
