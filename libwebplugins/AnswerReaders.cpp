// The tolerant reads of answers and documents: a type mismatch is an
// absent member.

#include "libwebplugins/AnswerReaders.h"

#include <cmath>

namespace plugins {
namespace answer {

// The pointer refers into the object itself, so it is valid while that object lives and keeps the
// member. Null means the name is absent.
const json::UnknownElement* member(const json::Object& object, const char* name)
{
    auto found = object.Find(name);
    return found == object.End() ? nullptr : &found->element;
}

const json::UnknownElement* member(const json::UnknownElement& element, const char* name)
{
    // The type is tested before the cast, so an element that is no object simply has no members
    // and lookups can be chained without checks in between.
    if (element.type() != json::Type::Object) return nullptr;
    return member(static_cast<const json::Object&>(element), name);
}

namespace {

// Gives 0 for null and for other types, which looks the same as a stored 0. Use wholeNumber where
// the difference matters.
double numberOf(const json::UnknownElement* m)
{
    return m != nullptr && m->type() == json::Type::Number ? static_cast<const json::Number&>(*m).Value() : 0;
}
std::string textOf(const json::UnknownElement* m)
{
    return m != nullptr && m->type() == json::Type::String ? static_cast<const json::String&>(*m).Value()
                                                           : std::string();
}
bool flagOf(const json::UnknownElement* m)
{
    return m != nullptr && m->type() == json::Type::Boolean && static_cast<const json::Boolean&>(*m).Value();
}
const json::Array& arrayOf(const json::UnknownElement* m)
{
    // A static, so the reference handed out for an absent list stays valid after the return;
    // callers can loop over it and find nothing.
    static const json::Array none;
    return m != nullptr && m->type() == json::Type::Array ? static_cast<const json::Array&>(*m) : none;
}
const json::Object& objectOf(const json::UnknownElement* m)
{
    static const json::Object none;
    return m != nullptr && m->type() == json::Type::Object ? static_cast<const json::Object&>(*m) : none;
}
// Sets value and returns true for a whole number from 0 to limit; otherwise value stays untouched.
bool wholeNumberOf(const json::UnknownElement* m, std::uint64_t limit, std::uint64_t& value)
{
    if (m == nullptr || m->type() != json::Type::Number) return false;
    const double v = static_cast<const json::Number&>(*m).Value();
    // Written as !(v >= 0) so that NaN is refused as well as negatives. With a limit of 10, 3
    // passes, while 11 and 2.5 do not.
    if (!(v >= 0) || v > double(limit) || std::trunc(v) != v) return false;
    value = static_cast<std::uint64_t>(v);
    return true;
}

}  // namespace

double number(const json::UnknownElement& element, const char* name) { return numberOf(member(element, name)); }
double number(const json::Object& object, const char* name) { return numberOf(member(object, name)); }
std::string text(const json::UnknownElement& element, const char* name) { return textOf(member(element, name)); }
std::string text(const json::Object& object, const char* name) { return textOf(member(object, name)); }
bool flag(const json::UnknownElement& element, const char* name) { return flagOf(member(element, name)); }
bool flag(const json::Object& object, const char* name) { return flagOf(member(object, name)); }
// The result refers either into the document or to the shared empty list, so keep the document
// alive while using it.
const json::Array& list(const json::UnknownElement& element, const char* name) { return arrayOf(member(element, name)); }
const json::Array& list(const json::Object& object, const char* name) { return arrayOf(member(object, name)); }
const json::Object& object(const json::UnknownElement& element, const char* name)
{
    return objectOf(member(element, name));
}
// Returns an empty object when the member is absent, so nested reads such as text(object(o, "a"),
// "b") need no null test.
const json::Object& object(const json::Object& object, const char* name) { return objectOf(member(object, name)); }
bool wholeNumber(const json::UnknownElement& element, const char* name, std::uint64_t limit, std::uint64_t& value)
{
    return wholeNumberOf(member(element, name), limit, value);
}
bool wholeNumber(const json::Object& object, const char* name, std::uint64_t limit, std::uint64_t& value)
{
    return wholeNumberOf(member(object, name), limit, value);
}

}  // namespace answer
}  // namespace plugins
