#pragma once
// Reads of the alert configuration's members where a member that is
// missing or of another type counts as empty: the lookups answer from
// whatever the file holds and never change the cached copy to do it.

#include <string>

#include "libsysbase/Json.h"

namespace plugins {
namespace alertmembers {

inline const json::UnknownElement* member(const json::Object& object, const char* key)
{
    const auto found = object.Find(key);
    return found == object.End() ? nullptr : &found->element;
}

inline const json::Object& objectOf(const json::Object& object, const char* key)
{
    static const json::Object EMPTY;
    const json::UnknownElement* m = member(object, key);
    return m != nullptr && m->type() == json::Type::Object ? static_cast<const json::Object&>(*m) : EMPTY;
}

inline const json::Array& arrayOf(const json::Object& object, const char* key)
{
    static const json::Array EMPTY;
    const json::UnknownElement* m = member(object, key);
    return m != nullptr && m->type() == json::Type::Array ? static_cast<const json::Array&>(*m) : EMPTY;
}

inline std::string textOf(const json::Object& object, const char* key)
{
    const json::UnknownElement* m = member(object, key);
    if (m == nullptr || m->type() != json::Type::String) return std::string();
    return static_cast<const json::String&>(*m).Value();
}

inline std::string textOf(const json::UnknownElement& element)
{
    if (element.type() != json::Type::String) return std::string();
    return static_cast<const json::String&>(element).Value();
}

inline bool flagOf(const json::Object& object, const char* key)
{
    const json::UnknownElement* m = member(object, key);
    return m != nullptr && m->type() == json::Type::Boolean && static_cast<const json::Boolean&>(*m).Value();
}

inline const json::Object& asObject(const json::UnknownElement& element)
{
    static const json::Object EMPTY;
    return element.type() == json::Type::Object ? static_cast<const json::Object&>(element) : EMPTY;
}

// "alertConfiguration"."properties" of a document.
inline const json::Object& propertiesOf(const json::Object& document)
{
    return objectOf(objectOf(document, "alertConfiguration"), "properties");
}

}  // namespace alertmembers
}  // namespace plugins
