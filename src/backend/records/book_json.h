// The JSON form of the book records, as the project's "book_design" and "book_pages" columns
// hold them: one member table per record, read and written by the JSON binder
// (json/decoder.h), with its decoding rules and messages.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "backend/records/book_design.h"
#include "backend/records/book_pages.h"
#include "base/error.h"
#include "json/decoder.h"

namespace dr {

const json::RecordSpec<BookDesign>& JsonRecord(const BookDesign*);
const json::RecordSpec<ChapterPageBackground>& JsonRecord(const ChapterPageBackground*);
const json::RecordSpec<ChapterPageLayer>& JsonRecord(const ChapterPageLayer*);
const json::RecordSpec<ChapterPage>& JsonRecord(const ChapterPage*);
const json::RecordSpec<BookPages>& JsonRecord(const BookPages*);

}  // namespace dr
