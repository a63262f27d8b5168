// Column declarations that many record types share, written once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/schema/record_table.h"

namespace dr::schema {

// "created_at" and "updated_at" (not null, stamped on insert) and the soft-delete "deleted_at".
std::vector<Column> TimestampColumns();
std::vector<Column> SoftDeleteTimestampColumns();

// "focal_point_x" and "focal_point_y": each null or within 0 to 100.
std::vector<Column> FocalPointColumns();

// "gallery_images", "gallery_videos" and "gallery_audios": lists of media URLs (text arrays,
// empty by default).
std::vector<Column> GalleryColumns();

// The range check of a focal point column, as SQL both engines accept.
std::string FocalPointCheck(std::string_view column);

// A table of a universe's entities (characters, places, items): id, owner, universe, name,
// description, profile and reference images and the 3D gallery, then `own` columns, the
// galleries, the focal point and the timestamps; keyed by id, indexed by universe.
RecordTable UniverseEntityTable(const std::string& name, std::vector<Column> own);

// `front`, then every group in order: for building a table's column list from shared parts.
std::vector<Column> Columns(std::vector<Column> front,
                            std::initializer_list<std::vector<Column>> groups);

}  // namespace dr::schema
