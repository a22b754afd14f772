// What the QX controller's flash reads of an image: the check-word places,
// the application version by variant, the companion chip's component for a
// part number, walks that stop at a header that does not fit, and the
// version texts shown to users.

#include "libwebplugins/storage/FirmwareFlashQX.h"

#include <string>

#include <gtest/gtest.h>

#include "../common/FirmwareImages.h"

namespace {

// The pointer leads into the string's own buffer, so it holds only while that string lives and
// keeps its size; take it again after a resize.
const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(FirmwareFlashQX, ACheckWordAtOneOfItsPlacesMakesAnImage)
{
    // One word out of the table stands for them all here, as the cases vary only where it lies.
    const std::uint32_t check = firmwareimage::CHECK_WORDS[3];
    const struct {
        const char* name;
        std::size_t size;
        // The valid rows with large offsets end four bytes past the offset, 0x20004 for 0x20000,
        // so a word that fills the last bytes of the image must still be found.
        std::size_t at;  // where the check word is written; size for none
        bool valid;
    } cases[] = {
        {"shorter than a word", 3, 3, false},
        {"at the start", 64, 0, true},
        {"at byte 32", 64, 32, true},
        {"at byte 16", 64, 16, false},
        {"second block start", 0x20004, 0x20000, true},
        {"byte 32 of the second block", 0x20040, 0x20020, true},
        {"0x1FF80", 0x1FF84, 0x1FF80, true},
        {"cut off at the end", 0x20002, 0x20000, false},
    };
    for (const auto& c : cases) {
        std::string image(c.size, '\0');
        // The two rows whose word does not fit, 3 + 4 > 3 and 0x20000 + 4 > 0x20002, skip the
        // write: put32 would reach past the string. Their images stay all zeros and have to be
        // refused.
        if (c.at + 4 <= c.size) testimages::put32(image, c.at, check);
        EXPECT_EQ(qxflash::isValidImageFile(bytesOf(image), std::min(c.size, image.size())), c.valid) << c.name;
    }
}

TEST(FirmwareFlashQX, TheComponentWalksFindTheirComponentAndStopAtAHeaderThatDoesNotFit)
{
    testimages::Component app0, app1, psoc10, psoc20;
    app0.name = app1.name = "APP";
    app0.version = "51.10.0-0010";
    app1.version = "51.12.0-0022";
    app1.variant = 1;
    psoc10.name = psoc20.name = "PBLP";
    psoc10.version = "0x0102";
    psoc20.version = "0x0203";
    psoc10.entries = {"BASE_PART_NUMBER=10"};
    psoc20.entries = {"BASE_PART_NUMBER=20"};
    // The length of the first PBLP block on its own, which is the offset expected below for the
    // second one.
    const std::string first = testimages::componentChain({psoc10});
    const std::string image = testimages::componentChain({app0, app1, psoc10, psoc20});
    const unsigned char* start = bytesOf(image);
    const unsigned char* end = start + image.size();

    std::string version = "kept";
    EXPECT_EQ(qxflash::getFWAPPVersion(start, end, false, version), qxflash::WALKED);
    EXPECT_EQ(version, "51.10.0-0010");
    // The flag picks the variant: false gave the first APP, and the later APP of variant 1 did not
    // replace it; true passes over the first.
    EXPECT_EQ(qxflash::getFWAPPVersion(start, end, true, version), qxflash::WALKED);
    EXPECT_EQ(version, "51.12.0-0022");

    qxflash::PsocDetails twenty;
    EXPECT_EQ(qxflash::getFWPSocDetails(start, end, 20, twenty), qxflash::WALKED);
    EXPECT_TRUE(twenty.found);
    // The offset counts from the first PBLP block, not from the start of the image: the two APP
    // blocks ahead of it add nothing. The flash size is that of the matching block alone, the
    // whole chain less the three blocks before it.
    EXPECT_EQ(twenty.fileOffset, first.size());
    EXPECT_EQ(twenty.flashSize, image.size() - testimages::componentChain({app0, app1, psoc10}).size());
    qxflash::PsocDetails thirty;
    // No block carries part number 30. The walk still tells that companion-chip blocks are
    // present, and leaves the part number of the last one it met, 20 and not 10.
    qxflash::getFWPSocDetails(start, end, 30, thirty);
    EXPECT_TRUE(thirty.present);
    EXPECT_FALSE(thirty.found);
    EXPECT_EQ(thirty.imagePartNumber, "20");

    // Broken chains: a size of 0, a size past the end, a version text past
    // the end, a header cut short. The companion-chip walk reads no
    // version text.
    const struct {
        const char* name;
        // The places 24 and 28 lie in the header of the first component, so those rows break the
        // chain at its very start. The last row damages only the tail: the wanted APP is intact at
        // the front, yet the walk must report MALFORMED, so a match does not end it.
        std::size_t at;
        std::uint32_t value;
        std::size_t keep;
        qxflash::Walk app, psoc;
    } broken[] = {
        {"size 0", 24, 0, image.size(), qxflash::MALFORMED, qxflash::MALFORMED},
        {"size past the end", 24, 0x7FFFFFFF, image.size(), qxflash::MALFORMED, qxflash::MALFORMED},
        {"text past the end", 28, 0x7FFFFFFF, image.size(), qxflash::MALFORMED, qxflash::WALKED},
        {"header cut short", 0, firmwareimage::CHECK_WORDS[0], image.size() - 20, qxflash::MALFORMED,
         qxflash::MALFORMED},
    };
    for (const auto& b : broken) {
        std::string bad = image;
        // Patch first, then cut, and only then take the pointers: resize may change the buffer and
        // does change the end.
        testimages::put32(bad, b.at, b.value);
        bad.resize(b.keep);
        const unsigned char* s = bytesOf(bad);
        std::string v;
        qxflash::PsocDetails d;
        EXPECT_EQ(qxflash::getFWAPPVersion(s, s + bad.size(), false, v), b.app) << b.name;
        // Part number 99 is in none of the images, so a match cannot hide the broken place from
        // this walk.
        EXPECT_EQ(qxflash::getFWPSocDetails(s, s + bad.size(), 99, d), b.psoc) << b.name;
    }
}

TEST(FirmwareFlashQX, VersionTextsAreShownInTheirMarketingForm)
{
    // The expected texts fit major times 1000 plus minor, plus 2000, with the last digit dropped:
    // 3.1234 gives 4234, then 6234, shown as 6.23. Text after the minor number plays no part, a
    // major that is no number counts as 0, and an empty text stays empty.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {{"", ""},           {"51.10.0", "53.1"}, {"3.1234", "6.23"},
                 {"24.21.0-0052", "26.2"}, {"7", "9.0"}, {"x1.2", "2.0"}};
    for (const auto& c : cases) EXPECT_EQ(qxflash::formatVersionString(c.text), c.shown) << c.text;

    // All fields start at zero, so with the gate set but no minimum version the text is empty.
    // 24021 reads as 24.21 and shows as 26.2. The last check leaves that version in place and
    // clears the gate, which alone must empty the text.
    _QX_CTRL_INFO info = {};
    records::put(&info, records::qx_ctrl_info::supportFwDowngradeGate, 1);
    EXPECT_EQ(qxflash::extractAPPVersion(info), "");
    records::put(&info, records::qx_ctrl_info::minDownloadVersion, 24021);
    EXPECT_EQ(qxflash::extractAPPVersion(info), "26.2");
    records::put(&info, records::qx_ctrl_info::supportFwDowngradeGate, 0);
    EXPECT_EQ(qxflash::extractAPPVersion(info), "");
}

}  // namespace
