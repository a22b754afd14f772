#pragma once
// Typed reads of request-body members, in place of chains of casts. Each
// read says whether the member was absent, read, or of the wrong type; the
// body is never changed (a writable cast would have replaced a wrong value
// by an empty one):
//
//   std::string mode;
//   switch (body::read(request, "mode", mode)) {
//   case body::ABSENT: ...;            // the route's default
//   case body::WRONG_TYPE: return answers::schemaValidation(response);
//   case body::READ: break;
//   }
//
// Whole numbers are read into integers only when the JSON number is whole
// and in the integer's range; anything else is WRONG_TYPE.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "libsysbase/Json.h"

namespace plugins {
namespace body {

enum Result { ABSENT, READ, WRONG_TYPE };

// A body a handler's own check found of the wrong shape: a member of
// another type, a list entry that is not what the list holds, a text no
// table knows. The client's mistake, no failure of the server (see
// answers::logLevelOf); what it answers is the handler's.
struct Malformed : std::runtime_error {
    explicit Malformed(const std::string& what) : std::runtime_error(what) {}
};

Result read(const json::Object& object, const char* key, std::string& value);
Result read(const json::Object& object, const char* key, bool& value);
Result read(const json::Object& object, const char* key, double& value);
Result read(const json::Object& object, const char* key, std::int64_t& value);
Result read(const json::Object& object, const char* key, std::uint32_t& value);
// Refused (WRONG_TYPE) beyond their width, never cut.
Result read(const json::Object& object, const char* key, std::uint16_t& value);
Result read(const json::Object& object, const char* key, std::uint8_t& value);
Result read(const json::Object& object, const char* key, json::Object& value);
Result read(const json::Object& object, const char* key, json::Array& value);

// A member that names one of a few values: ABSENT when the body leaves it
// out; READ, with `value` set, when it holds one of the texts `taken`
// exactly; WRONG_TYPE for anything else (another type, another text, a
// text of another case), which a route refuses by the member's name
// rather than reading it as its default.
Result readOneOf(const json::Object& object, const char* key, std::initializer_list<const char*> taken,
                 std::string& value);

// A member that names one number, written alone or as a list of that one
// number (as a descriptor that lists the choices writes it): READ with
// `value` set; WRONG_TYPE for another type or a list of another length.
// What the number may be is the route's to judge.
Result readOne(const json::Object& object, const char* key, double& value);

// Whether the body's "action" is absent or the text expected, exactly: a
// route that runs one action refuses a body that names another (or names
// one with no text), rather than doing what the body did not ask.
bool actionAbsentOr(const json::Object& request, const char* expected);

// Whether the body holds one of the members, of any type (a typed read
// then says whether it is of the type the route takes).
bool holdsAny(const json::Object& object, std::initializer_list<const char*> names);
// The same for a member that groups others: it is there and either of
// another type or holding one of them.
bool holdsAnyIn(const json::Object& object, const char* group, std::initializer_list<const char*> names);

// The first member of the object that is none of those a route reads
// there, by its name (compared exactly, so "Parameters" is one); empty
// where every member is read. A member the route does not read would be
// dropped unseen, and the request built without it: the route refuses it.
std::string unreadMember(const json::Object& object, std::initializer_list<const char*> read);

}  // namespace body
}  // namespace plugins
