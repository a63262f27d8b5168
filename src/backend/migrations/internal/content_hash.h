// Content hashes and deterministic identifiers of the data conversions.
//
// migrationHash: SHA-256 over the parts in order, each fed as its byte length in decimal, a
// colon and its bytes (so "ab","c" and "a","bc" hash differently), as 64 lower-case hex
// digits. NameUUID: the name-based UUID (version 5, SHA-1) of `name` in `ns`; RandomUUID: a
// version 4 UUID; both in the canonical 36-character lower-case form. Nothing here fails.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

namespace dr::migrations::internal {

std::string migrationHash(std::span<const std::string> parts);
std::string migrationHash(std::initializer_list<std::string_view> parts);

std::string NameUUID(const boost::uuids::uuid& ns, std::string_view name);
std::string RandomUUID();

}  // namespace dr::migrations::internal
