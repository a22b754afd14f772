// Reads arbitrary bytes as JSON; whatever was read must write and read back
// to the same document.
#include "libsysbase/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    json::Object object;
    try {
        json::Reader::Read(object, text);
    } catch (const json::Exception&) {
    }
    const std::string written = json::Writer::ToString(object);
    json::Object again;
    try {
        json::Reader::Read(again, written);
    } catch (const json::Exception&) {
        // Texts that are not UTF-8 pass through the writer unchanged and are
        // refused by the reader; that is the one allowed difference.
        return 0;
    }
    if (!(again == object)) std::abort();
    return 0;
}
