// The serial numbers a controller's VPD region gives in its two layouts,
// and the regions that fail rather than be read past their end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libwebplugins/storage/VpdRegions.h"

namespace {

using plugins::vpd::parseFixedLayout;
using plugins::vpd::parseResources;
typedef std::vector<unsigned char> Bytes;

void add(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
void tag(Bytes& b, unsigned char t, std::size_t length)
{
    b.push_back(t);
    b.push_back(static_cast<unsigned char>(length & 0xFF));
    b.push_back(static_cast<unsigned char>(length >> 8));
}
void keyword(Bytes& b, const std::string& name, const std::string& value)
{
    add(b, name);
    b.push_back(static_cast<unsigned char>(value.size()));
    add(b, value);
}

// Identifier, read-only header, V0 to V7, RV with its checksum, then end.
Bytes fixedLayout(unsigned char end)
{
    Bytes b;
    tag(b, 0x82, 3);
    add(b, "SIM");
    tag(b, 0x90, 0);
    for (int k = 0; k < 8; ++k) keyword(b, "V" + std::to_string(k), k == 2 ? "SN-TWO" : k == 3 ? "SN-3" : "x");
    add(b, "RV");
    b.push_back(1);
    b.push_back(0);
    b.push_back(end);
    b.resize(256, 0);
    return b;
}

// Identifier, one read-only resource of keywords, end.
Bytes resources(const std::vector<std::pair<std::string, std::string>>& keywords)
{
    Bytes body;
    for (const auto& k : keywords) keyword(body, k.first, k.second);
    Bytes b;
    tag(b, 0x82, 2);
    add(b, "ID");
    tag(b, 0x90, body.size());
    b.insert(b.end(), body.begin(), body.end());
    b.push_back(0x78);
    b.resize(256, 0);
    return b;
}

TEST(VpdRegions, EachLayoutGivesItsSerialNumbers)
{
    std::vector<std::string> serials;
    Bytes region = fixedLayout(0x79);
    EXPECT_TRUE(parseFixedLayout(region.data(), region.size(), serials));
    EXPECT_EQ((std::vector<std::string>{"SN-TWO", "SN-3"}), serials);

    // Ending in the walk's end tag fails the fixed layout after it took the
    // serials, and the walk then reads the region.
    serials.clear();
    region = fixedLayout(0x78);
    EXPECT_FALSE(parseFixedLayout(region.data(), region.size(), serials));
    EXPECT_EQ(2u, serials.size());

    serials.clear();
    region = resources({{"S1", " AB 12 "}, {"RV", "z"}, {"S2", "CD"}, {"s1", "no"}});
    EXPECT_TRUE(parseResources(region.data(), region.size(), serials));
    EXPECT_EQ((std::vector<std::string>{"AB12", "CD"}), serials);
}

TEST(VpdRegions, RegionsThatAreUnprogrammedOrReachPastTheirEndFail)
{
    std::vector<std::string> serials;
    const Bytes blank(256, 0xFF);
    EXPECT_FALSE(parseFixedLayout(blank.data(), blank.size(), serials));
    EXPECT_FALSE(parseResources(blank.data(), blank.size(), serials));

    // A resource that claims more than the region holds.
    Bytes region = resources({{"S1", "AB"}});
    region[6] = 0xFF;
    region[7] = 0x01;
    EXPECT_FALSE(parseResources(region.data(), region.size(), serials));
    // A keyword value past the region's end in the fixed layout.
    region = fixedLayout(0x79);
    EXPECT_FALSE(parseFixedLayout(region.data(), 20, serials));
    EXPECT_TRUE(serials.empty());
}

}  // namespace
