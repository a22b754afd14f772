// The older generation's argument types: each fixture record decodes to
// the parameters and affected elements its layout names, with the
// fallbacks of a missing or failing command table.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../libsysbase/TimeZone.h"
#include "EventFixtures.h"
#include "LogLines.h"
#include "libeventwatch/QXJsonEvent.h"

using fixtures::Gen7Record;
using plugins::QXJsonEvent;

namespace {

// The controller number given to each decoder, which comes back in the path of the affected
// elements.
const unsigned int CONTROLLER = 3;

// One row of a decoding table. The record is built by a function, so the row holds the recipe and
// the bytes are made when the check runs.
struct Case {
    const char* name;
    std::function<Gen7Record()> record;
    // Null marks a row whose expected values are not written as JSON; such a row must not reach
    // expectDecodes().
    const char* parameters;
    const char* elements;  // "$C" stands for the controller path
};

// Decodes one record and compares both results. Both texts of the case have to be present, because
// they are parsed as JSON.
void expectDecodes(const Case& c, const _COMMAND_HELPER_INFO* table)
{
    const Gen7Record record = c.record();
    // The constructor does the whole decoding; parameters and affected elements are ready to read
    // from the members afterwards.
    QXJsonEvent decoder(CONTROLLER, record.record, table, "srv");
    // Both sides are printed by the same function, so the layout of the expected text is free but
    // the order in a list counts.
    EXPECT_EQ(fixtures::show(decoder.m_parameters), fixtures::show(fixtures::parse(c.parameters))) << c.name;
    // The placeholder is replaced before parsing, which lets the rows stay free of the
    // controller's full path.
    const std::string elements = fixtures::withPath(c.elements, fixtures::controllerPath("gen7", CONTROLLER));
    EXPECT_EQ(fixtures::show(decoder.m_affectedElements), fixtures::show(fixtures::parse(elements))) << c.name;
}

// The affected element of types that concern no single drive: the controller itself.
const char* const CTRL = R"([{"uri": "$C", "type": "CONTROLLER"}])";

// No text tables are loaded here, so texts taken from them show as their keys, such as BYTES in
// type 56 and REMOTE_VD in type 2.
class Gen7Decoding : public ::testing::Test {
protected:
    void SetUp() override { fixtures::state() = fixtures::TableState(); }
    // Types 19, 39, 40 and 41 turn stamps into dates, and the expected ones are written for UTC.
    testing_zone::TimeZone zone{"UTC0"};
};

// The bytes of a record and its parameters often differ in order, since the parameters follow the
// places in the message. Type 24 has its number at offset 0 and its text at 4 but gives the text
// first; type 40 gives the time at offset 8 before the one at 4; type 16 swaps the ids within each
// pair.
TEST_F(Gen7Decoding, TypesWithoutTableReadsGiveTheirParametersInMessageOrder)
{
    // Bytes a row does not set count as 0, which is why type 13 shows "0x0". In type 19 the stamp
    // is 184 days, 9 hours and 5 minutes after the start of 2000, hence 2000-7-3T9:5:0. In type 39
    // a stamp of 61 is one minute and one second. Type 21 holds two property blocks of the same
    // layout, at offsets 8 and 40: the cache policy lies 16 bytes into each, at 24 and 56, and the
    // 0x1F at 61 sets five members of the second block to 1. Type 18 fills its 96 bytes without a
    // closing zero and must stop there.
    const Case cases[] = {
        {"0 no argument", [] { return Gen7Record(0); }, "[]", CTRL},
        {"3 count", [] { return Gen7Record(3).u16(0, 5).u32(4, 9); }, "[5, 9]",
         R"([{"uri": "$C/virtualDrives/5", "type": "VIRTUAL-DRIVE"}])"},
        {"4 LBA in hexadecimal", [] { return Gen7Record(4).u64(0, 255).u16(8, 2); }, R"([2, "0xff"])",
         R"([{"uri": "$C/virtualDrives/2", "type": "VIRTUAL-DRIVE"}])"},
        {"4 LBA zero", [] { return Gen7Record(4).u16(8, 2); }, R"([2, "0x0"])",
         R"([{"uri": "$C/virtualDrives/2", "type": "VIRTUAL-DRIVE"}])"},
        {"6 drive and logical drive",
         [] { return Gen7Record(6).u64(0, 1).u64(8, 16).u16(16, 1).u16(20, 9); },
         R"([1, "0x1", " - ", "0x10"])",
         R"([{"uri": "$C/virtualDrives/1", "type": "VIRTUAL-DRIVE"},
             {"uri": "$C/physicalDevices/9", "type": "PHYSICAL-DEVICE"}])"},
        {"8 states", [] { return Gen7Record(8).u16(0, 4).u32(4, 3).u32(8, 2); }, "[4, 3, 2]",
         R"([{"uri": "$C/virtualDrives/4", "type": "VIRTUAL-DRIVE"}])"},
        {"11 drive error", [] { return Gen7Record(11).u16(0, 4).u32(4, 3).u64(8, 8000); }, R"([" - ", 3, "0x1f40"])",
         R"([{"uri": "$C/physicalDevices/4", "type": "PHYSICAL-DEVICE"}])"},
        {"13 logical drive before drive", [] { return Gen7Record(13).u16(8, 6).u16(12, 2); },
         R"([" - ", "0x0", 2])",
         R"([{"uri": "$C/virtualDrives/2", "type": "VIRTUAL-DRIVE"},
             {"uri": "$C/physicalDevices/6", "type": "PHYSICAL-DEVICE"}])"},
        {"16 PCI ids in pairs swapped",
         [] { return Gen7Record(16).u16(0, 0x1234).u16(2, 0x0005).u16(4, 0xABCD).u16(6, 0x0042); },
         R"(["0x0005", "0x1234", "0x0042", "0xabcd"])", CTRL},
        {"18 text filling the area", [] { return Gen7Record(18).fill(0, 96, 'x'); },
         "[\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"]", CTRL},
        {"19 time of day", [] { return Gen7Record(19).u32(0, 86400 * 184 + 9 * 3600 + 300).u32(4, 7); },
         R"(["2000-7-3T9:5:0", 7])", CTRL},
        {"20 ECC", [] { return Gen7Record(20).u32(0, 1).u32(4, 2).text(8, "bank"); }, R"([1, 2, "bank"])", CTRL},
        {"21 properties as two objects",
         [] { return Gen7Record(21).u16(0, 1).text(8, "old").u8(24, 0x11).text(40, "new").u8(56, 0x01).u8(61, 0x1F); },
         R"([1, {"name": "old", "defaultCachePolicy": 17, "accessPolicy": 0, "diskCachePolicy": 0,
                 "currentCachePolicy": 0, "noBGI": 0, "autoSnapshot": 0, "disableAutoDeleteOldestPIT": 0,
                 "exclusiveAccess": 0, "emulationType": 0, "defaultPSPolicy": 0, "currentPSPolicy": 0, "scsiUnmap": 0},
                {"name": "new", "defaultCachePolicy": 1, "accessPolicy": 0, "diskCachePolicy": 0,
                 "currentCachePolicy": 0, "noBGI": 0, "autoSnapshot": 1, "disableAutoDeleteOldestPIT": 1,
                 "exclusiveAccess": 1, "emulationType": 1, "defaultPSPolicy": 0, "currentPSPolicy": 0, "scsiUnmap": 1}])",
         R"([{"uri": "$C/virtualDrives/1", "type": "VIRTUAL-DRIVE"}])"},
        {"24 text before number", [] { return Gen7Record(24).u32(0, 5).text(4, "ok"); }, R"(["ok", 5])", CTRL},
        {"25 text then four numbers", [] { return Gen7Record(25).u32(0, 1).u32(4, 2).u8(8, 3).u8(9, 4).text(12, "f"); },
         R"(["f", 1, 2, 3, 4])", CTRL},
        {"27 port and phy", [] { return Gen7Record(27).u32(0, 1).u32(4, 2); }, "[1, 2]", CTRL},
        {"31 connector", [] { return Gen7Record(31).text(4, "C0"); }, R"(["C0"])", CTRL},
        {"32 two drives", [] { return Gen7Record(32).u16(0, 1).u16(4, 2); }, R"([" - ", " - "])",
         R"([{"uri": "$C/physicalDevices/1", "type": "PHYSICAL-DEVICE"},
             {"uri": "$C/physicalDevices/2", "type": "PHYSICAL-DEVICE"}])"},
        {"36 generic value", [] { return Gen7Record(36).u64(0, 0xABC); }, R"(["0xabc"])", CTRL},
        {"37 key type first", [] { return Gen7Record(37).u8(4, 2).u8(8, 7); }, R"([2, " - ", 7])", CTRL},
        {"38 two logical drives", [] { return Gen7Record(38).u16(0, 1).u16(4, 2); }, "[1, 2]",
         R"([{"uri": "$C/virtualDrives/1", "type": "VIRTUAL-DRIVE"},
             {"uri": "$C/virtualDrives/2", "type": "VIRTUAL-DRIVE"}])"},
        {"39 point in time", [] { return Gen7Record(39).u16(0, 3).u32(4, 61); },
         R"([3, {"date": {"year": 2000, "month": 1, "day": 1, "hour": 0, "minute": 1, "second": 1}}])",
         R"([{"uri": "$C/virtualDrives/3", "type": "VIRTUAL_DRIVE"}])"},
        {"40 the later time first", [] { return Gen7Record(40).u16(0, 3).u32(4, 1).u32(8, 2); },
         R"([3, {"date": {"year": 2000, "month": 1, "day": 1, "hour": 0, "minute": 0, "second": 2}},
                {"date": {"year": 2000, "month": 1, "day": 1, "hour": 0, "minute": 0, "second": 1}}])",
         R"([{"uri": "$C/virtualDrives/3", "type": "VIRTUAL_DRIVE"}])"},
        {"44 temperature", [] { return Gen7Record(44).u16(0, 8).u32(4, 55); }, R"([" - ", 55])",
         R"([{"uri": "$C/physicalDevices/8", "type": "PHYSICAL_DEVICE"}])"},
        {"45 life", [] { return Gen7Record(45).u16(0, 8).u8(4, 1).u8(5, 2).u8(6, 3); }, R"([" - ", 1, 2, 3])",
         R"([{"uri": "$C/physicalDevices/8", "type": "PHYSICAL_DEVICE"}])"},
        {"46 mode", [] { return Gen7Record(46).u32(0, 2); }, "[2]", CTRL},
        {"47 value, logical drive, text", [] { return Gen7Record(47).u16(0, 4).u32(4, 9).text(8, "t"); },
         R"([9, 4, "t"])", R"([{"uri": "$C/virtualDrives/4", "type": "VIRTUAL_DRIVE"}])"},
        {"48 value, drive, text", [] { return Gen7Record(48).u16(0, 4).u32(4, 9).text(8, "t"); }, R"([9, 4, "t"])",
         R"([{"uri": "$C/physicalDevices/4", "type": "PHYSICAL-DEVICES"}])"},
        {"49 controller only", [] { return Gen7Record(49); }, "[]", CTRL},
        {"50 controller only", [] { return Gen7Record(50); }, "[]", CTRL},
        {"52 energy pack values",
         [] { return Gen7Record(52).u16(0, 1).u16(2, 2).u16(4, 3).u16(6, 4).u32(8, 5).u32(24, 9); },
         R"(["1 mF,", "2 mOhm,", "3 mV,", "4 Deg,", " x5,", " x0,", " x0,", " x0,", " x9"])",
         R"([{"uri": "$C/energypack", "type": "ENERGYPACK"}])"},
        {"54 option", [] { return Gen7Record(54).u32(0, 3); }, "[3]", CTRL},
        {"55 nothing at all", [] { return Gen7Record(55); }, "[]", "[]"},
        {"56 FRU state with the key as its own text", [] { return Gen7Record(56).u64(0, 255).u32(8, 4096); },
         R"(["0xff", "0x1000 BYTES"])", CTRL},
        {"57 error statistics", [] { return Gen7Record(57).u16(0, 2).u16(4, 1).u16(6, 2).text(8, "e"); },
         R"([" - ", 1, 2, "e"])", R"([{"uri": "$C/physicalDevices/2", "type": "PHYSICAL-DEVICE"}])"},
    };
    // With no command table a drive cannot be looked up, so its text is " - " in these rows, while
    // its id in the affected element still comes from the record.
    for (const Case& c : cases) expectDecodes(c, nullptr);
}

// These types choose their parameters by a length, a count, a flag or the event code. Progress is
// a share of 65535: 6554 gives 10 percent, and 32768 gives 50, or 50.0008 where type 41 prints the
// fraction. In the bitmap of type 30 byte 0 is the number of bytes and the bits start at byte 4,
// so 0x05 and 0x80 name 0, 2 and 15. A count of 200 stops at the last byte of the area, 95, whose
// top bit is (95 - 4) * 8 + 7 = 735.
TEST_F(Gen7Decoding, TypesWithConditionsKeepTheirCountsWithoutATable)
{
    // In type 1 bytes 4 and 5 are the lengths of the two dumps, the command from offset 8 and the
    // sense data from 24. The sense number comes from bytes 12 and 13 of the sense data, at
    // offsets 36 and 37: 0x04 and 0x01 make the key 0x0401, number 19. It is found even though the
    // dump is one byte long. Type 10 puts a device type first for code 112 but not for 113, with
    // 255 when it cannot be read. Type 51 takes its last value from offset 38 for code 543 and
    // from 40 for 544. Type 34 adds the address when it is not zero.
    const Case cases[] = {
        {"1 sense number and byte dumps",
         [] { return Gen7Record(1).u8(4, 2).u8(5, 1).u8(8, 0x12).u8(9, 0x0A).u8(24, 0x70).u8(36, 0x04).u8(37, 0x01); },
         R"([" - ", 19, " 0x12  0x0a ", " 0x70 "])", R"([{"uri": "$C/physicalDevices/0", "type": "PHYSICAL-DEVICE"}])"},
        {"1 lengths past the fields are cut", [] { return Gen7Record(1).u8(4, 200).u8(5, 255); }, nullptr, nullptr},
        {"2 plain logical drive", [] { return Gen7Record(2).u16(0, 5); }, R"(["5"])",
         R"([{"uri": "$C/virtualDrives/5", "type": "VIRTUAL-DRIVE"}])"},
        {"2 remote JBOD whose drive cannot be read", [] { return Gen7Record(2).u16(0, 5).u8(3, 3); },
         R"(["5 - REMOTE_VD"])", R"([{"uri": "$C/physicalDevices/0", "type": "PHYSICAL-DEVICE"}])"},
        {"7 progress without controller information", [] { return Gen7Record(7).u16(0, 1).u16(4, 6554).u16(6, 120); },
         "[1, 10, 0]", R"([{"uri": "$C/virtualDrives/1", "type": "VIRTUAL-DRIVE"}])"},
        {"10 device-type code for its codes", [] { return Gen7Record(10, 112).u16(0, 5); }, R"([255, " - "])",
         R"([{"uri": "$C/physicalDevices/5", "type": "PHYSICAL-DEVICE"}])"},
        {"10 other codes give the drive text alone", [] { return Gen7Record(10, 113).u16(0, 5); }, R"([" - "])",
         R"([{"uri": "$C/physicalDevices/5", "type": "PHYSICAL-DEVICE"}])"},
        {"14 progress falls back to the simple formula", [] { return Gen7Record(14).u16(0, 2).u16(4, 32768).u16(6, 3); },
         R"([" - ", 50, 150])", R"([{"uri": "$C/physicalDevices/2", "type": "PHYSICAL-DEVICE"}])"},
        {"29 address", [] { return Gen7Record(29).u16(0, 9).u16(2, 252).u8(6, 13).u8(7, 4).u64(16, 0x10); },
         R"([" - ", "252", 13, "4", "0x0,0x10"])", R"([{"uri": "$C/physicalDevices/9", "type": "PHYSICAL-DEVICE"}])"},
        {"30 bitmap", [] { return Gen7Record(30).u8(0, 2).u8(4, 0x05).u8(5, 0x80); }, R"(["0,2,15"])", CTRL},
        {"30 empty bitmap", [] { return Gen7Record(30).u8(0, 0).u8(4, 0xFF); }, R"([""])", CTRL},
        {"30 a count past the area stops at its end", [] { return Gen7Record(30).u8(0, 200).u8(95, 0x80); },
         R"(["735"])", CTRL},
        {"34 no address, two parameters", [] { return Gen7Record(34).u16(0, 1).u32(4, 2); }, R"([" - ", 2])",
         R"([{"uri": "$C/physicalDevices/1", "type": "PHYSICAL-DEVICE"}])"},
        {"34 an address, three", [] { return Gen7Record(34).u16(0, 1).u32(4, 2).u64(8, 0x5000); },
         R"([" - ", 2, "0x5000"])", R"([{"uri": "$C/physicalDevices/1", "type": "PHYSICAL-DEVICE"}])"},
        {"41 snapshot progress", [] { return Gen7Record(41).u16(0, 3).u16(4, 32768).u16(6, 90); },
         R"([3, {"date": {"year": 2000, "month": 1, "day": 1, "hour": 0, "minute": 0, "second": 0}}, "50.0008, 90"])",
         R"([{"uri": "$C/virtualDrives/3", "type": "VIRTUAL-DRIVE"}])"},
        {"51 media, value by code", [] { return Gen7Record(51, 543).u16(0, 1).text(4, "AB").u16(34, 0x0200).u16(38, 7); },
         R"([" - ", "AB  ", "                ", "          ", "256 GB", 7])",
         R"([{"uri": "$C/physicalDevices/1", "type": "PHYSICAL-DEVICES"}])"},
        {"51 other code", [] { return Gen7Record(51, 544).u16(34, 0x0005).u16(38, 7).u16(40, 8); },
         R"([" - ", "    ", "                ", "          ", "2 TB", 8])",
         R"([{"uri": "$C/physicalDevices/0", "type": "PHYSICAL-DEVICES"}])"},
        {"53 inquiry", [] { return Gen7Record(53).u16(0, 5).u8(2, 5).u16(34, 1); },
         R"([255, " - ", "    ", "                ", "          ", "0 TB"])",
         R"([{"uri": "$C/physicalDevices/5", "type": "PHYSICAL-DEVICE"}])"},
        {"58 plain slot", [] { return Gen7Record(58).u16(0, 2).u16(2, 5); }, R"(["2", "5"])",
         R"([{"uri": "$C/enclosures/2/slots/5", "type": "slot"}])"},
    };
    for (const Case& c : cases) {
        // The row with overlong lengths has no expected text to parse; the same record is decoded
        // below and checked by size.
        if (c.parameters == nullptr) continue;
        expectDecodes(c, nullptr);
    }
    // Lengths past the CDB's 16 and the sense data's 64 bytes stop there.
    QXJsonEvent cut(CONTROLLER, Gen7Record(1).u8(4, 200).u8(5, 255).record, nullptr, "srv");
    // Stops the test here if a parameter is missing, because the next lines index into the list.
    ASSERT_EQ(cut.m_parameters.Size(), 4u);
    // A dumped byte takes six characters, as in " 0x12 ", so 16 bytes give 96 characters although
    // the record claims 200.
    EXPECT_EQ(static_cast<const json::String&>(cut.m_parameters[2]).Value().size(), 16u * 6);
    EXPECT_EQ(static_cast<const json::String&>(cut.m_parameters[3]).Value().size(), 64u * 6);
}

// An unknown type leaves both lists empty. It does not fall back to the controller as the affected
// element, which type 0 does.
TEST_F(Gen7Decoding, UnknownTypesAddNothingAndLogOneErrorLine)
{
    // 42 and 59 are numbers without a layout among the known ones, and 200 lies far above them.
    for (int type : {42, 59, 200}) {
        // Cleared in each round so that the count belongs to one type.
        loglines::clear();
        QXJsonEvent decoder(CONTROLLER, Gen7Record(type).record, nullptr, "srv");
        EXPECT_EQ(decoder.m_parameters.Size(), 0u) << type;
        EXPECT_EQ(decoder.m_affectedElements.Size(), 0u) << type;
        EXPECT_EQ(loglines::count("Invalid event argument type"), 1) << type;
    }
    loglines::clear();
    // Type 55 also gives two empty lists, but it is a known type, so the error line must not
    // appear. The log is what tells the two cases apart.
    QXJsonEvent reserved(CONTROLLER, Gen7Record(55).record, nullptr, "srv");
    EXPECT_EQ(loglines::count("Invalid event argument type"), 0);
}

// The key is the additional sense code in the high byte and its qualifier in the low byte. The
// result is the number under which the parameter table holds the text, so changing a number here
// would pair a sense code with another text.
TEST_F(Gen7Decoding, SenseKeysNumberTheirTexts)
{
    // The numbers do not follow the order of the keys: 0x3B01 is 127 but 0x3B02 is 126, and 0x7306
    // is 467, above the 320 of 0x800C. Keys without a text, such as 0x3B10 and 0xFFFF, give 0. For
    // 0x40A5, 0x4D12 and 0x70FF the first byte alone names the text, since in the SCSI list their
    // second byte varies. The last row is the key that type 1 decodes above.
    const struct {
        unsigned int key;
        unsigned int number;
    } cases[] = {{0x0000, 1},   {0x0006, 7},   {0x40A5, 147}, {0x4D12, 260}, {0x70FF, 295}, {0x7100, 296},
                 {0x3B01, 127}, {0x3B02, 126}, {0x3B10, 0},   {0x8000, 308}, {0x800C, 320}, {0x7306, 467},
                 {0xFFFF, 0},   {0x0401, 19}};
    // Called without a decoder, so the numbering is checked apart from the reading of a record.
    for (const auto& c : cases) EXPECT_EQ(QXJsonEvent::getAdditionalSenseCodeDescription(c.key), c.number) << c.key;
}

}  // namespace
