#pragma once
// Reading members of an answer by a dotted path ("value.properties.vpd.0")
// in assertions: digits index an array, other parts name a member. A
// missing member or another type throws json::Exception, which fails the
// test with its text.

#include <string>

#include "libsysbase/Json.h"

namespace jsonpath {

inline const json::UnknownElement& at(const json::Object& root, const std::string& path)
{
    std::size_t dot = path.find('.');
    const json::UnknownElement* node = &root[path.substr(0, dot)];
    while (dot != std::string::npos) {
        const std::size_t from = dot + 1;
        dot = path.find('.', from);
        const std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        if (!part.empty() && part.find_first_not_of("0123456789") == std::string::npos)
            node = &(*node)[static_cast<std::size_t>(std::stoul(part))];
        else
            node = &(*node)[part];
    }
    return *node;
}
inline double num(const json::Object& root, const std::string& path)
{
    return static_cast<const json::Number&>(at(root, path)).Value();
}
inline std::string str(const json::Object& root, const std::string& path)
{
    return static_cast<const json::String&>(at(root, path)).Value();
}
inline const json::Object& object(const json::Object& root, const std::string& path) { return at(root, path); }
inline std::size_t size(const json::Object& root, const std::string& path)
{
    return static_cast<const json::Array&>(at(root, path)).Size();
}
// The value as the writer prints it, without its layout's white space.
inline std::string compact(const json::UnknownElement& element)
{
    std::string packed;
    for (char c : json::Writer::ToString(element))
        if (c != '\n' && c != '\t') packed += c;
    return packed;
}

}  // namespace jsonpath
