// The "status" array as clients receive it: which entries a pair of codes
// produces, in which order, with which descriptions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libjsonkeys/StatusCodeTexts.h"
#include "libjsonkeys/ZaltraStatusCode.h"
#include "libsysbase/Json.h"

namespace {

using plugins::ZaltraStatusCode;

const char* const kPath = "/1.0/servers/1/controllers/0";
const std::string kNotSupported = "Current state of the target element does not support the operation.";

struct Entry {
    double code;
    std::string description;
    bool operator==(const Entry& o) const { return code == o.code && description == o.description; }
};

std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << "{" << e.code << ", \"" << e.description << "\"}";
}

// The entries of response["status"], read without changing anything.
std::vector<Entry> statusEntries(const json::Object& response)
{
    std::vector<Entry> entries;
    const json::Array& status = response["status"];
    for (const json::UnknownElement& element : status) {
        const json::Object& entry = element;
        const json::Number& code = entry["code"];
        const json::String& description = entry["description"];
        entries.push_back({code.Value(), description.Value()});
    }
    return entries;
}

std::string details(const std::string& path, const std::string& elementPath)
{
    return "\n Operation Details : " + path + "\n Element Details : " + elementPath;
}

// --- Layouts of the status array ----------------------------------------------

struct LayoutCase {
    const char* what;
    unsigned int productCode;
    unsigned int lowerCode;
    std::vector<Entry> expected;
};

const Entry kProductEntry{69636, kNotSupported + details(kPath, kPath)};

const LayoutCase kLayouts[] = {
    // A plugin's own failure: only the product code.
    {"product code with the plugins' own lower code 0x11000", 0x11004, 0x11000, {kProductEntry}},
    {"lower code 0", 0x11004, 0, {kProductEntry}},
    {"lower code just above the firmware range", 0x11004, 256, {kProductEntry}},
    {"lower code just below the command-library range", 0x11004, 0x8000, {kProductEntry}},
    {"management-transport code", 0x11004, 0x7004, {kProductEntry}},
    {"lower code above the command-library range", 0x11004, 0x11001, {kProductEntry}},
    // Firmware codes, 1 to 255: the firmware entry first.
    {"firmware code",
     0x11004,
     12,
     {{12, "The requested command cannot be completed, as the specified device does not exist."}, kProductEntry}},
    {"lowest firmware code", 0x11004, 1, {{1, plugins::StatusCodeTexts::firmwareText(1)}, kProductEntry}},
    {"highest firmware code", 0x11004, 255, {{255, "Invalid error status."}, kProductEntry}},
    {"firmware code whose text is one blank", 0x11004, 41, {{41, " "}, kProductEntry}},
    {"firmware code whose text is empty", 0x11004, 52, {{52, ""}, kProductEntry}},
    // Command-library codes, 0x8001 to 0x10FFF.
    {"command-library code", 0x11004, 0x8015, {{32789, "Failed to allocate memory"}, kProductEntry}},
    {"lowest command-library code",
     0x11004,
     0x8001,
     {{0x8001, plugins::StatusCodeTexts::commandLibraryText(0x8001)}, kProductEntry}},
    {"unlisted code at the top of the command-library range", 0x11004, 0x10FFF, {{0x10FFF, ""}, kProductEntry}},
    // A product code that has no text still gets its entry and details.
    {"unlisted product code", 0x1100B, 0x11000, {{0x1100B, details(kPath, kPath)}}},
};

TEST(ZaltraStatusCodeArray, LowerAndProductCodesGiveTheseEntries)
{
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.what);
        json::Object response;
        ZaltraStatusCode::getCollectiveStatusDesc(c.productCode, c.lowerCode, response, kPath);
        EXPECT_EQ(statusEntries(response), c.expected);
    }
}

TEST(ZaltraStatusCodeArray, MembersOfTheResponseBesideStatusStayAsTheyWere)
{
    json::Object response;
    response["count"] = json::Number(3);
    ZaltraStatusCode::getCollectiveStatusDesc(0x11004, 12, response, kPath);
    const json::Object& seen = response;
    EXPECT_EQ(static_cast<const json::Number&>(seen["count"]).Value(), 3);
    EXPECT_EQ(response.Size(), 2u);
}

TEST(ZaltraStatusCodeArray, ExistingEntriesAreOverwrittenInPlaceAndLaterOnesKept)
{
    json::Object response;
    json::Array status;
    for (int i = 0; i < 3; ++i) {
        json::Object entry;
        entry["code"] = json::Number(i);
        entry["description"] = json::String("old " + std::to_string(i));
        entry["extra"] = json::Boolean(true);
        status.Insert(entry);
    }
    response["status"] = status;

    ZaltraStatusCode::getCollectiveStatusDesc(0x11004, 12, response, kPath);

    std::vector<Entry> entries = statusEntries(response);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].code, 12);
    EXPECT_EQ(entries[1], kProductEntry);
    EXPECT_EQ(entries[2], (Entry{2, "old 2"}));
    const json::Object& seen = response;
    const json::Array& seenStatus = seen["status"];
    for (std::size_t i = 0; i < 3; ++i) {
        const json::Object& entry = seenStatus[i];
        EXPECT_TRUE(entry.Has("extra")) << "entry " << i;
    }
}

TEST(ZaltraStatusCodeArray, CallingTwiceOverwritesTheSameEntriesInsteadOfAppending)
{
    json::Object response;
    ZaltraStatusCode::getCollectiveStatusDesc(0x11004, 12, response, kPath);
    ZaltraStatusCode::getCollectiveStatusDesc(0x11004, 0x11000, response, kPath);
    std::vector<Entry> entries = statusEntries(response);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], kProductEntry);
    EXPECT_EQ(entries[1], kProductEntry);
}

TEST(ZaltraStatusCodeArray, StatusThatIsNotAnArrayOfObjectsIsRebuilt)
{
    json::Object notAnArray;
    notAnArray["status"] = json::String("broken");
    ZaltraStatusCode::getCollectiveStatusDesc(0x11004, 0x11000, notAnArray, kPath);
    EXPECT_EQ(statusEntries(notAnArray), std::vector<Entry>{kProductEntry});

    json::Object notObjects;
    json::Array status;
    status.Insert(json::Number(7));
    status.Insert(json::String("x"));
    notObjects["status"] = status;
    ZaltraStatusCode::getCollectiveStatusDesc(0x11004, 12, notObjects, kPath);
    std::vector<Entry> entries = statusEntries(notObjects);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 12);
    EXPECT_EQ(entries[1], kProductEntry);
}

// --- Texts ------------------------------------------------------------------------

struct PathCase {
    const char* path;
    const char* elementPath;
};

const PathCase kPaths[] = {
    {"/1.0/servers/1/controllers/0/operations/START", "/1.0/servers/1/controllers/0"},
    {"/1.0/servers/1/controllers/0", "/1.0/servers/1/controllers/0"},
    {"/1.0/a/operations/x/operations/y", "/1.0/a"},
    {"/1.0/servers/1/Operations/START", "/1.0/servers/1/Operations/START"},
    {"/operationsX", ""},
    {"", ""},
};

TEST(ZaltraStatusCodeText, ElementDetailsAreThePathCutAtItsFirstOperationsSegment)
{
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ZaltraStatusCode::getZaltraStatusDesc(0x11004, c.path),
                  kNotSupported + details(c.path, c.elementPath));
    }
}

TEST(ZaltraStatusCodeText, LowerCodeTextsIgnoreThePath)
{
    EXPECT_EQ(ZaltraStatusCode::getFWStatusDesc(12, "/1.0/x/operations/y"), ZaltraStatusCode::getFWStatusDesc(12, ""));
    EXPECT_EQ(ZaltraStatusCode::getVXStatusDesc(0x8015, "/1.0/x/operations/y"), "Failed to allocate memory");
    EXPECT_EQ(ZaltraStatusCode::getFWStatusDesc(300, kPath), "");
    EXPECT_EQ(ZaltraStatusCode::getVXStatusDesc(0x9999, kPath), "");
}

TEST(ZaltraStatusCodeText, IntToStringWritesPlainDecimals)
{
    EXPECT_EQ(plugins::IntToString(0), "0");
    EXPECT_EQ(plugins::IntToString(69636), "69636");
    EXPECT_EQ(plugins::IntToString(4294967295u), "4294967295");
}

}  // namespace
