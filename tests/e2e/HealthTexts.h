#pragma once
// The shipped health texts as the health answers should show them, read
// once from the source tree for the end-to-end health tests, and the reading
// of a text member both suites compare them with.

#include <initializer_list>
#include <string>

#include "Rig.h"
#include "libsysbase/Json.h"

namespace e2e {

inline const json::Object& healthTexts()
{
    static const json::Object texts = [] {
        json::Object read;
        json::Reader::Read(read,
                           readFile(ZALTRA_SOURCE_DIR "/resources/home/data/conf/languages/en-US/healthspec.json"));
        return read;
    }();
    return texts;
}

// The description of a reason code with its placeholders filled in order.
inline std::string described(const char* code, std::initializer_list<std::string> values)
{
    const json::Object& entry = healthTexts()[code];
    std::string t = static_cast<const json::String&>(entry["description"]).Value();
    std::size_t i = 0;
    for (const std::string& v : values) {
        const std::string mark = "{" + std::to_string(i++) + "}";
        const std::size_t at = t.find(mark);
        if (at != std::string::npos) t.replace(at, mark.size(), v);
    }
    return t;
}

inline std::string recommended(const char* code)
{
    const json::Object& entry = healthTexts()[code];
    return static_cast<const json::String&>(entry["recommendation"]).Value();
}

// A text member of an answer; "<none>" where it is missing or not text,
// so that a failed comparison shows which.
inline std::string text(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string("<none>");
}

}  // namespace e2e
