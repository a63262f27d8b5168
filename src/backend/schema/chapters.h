// Chapters of a book project (`chapters`): ordered within the project, each with its context
// (the characters, places and items it involves: always the three lists), its pages and the
// images of its panels. Chapters are soft-deleted (`deleted_at`).
//
// The function returns the record type's table declaration, built once and never changed;
// nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

// The empty chapter context, as stored.
inline constexpr char kEmptyChapterContext[] = R"({"characters":[],"places":[],"items":[]})";

const RecordTable& ChaptersTable();

}  // namespace dr::schema
