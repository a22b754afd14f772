#pragma once
// Reads of another route's answer (or of a document such as the array
// scan) that never change it and never throw: a member that is missing or
// of another type reads as 0, "", false or an empty list, the way a
// failed in-process request reads as empty data.
//
//   const json::Array& groups = answer::list(scan, "driveGroup");
//   const double name = answer::number(groups[0], "name");

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"

namespace plugins {
namespace answer {

// The member, or null when element is no object or lacks it.
const json::UnknownElement* member(const json::UnknownElement& element, const char* name);
const json::UnknownElement* member(const json::Object& object, const char* name);
// Each read has an overload for an object, so that no object is copied
// into an element (and no reference outlives such a copy).
double number(const json::UnknownElement& element, const char* name);
double number(const json::Object& object, const char* name);
std::string text(const json::UnknownElement& element, const char* name);
std::string text(const json::Object& object, const char* name);
bool flag(const json::UnknownElement& element, const char* name);
bool flag(const json::Object& object, const char* name);
const json::Array& list(const json::UnknownElement& element, const char* name);
const json::Array& list(const json::Object& object, const char* name);
// A member that is an object, else an empty one.
const json::Object& object(const json::UnknownElement& element, const char* name);
const json::Object& object(const json::Object& object, const char* name);
// A number member that is a whole number from 0 to limit; false otherwise
// (missing, another type, a fraction, negative or too large), so that an
// id the answer does not hold is never read as 0.
bool wholeNumber(const json::UnknownElement& element, const char* name, std::uint64_t limit, std::uint64_t& value);
bool wholeNumber(const json::Object& object, const char* name, std::uint64_t limit, std::uint64_t& value);

}  // namespace answer
}  // namespace plugins
