// The image reader against the synthetic images of every kind: the
// components each yields, and the images that yield none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libwebplugins/storage/FirmwareImage.h"
#include "tests/common/FirmwareImages.h"

namespace {

using testimages::Component;

// The flag stands beside the date text because a component can have a date that is empty, as the
// PSOC one does, or no date member at all, as with PACKAGE.
struct Seen {
    std::string id, build, date, description;
    bool hasDate;
};

// Copies the members out of the JSON array into plain strings, which outlive it. With notQx set,
// the image is read as a host bus adapter's and not as a component chain.
std::vector<Seen> read(const std::string& image, std::uint32_t iqx, bool notQx)
{
    json::Array components;
    firmwareimage::readImage(reinterpret_cast<const unsigned char*>(image.data()), image.size(), components, iqx,
                             notQx);
    std::vector<Seen> out;
    for (const json::UnknownElement& e : components) {
        const json::Object& c = e;
        const auto text = [&](const char* name) {
            auto f = c.Find(name);
            return f == c.End() ? std::string("<none>") : static_cast<const json::String&>(f->element).Value();
        };
        out.push_back({text("id"), text("build"), text("date"), text("description"), c.Has("date")});
    }
    return out;
}

// The PACKAGE entry becomes a component of its own next to APP, while X=1 yields nothing.
const Component APP{"APP", "5.200.02-3618", "2026/11/02", "10:20:30", 0, {"PACKAGE=51.20.0-4002", "X=1"}};
const Component BOOT{"BOOT", "7.01", "2026/01/01", "00:00:01", 0, {}};
// FW is decimal in the image and shown in hexadecimal: 4660 is 0x1234. The part number comes out
// in upper case, and variant 1 differs from the other two components on purpose.
const Component PBLP{"PBLP", "1", "", "", 1, {"BASE_PART_NUMBER=abc", "FW=4660"}};

TEST(FirmwareImage, AComponentChainListsEachComponentOfTheControllersVariant)
{
    const std::string image = testimages::componentChain({APP, BOOT, PBLP});
    const std::vector<Seen> full = read(image, 0, false);
    // Four from three blocks: APP, the PACKAGE taken from its entries, BOOT and PSOC.
    ASSERT_EQ(full.size(), 4u);
    EXPECT_EQ(full[0].id, "APP");
    EXPECT_EQ(full[0].build, "5.200.02-3618");
    EXPECT_EQ(full[0].date, "2026/11/02T10:20:30");
    EXPECT_EQ(full[1].id, "PACKAGE");
    EXPECT_EQ(full[1].build, "51.20.0-4002");
    EXPECT_FALSE(full[1].hasDate);
    EXPECT_EQ(full[2].id, "BOOT");
    // The companion chip's block, whatever its variant.
    EXPECT_EQ(full[3].id, "PSOC");
    EXPECT_EQ(full[3].build, "0x1234");
    EXPECT_EQ(full[3].date, "");
    EXPECT_EQ(full[3].description, "ABC");

    // The entry-level variant skips the full variant's components.
    const std::vector<Seen> entry = read(image, 1, false);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].id, "PSOC");
}

TEST(FirmwareImage, ChainsThatEndEarlyOrHoldOddBlocks)
{
    Component unknown = APP;
    // A check word outside the table ends the walk at once: the sound BOOT block behind it is not
    // listed either.
    unknown.checkWord = 0x12345678;
    EXPECT_TRUE(read(testimages::componentChain({unknown, BOOT}), 0, false).empty());
    Component lowerKey = APP;
    // Keys match by case, so only APP itself is left.
    lowerKey.entries = {"package=1"};
    EXPECT_EQ(read(testimages::componentChain({lowerKey}), 0, false).size(), 1u);
    Component partAfter = PBLP;
    // The order of entries matters: a part number that follows FW comes too late for the
    // description.
    partAfter.entries = {"FW=4660", "BASE_PART_NUMBER=abc"};
    const std::vector<Seen> psoc = read(testimages::componentChain({partAfter}), 0, false);
    ASSERT_EQ(psoc.size(), 1u);
    EXPECT_EQ(psoc[0].description, "");
    // Truncated anywhere, an image yields what lies wholly inside it.
    const std::string image = testimages::componentChain({APP, BOOT, PBLP});
    // Steps of 7 put the cut inside headers, texts and entries alike, starting with an empty
    // image. Only an upper bound is checked, as the number of whole components depends on the cut.
    for (std::size_t cut = 0; cut < image.size(); cut += 7)
        EXPECT_LE(read(image.substr(0, cut), 0, false).size(), 4u) << cut;
    EXPECT_TRUE(read("", 0, false).empty());
}

TEST(FirmwareImage, HostBusAdapterKindsByTheirOpeningWords)
{
    // Each part is written in decimal with at least two digits. This kind supplies neither date
    // nor time, so only the "T" that joins them remains.
    const std::vector<Seen> signature = read(testimages::signatureImage(17, 0, 2, 9), 0, true);
    ASSERT_EQ(signature.size(), 1u);
    EXPECT_EQ(signature[0].id, "FW");
    EXPECT_EQ(signature[0].build, "17.00.02.09");
    EXPECT_EQ(signature[0].date, "T");

    const std::vector<Seen> quellon = read(testimages::quellonImage(0x02030405, "2026-11-30", "08:09:10"), 0, true);
    ASSERT_EQ(quellon.size(), 1u);
    EXPECT_EQ(quellon[0].build, "02.03.04.05");
    EXPECT_EQ(quellon[0].date, "2026-11-30T08:09:10");

    // The top byte 0x10 comes out as 16, which tells decimal from hexadecimal; the Quellon number
    // above reads the same either way.
    const std::vector<Seen> sorvade = read(testimages::sorvadeImage(0x10020304, true), 0, true);
    ASSERT_EQ(sorvade.size(), 1u);
    EXPECT_EQ(sorvade[0].build, "16.02.03.04");
    EXPECT_EQ(sorvade[0].date, "2026-12-01T12:34:56");
    // Clearing either flag of the builder must leave an image that yields no component, though the
    // version number is unchanged.
    EXPECT_TRUE(read(testimages::sorvadeImage(0x10020304, false), 0, true).empty());
    EXPECT_TRUE(read(testimages::sorvadeImage(0x10020304, true, false), 0, true).empty());
    // A chain is not read as an adapter image.
    const std::string chain = testimages::componentChain({APP});
    // Other ids may turn up or the list may be empty; only APP is ruled out.
    for (const Seen& s : read(chain, 0, true)) EXPECT_NE(s.id, "APP");
}

TEST(FirmwareImage, ExpansionRomImagesGiveTheirLastKind)
{
    // Each triple is a kind and two 16-bit halves of the version: kind 0 reads as BIOS and 3 as
    // EFI. With both present a single component results, named and numbered from the last, 0x0506
    // and 0x0708 giving 05.06.07.08.
    const std::vector<Seen> both = read(testimages::romImages({{0, 0x0102, 0x0304}, {3, 0x0506, 0x0708}}), 0, true);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].id, "EFI");
    EXPECT_EQ(both[0].build, "05.06.07.08");
    const std::vector<Seen> bios = read(testimages::romImages({{0, 0x0102, 0x0304}}), 0, true);
    ASSERT_EQ(bios.size(), 1u);
    EXPECT_EQ(bios[0].id, "BIOS");
    EXPECT_EQ(bios[0].build, "01.02.03.04");

    // The Quellon image without "CBB" holds its ROM images from 256.
    const std::vector<Seen> quellon =
        read(testimages::romImages({{0, 0x0102, 0x0304}}, 256, firmwareimage::QUELLON_MAGIC), 0, true);
    // Two components come back: the one found among the ROM images, and after it one for the
    // adapter firmware itself, whose id and build are empty.
    ASSERT_EQ(quellon.size(), 2u);
    EXPECT_EQ(quellon[0].id, "BIOS");
    EXPECT_EQ(quellon[1].id, "");
    EXPECT_EQ(quellon[1].build, "");
    EXPECT_TRUE(read(std::string(600, '\x11'), 0, true).empty());
}

TEST(FirmwareImage, TheCheckWordsAreTwentyDistinctCodes)
{
    // The inner loop stops below i, so each pair is compared once and no word with itself.
    for (std::size_t i = 0; i < firmwareimage::CHECK_WORD_COUNT; ++i) {
        EXPECT_TRUE(firmwareimage::isValidCheckWord(firmwareimage::CHECK_WORDS[i]));
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(firmwareimage::CHECK_WORDS[i], firmwareimage::CHECK_WORDS[j]);
    }
    // Zero must stay out of the table, or a zero-filled stretch would pass for the start of a
    // component.
    EXPECT_FALSE(firmwareimage::isValidCheckWord(0));
}

}  // namespace
