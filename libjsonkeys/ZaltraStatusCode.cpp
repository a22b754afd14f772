#include "libjsonkeys/ZaltraStatusCode.h"

#include <sstream>

#include "libjsonkeys/JsonConstants.h"
#include "libjsonkeys/StatusCodeTexts.h"

namespace plugins {

namespace {

using LowerText = std::string (*)(unsigned int, std::string);

struct LowerRange {
    unsigned int first;
    unsigned int last;
    LowerText text;
};

// Management-transport codes (0x7001 to 0x7201) are in the command-library
// table but deliberately outside these ranges: they never get an entry.
const LowerRange kLowerRanges[] = {
    {1, 255, &ZaltraStatusCode::getFWStatusDesc},
    {0x8001, 0x10FFF, &ZaltraStatusCode::getVXStatusDesc},
};

const char* const kOperations = "/operations";

void writeEntry(json::Array& status, std::size_t index, unsigned int code, const std::string& description)
{
    json::Object& entry = status[index];
    entry[constants::JsonConstants::CODE] = json::Number(code);
    entry[constants::JsonConstants::DESC] = json::String(description);
}

}  // namespace

std::string ZaltraStatusCode::getZaltraStatusDesc(unsigned int code, std::string path)
{
    std::string elementPath = path;
    std::string::size_type cut = elementPath.find(kOperations);
    if (cut != std::string::npos) elementPath.erase(cut);

    std::string text = StatusCodeTexts::productText(code);
    text += "\n Operation Details : ";
    text += path;
    text += "\n Element Details : ";
    text += elementPath;
    return text;
}

std::string ZaltraStatusCode::getFWStatusDesc(unsigned int code, std::string)
{
    return StatusCodeTexts::firmwareText(code);
}

std::string ZaltraStatusCode::getVXStatusDesc(unsigned int code, std::string)
{
    return StatusCodeTexts::commandLibraryText(code);
}

void ZaltraStatusCode::getCollectiveStatusDesc(unsigned int productCode, unsigned int lowerCode, json::Object& response,
                                               std::string path)
{
    json::Array& status = response[constants::JsonConstants::STATUS];
    std::size_t productIndex = 0;
    for (const LowerRange& range : kLowerRanges) {
        if (lowerCode < range.first || lowerCode > range.last) continue;
        writeEntry(status, 0, lowerCode, range.text(lowerCode, path));
        productIndex = 1;
        break;
    }
    writeEntry(status, productIndex, productCode, getZaltraStatusDesc(productCode, path));
}

std::string IntToString(unsigned int value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace plugins
