/*
 * Keeps an object's members in a vector and finds keys by linear scan, so a lookup costs time in
 * proportion to the size. Set goes through Find, which keeps keys unique.
 */
#include "json/value.h"

#include <algorithm>

namespace dr::json {

Object::Object(std::initializer_list<Member> members) {
  for (const Member& m : members) Set(m.key, m.value);
}

const Value* Object::Find(std::string_view key) const {
  for (const Member& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

Value* Object::Find(std::string_view key) {
  for (Member& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

void Object::Set(std::string key, Value value) {
  // A repeated key takes the new value but keeps its first position.
  if (Value* existing = Find(key)) {
    *existing = std::move(value);
    return;
  }
  members_.push_back(Member{std::move(key), std::move(value)});
}

bool Object::Erase(std::string_view key) {
  auto it = std::find_if(members_.begin(), members_.end(),
                         [&](const Member& m) { return m.key == key; });
  if (it == members_.end()) return false;
  members_.erase(it);
  return true;
}

Object Object::FromUniqueMembers(std::vector<Member> members) {
  Object object;
  object.members_ = std::move(members);
  return object;
}

// Order counts: {"a":1,"b":2} differs from {"b":2,"a":1}.
bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

}  // namespace dr::json
