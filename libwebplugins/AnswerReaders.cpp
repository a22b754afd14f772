// The tolerant reads of answers and documents: a type mismatch is an
// absent member.

#include "libwebplugins/AnswerReaders.h"

#include <cmath>

namespace plugins {
namespace answer {

const json::UnknownElement* member(const json::Object& object, const char* name)
{
    auto found = object.Find(name);
    return found == object.End() ? nullptr : &found->element;
}

const json::UnknownElement* member(const json::UnknownElement& element, const char* name)
{
    if (element.type() != json::Type::Object) return nullptr;
    return member(static_cast<const json::Object&>(element), name);
}

double number(const json::UnknownElement& element, const char* name)
{
    const json::UnknownElement* m = member(element, name);
    return m != nullptr && m->type() == json::Type::Number ? static_cast<const json::Number&>(*m).Value() : 0;
}

std::string text(const json::UnknownElement& element, const char* name)
{
    const json::UnknownElement* m = member(element, name);
    return m != nullptr && m->type() == json::Type::String ? static_cast<const json::String&>(*m).Value()
                                                           : std::string();
}

bool flag(const json::UnknownElement& element, const char* name)
{
    const json::UnknownElement* m = member(element, name);
    return m != nullptr && m->type() == json::Type::Boolean && static_cast<const json::Boolean&>(*m).Value();
}

namespace {
const json::Array& arrayOf(const json::UnknownElement* m)
{
    static const json::Array none;
    return m != nullptr && m->type() == json::Type::Array ? static_cast<const json::Array&>(*m) : none;
}
}  // namespace

const json::Array& list(const json::UnknownElement& element, const char* name) { return arrayOf(member(element, name)); }
const json::Array& list(const json::Object& object, const char* name) { return arrayOf(member(object, name)); }

const json::Object& object(const json::UnknownElement& element, const char* name)
{
    static const json::Object none;
    const json::UnknownElement* m = member(element, name);
    return m != nullptr && m->type() == json::Type::Object ? static_cast<const json::Object&>(*m) : none;
}

bool wholeNumber(const json::UnknownElement& element, const char* name, std::uint64_t limit, std::uint64_t& value)
{
    const json::UnknownElement* m = member(element, name);
    if (m == nullptr || m->type() != json::Type::Number) return false;
    const double v = static_cast<const json::Number&>(*m).Value();
    if (!(v >= 0) || v > double(limit) || std::trunc(v) != v) return false;
    value = static_cast<std::uint64_t>(v);
    return true;
}

}  // namespace answer
}  // namespace plugins
