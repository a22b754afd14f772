#pragma once
// A firmware code's text from a small table of codes and texts, with the
// text to give for a code the table does not hold.
//
//   static const codetexts::Code KINDS[] = {{0, "NONE"}, {1, "ENTERPRISE"}};
//   out["kind"] = codetexts::textOf(KINDS, code, "UNKNOWN");

#include <cstddef>
#include <string>

namespace plugins {
namespace codetexts {

struct Code {
    unsigned value;
    const char* text;
};

template <std::size_t N>
std::string textOf(const Code (&codes)[N], unsigned value, const char* otherwise = "")
{
    for (const Code& c : codes)
        if (c.value == value) return c.text;
    return otherwise;
}

}  // namespace codetexts
}  // namespace plugins
