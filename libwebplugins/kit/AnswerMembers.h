#pragma once
// Reading the members of another route's answer without changing it and
// without throwing: a member that is missing, or of another type than the
// reader wants, reads as that type's empty value. Reports and the schema
// corpus walk answers whose shape they do not own.
//
//   for (const json::UnknownElement& element : answerMembers::array(list, {"values"}))
//       ids.push_back(answerMembers::text(element, {"properties", "displayId"}));

#include <cstdint>
#include <initializer_list>
#include <string>

#include "libsysbase/Json.h"

namespace plugins {
namespace answerMembers {

// The member at the path of nested object members, or null when a step is
// missing or not an object.
const json::UnknownElement* find(const json::UnknownElement& root, std::initializer_list<const char*> path);
const json::UnknownElement* find(const json::Object& root, std::initializer_list<const char*> path);

// A member as it is, whatever its type; null when it is missing: what a
// summary copies from another route's answer.
json::UnknownElement copy(const json::UnknownElement& root, std::initializer_list<const char*> path);
json::UnknownElement copy(const json::Object& root, std::initializer_list<const char*> path);

// A text member; "" when it is missing or not a text.
std::string text(const json::UnknownElement& root, std::initializer_list<const char*> path);
std::string text(const json::Object& root, std::initializer_list<const char*> path);

// A boolean member; false when it is missing or not a boolean.
bool flag(const json::UnknownElement& root, std::initializer_list<const char*> path);
bool flag(const json::Object& root, std::initializer_list<const char*> path);
// A number member; 0 when it is missing or not a number.
double number(const json::UnknownElement& root, std::initializer_list<const char*> path);
double number(const json::Object& root, std::initializer_list<const char*> path);
// A number member cut to a whole number (towards zero); otherwise when it
// is missing, not a number, or no whole number of 64 bits holds it.
long long integer(const json::UnknownElement& root, std::initializer_list<const char*> path, long long otherwise);
long long integer(const json::Object& root, std::initializer_list<const char*> path, long long otherwise);

// A number member that is a whole number from 0 to limit, in value; false
// otherwise (missing, another type, a fraction, negative or too large), so
// that an id the answer does not hold is never read as 0.
bool wholeNumber(const json::UnknownElement& root, std::initializer_list<const char*> path, std::uint64_t limit,
                 std::uint64_t& value);
bool wholeNumber(const json::Object& root, std::initializer_list<const char*> path, std::uint64_t limit,
                 std::uint64_t& value);

// An array member; an empty array when it is missing or not an array.
const json::Array& array(const json::UnknownElement& root, std::initializer_list<const char*> path);
const json::Array& array(const json::Object& root, std::initializer_list<const char*> path);

// An object member (or the root itself for an empty path); an empty
// object when it is missing or not an object.
const json::Object& object(const json::UnknownElement& root, std::initializer_list<const char*> path);
const json::Object& object(const json::Object& root, std::initializer_list<const char*> path);

}  // namespace answerMembers
}  // namespace plugins
