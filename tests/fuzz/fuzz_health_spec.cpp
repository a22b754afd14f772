// Health-specification texts of any shape through the reader and the entry
// builder: every outcome is an entry or a json::Exception.

#include "libsysbase/Json.h"
#include "libwebplugins/kit/HealthUtility.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    json::Object spec;
    try {
        json::Reader::Read(spec, text);
    } catch (const json::Exception&) {
        // Members read before the error stay and are used below.
    }

    plugins::HealthUtility util;
    for (const json::Object::Member& member : spec) {
        json::Array params;
        params.Insert(json::String("p0"));
        params.Insert(json::Number(1));
        json::Object entry;
        json::Object operation;
        operation["name"] = json::String("op");
        try {
            util.formJsonForErrorInfo(spec, entry, member.name, params, "/uri", "TYPE", operation);
        } catch (const json::Exception&) {
        }
    }
    return 0;
}
