/*
 * Writes one title's fields through the JSON writer, which does the escaping and the number
 * formatting.
 */
#include "render/title_json.h"

#include "json/writer.h"

namespace dr {

std::expected<std::string, Error> motionTitleJson(const MotionTitle& title) {
  json::Writer out;
  out.BeginObject();
  out.Key("Plate");
  out.Bool(title.plate);
  out.Key("Text");
  out.String(title.text);
  out.Key("Entrance");
  out.String(title.entrance);
  out.Key("Color");
  out.String(title.color);
  out.Key("Align");
  out.String(title.align);
  out.Key("Width");
  out.Int(title.width);
  out.Key("Height");
  out.Int(title.height);
  out.Key("Size");
  out.Number(title.size);
  out.Key("X");
  out.Number(title.x);
  out.Key("Y");
  out.Number(title.y);
  out.Key("Duration");
  out.Number(title.duration);
  out.Key("Opacity");
  out.Number(title.opacity);
  out.Key("FadeIn");
  out.Number(title.fade_in);
  out.Key("FadeOut");
  out.Number(title.fade_out);
  out.EndObject();
  // No call above is checked for failure: a number that JSON cannot express, such as NaN, comes
  // out here as the error of Finish.
  return std::move(out).Finish();
}

}  // namespace dr
