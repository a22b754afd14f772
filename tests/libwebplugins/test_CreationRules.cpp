// The creation rule over a configuration service's levels that names a
// level text twice, once for each kind of group: a new group of virtual
// drives reads its own kind's entry alone, whatever the order, and the
// SSD cache's limits never let a group be built.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "libwebplugins/kit/CreationRules.h"

namespace {

using plugins::creationrules::judge;
using plugins::creationrules::Refusal;

json::Array levels(const std::string& entries)
{
    json::Object holder;
    json::Reader::Read(holder, "{\"raidLevels\": [" + entries + "]}");
    return holder["raidLevels"];
}

// A level of one span, configurable or not, of minDisks to maxDisks drives.
std::string entry(const char* level, const char* type, bool configurable, unsigned fewest, unsigned most)
{
    std::string e = std::string(R"({"raidLevel": ")") + level + R"(", "minDisks": )" + std::to_string(fewest) +
                    R"(, "maxDisks": )" + std::to_string(most) + R"(, "isConfigurable": )" +
                    (configurable ? "true" : "false") + R"(, "isSpanned": false)";
    if (type != nullptr) e += std::string(R"(, "type": ")") + type + "\"";
    return e + "}";
}

TEST(CreationRules, ANewGroupReadsOnlyTheEntriesOfItsOwnKind)
{
    const std::string normalMirror = entry("1", "NORMAL", true, 2, 2);
    const std::string cacheMirror = entry("1", "TIDEWELL", true, 2, 4);
    const struct {
        const char* name;
        std::string entries;
        std::vector<unsigned> spans;
        Refusal expected;
    } cases[] = {
        {"the group's own entry after the cache's", cacheMirror + ", " + normalMirror, {4}, Refusal::SPANS},
        {"the group's own entry before the cache's", normalMirror + ", " + cacheMirror, {2}, Refusal::NONE},
        {"only the cache lists the level", cacheMirror, {2}, Refusal::LEVEL},
        {"the group's entry not configurable", entry("1", "NORMAL", false, 2, 2) + ", " + cacheMirror, {2},
         Refusal::LEVEL},
        {"an entry without a type is the group's", entry("1", nullptr, true, 2, 2), {2}, Refusal::NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(judge(levels(c.entries), "1", c.spans), c.expected) << c.name;
    // The cache's own entry, asked by its kind.
    EXPECT_EQ(judge(levels(normalMirror + ", " + cacheMirror), "1", {4},
                    plugins::creationrules::Layouts::AS_LISTED, "TIDEWELL"),
              Refusal::NONE);
}

}  // namespace
