// The Gen8 argument types: each fixture event decodes to the parameters
// and affected elements of its layout, never reading past the argument
// record the event delivers; and the texts of the event areas, each read
// within its own entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "../libsysbase/TimeZone.h"
#include "EventFixtures.h"
#include "LogLines.h"
#include "libctlstore/Records.h"
#include "libeventwatch/QX8JsonEvent.h"
#include "libeventwatch/events/Gen8EventAreas.h"
#include "libwebplugins/core/AlertLocalization.h"

using fixtures::Gen8Event;
using plugins::QX8JsonEvent;

namespace {

const unsigned int CONTROLLER = 1;

// A drive at +at: device id 9 in enclosure 20, position 1, slot 4.
Gen8Event drive(Gen8Event e, std::uint32_t at = 0, std::uint64_t deviceId = 9)
{
    // Writes four fields only. The byte at +14 and the word at +16 keep what the caller put there,
    // which is how the location cases set a box before handing the event in.
    return e.u16(at, deviceId).u16(at + 12, 20).u8(at + 18, 1).u16(at + 36, 4);
}
// The same drive as an allocation unit with its LUN.
Gen8Event unit(Gen8Event e, std::uint32_t at = 0, std::uint64_t lun = 2)
{
    // The LUN takes eight bytes at +8, and the enclosure, position and slot each lie 12 bytes
    // further on than in a plain drive: 12, 18 and 36 become 24, 30 and 48.
    return e.u16(at, 9).u64(at + 8, lun).u16(at + 24, 20).u8(at + 30, 1).u16(at + 48, 4);
}
// The block holds more bytes than its length says the event delivered.
Gen8Event delivered(Gen8Event e, std::uint32_t areaLength)
{
    // The length counts the 8 bytes before the argument area, so an area of 50 is written as 58.
    // The vector keeps its size, so a decoder that read too far would show the extra bytes in its
    // text.
    records::put(e.arguments.data(), records::qx8_evt_arg_block::length, 8 + areaLength);
    return e;
}
Gen8Event enclosure(Gen8Event e, std::uint32_t at = 0) { return e.u16(at + 8, 20).u8(at + 14, 1); }

// The trailing space is part of the decoder's text and the comparison is exact, so it has to stay.
const char* const DRIVE = "-:1:4 (EnclosureId: 20; DeviceId: 9) ";
const char* const CTRL = R"([{"uri": "$C", "type": "CONTROLLER"}])";
const char* const PD = R"([{"uri": "$C/physicalDevices/9", "type": "PHYSICAL-DEVICE"}])";
const char* const PD_LUN = R"([{"uri": "$C/physicalDevices/9", "type": "PHYSICAL-DEVICE"},
                               {"uri": "$C/physicalDevices/9/LUNS/2", "type": "LUN"}])";
const char* const VD = R"([{"uri": "$C/virtualDrives/7", "type": "VIRTUAL-DRIVE"}])";
const char* const ENCL = R"([{"uri": "$C/enclosures/20", "type": "ENCLOSURE"}])";

struct Case {
    const char* name;
    std::function<Gen8Event()> event;
    std::string parameters;
    const char* elements;
};

// Both sides go through fixtures::show and the expected one is parsed first, so spacing and line
// breaks in the table's JSON make no difference. EXPECT lets the later rows run after a wrong one.
void expectDecodes(const Case& c)
{
    const Gen8Event event = c.event();
    QX8JsonEvent decoder(CONTROLLER, event.wrapper(), nullptr, "srv");
    EXPECT_EQ(fixtures::show(decoder.m_parameters), fixtures::show(fixtures::parse(c.parameters))) << c.name;
    const std::string elements = fixtures::withPath(c.elements, fixtures::controllerPath("gen8", CONTROLLER));
    EXPECT_EQ(fixtures::show(decoder.m_affectedElements), fixtures::show(fixtures::parse(elements))) << c.name;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

class Gen8Decoding : public ::testing::Test {
protected:
    // Type 57 turns seconds into a calendar date. Its row adds 66 days to 1 January 1970, which is
    // 8 March, and expects hour 9; pinning the zone to UTC keeps that hour from moving with the
    // machine's own zone.
    testing_zone::TimeZone zone{"UTC0"};
};

// The expected progress values follow whole-number steps. In type 37, 16384 of 65535 is 25
// percent; 120 / 25 is 4, and 4 times the 75 percent to go gives 300, where multiplying first
// would give 360. In type 23, 32767 gives 50 percent and 100 / 50 * 50 = 100. A progress of 300
// comes to 0 percent, and there 30 becomes 30 * 100 = 3000. At 65535 nothing is left and the
// result is 0.
TEST_F(Gen8Decoding, EachArgumentTypeGivesTheParametersAndElementsOfItsLayout)
{
    const std::string d = quoted(DRIVE);
    const std::string u = quoted(std::string("LUN: 2; ") + DRIVE);
    const std::string e = quoted("-:1 (DeviceId: 20) ");
    // In type 2, 40 is the number of bits and the bits start at byte 4: byte 8 with 0x02 is (8 -
    // 4) * 8 + 1 = 33, and byte 11 with 0x80 is 63, reported because 40 is rounded up to whole
    // words. In type 25, 0x7FF fills three one-bit flags and two four-bit fields, hence 1, 1, 1,
    // 15, 15. In type 43 the bytes start at 24, so an area of 27 holds three, however large the
    // count.
    const Case cases[] = {
        {"0", [] { return Gen8Event(0); }, "[]", CTRL},
        {"1 hexadecimal value", [] { return Gen8Event(1).u64(0, 8000); }, R"(["0x1f40"])", CTRL},
        {"2 bits of whole words", [] { return Gen8Event(2).u16(0, 40).u8(4, 0x01).u8(8, 0x02).u8(11, 0x80); },
         R"(["0,33,63"])", CTRL},
        {"2 no bits", [] { return Gen8Event(2).u8(4, 0xFF); }, R"([""])", CTRL},
        {"3 text kept to 511 characters", [] { return Gen8Event(3, 700).text(0, std::string(600, 'a')); },
         "[" + quoted(std::string(511, 'a')) + "]", CTRL},
        {"4 bytes in upper case", [] { return Gen8Event(4).u8(2, 0x12).u8(3, 0xAB).u8(5, 0xFF); },
         R"(["0x12AB00FF"])", CTRL},
        {"16 PCI", [] { return Gen8Event(16).u16(0, 0x1000).u16(2, 0x0014).text(8, " A").u8(16, 5); },
         R"(["0x0014", "0x1000", "0x0000", "0x0000", "A", 5])", CTRL},
        {"17", [] { return Gen8Event(17).u16(2, 6); }, "[6]", CTRL},
        {"18 id as text", [] { return Gen8Event(18).u16(0, 7); }, R"(["7"])", VD},
        {"19 id as number", [] { return Gen8Event(19).u16(0, 7).u64(16, 16); }, R"([7, "0x10"])", VD},
        {"20", [] { return Gen8Event(20).u16(0, 7).u64(16, 16); }, "[7, 16]", VD},
        {"22 logical drive and allocation unit",
         [] { return unit(Gen8Event(22).u16(0, 1).u64(72, 16).u8(88, 3), 16); },
         "[1, \"0x10\", " + u + ", \"0x0\", 3]",
         R"([{"uri": "$C/virtualDrives/1", "type": "VIRTUAL-DRIVE"},
             {"uri": "$C/physicalDevices/9", "type": "PHYSICAL-DEVICE"}])"},
        {"23 operation", [] { return Gen8Event(23).u16(0, 7).u8(16, 3).u16(22, 32767).u32(24, 100); },
         "[7, 3, 50, 100]", R"([{"uri": "$C/virtualDrives/7/operations/INITIALIZATION", "type": "operation"}])"},
        {"23 no operation of that kind", [] { return Gen8Event(23).u16(0, 7).u8(16, 6).u16(22, 300).u32(24, 30); },
         "[7, 6, 0, 3000]", VD},
        {"23 done", [] { return Gen8Event(23).u16(0, 7).u16(22, 65535).u32(24, 30); }, "[7, 0, 100, 0]", VD},
        {"24", [] { return Gen8Event(24).u16(0, 7).u8(16, 2).text(17, "x"); }, R"([7, 2, "x"])", VD},
        {"25 two property objects", [] { return Gen8Event(25).u16(0, 7).u8(20, 1).u16(28, 0x7FF).u8(39, 1); },
         R"([7, {"defaultCachePolicy": 1, "diskCachePolicy": 0, "defaultPSPolicy": 0, "noBGI": 0, "scsiUnmap": 1,
                 "scsiWsUnmap": 1, "atomicWriteT10Enabled": 1, "cacheBypassIOSize": 15, "cacheBypassMode": 15},
                {"defaultCachePolicy": 0, "diskCachePolicy": 0, "defaultPSPolicy": 0, "noBGI": 1, "scsiUnmap": 0,
                 "scsiWsUnmap": 0, "atomicWriteT10Enabled": 0, "cacheBypassIOSize": 0, "cacheBypassMode": 0}])",
         VD},
        {"27 two texts", [] { return Gen8Event(27).u16(0, 7).text(16, "a").text(32, "b"); }, R"([7, "a", "b"])", VD},
        {"29 drive", [] { return drive(Gen8Event(29)); }, "[" + d + "]", PD},
        {"30 allocation unit", [] { return unit(Gen8Event(30)); }, "[" + u + "]", PD_LUN},
        {"30 LUN 0", [] { return unit(Gen8Event(30), 0, 0); }, quoted(std::string("LUN: 0; ") + DRIVE).insert(0, "[") + "]",
         R"([{"uri": "$C/physicalDevices/9", "type": "PHYSICAL-DEVICE"},
             {"uri": "$C/physicalDevices/9/LUNS/0", "type": "LUN"}])"},
        {"31 enclosure", [] { return enclosure(Gen8Event(31)); }, "[" + e + "]", ENCL},
        {"33", [] { return drive(Gen8Event(33).u64(48, 255).u32(56, 4)); }, "[" + d + ", 4, \"0xff\"]", PD},
        {"35 no value, two parameters", [] { return drive(Gen8Event(35).u8(56, 4)); }, "[" + d + ", 4]", PD},
        {"35 a value, three", [] { return drive(Gen8Event(35).u64(48, 1).u8(56, 4)); }, "[" + d + ", 4, \"0x1\"]",
         PD},
        {"36", [] { return unit(Gen8Event(36).u64(56, 2)); }, "[" + u + ", \"0x2\"]", PD_LUN},
        {"37 drive operation and LUN", [] { return unit(Gen8Event(37).u8(56, 3).u16(70, 16384).u32(72, 120)); },
         "[" + u + ", 25, 300]",
         R"([{"uri": "$C/physicalDevices/9/operations/CLEAR", "type": "operation"},
             {"uri": "$C/physicalDevices/9/LUNS/2", "type": "LUN"}])"},
        {"37 kind 7 is the drive", [] { return unit(Gen8Event(37).u8(56, 7)); }, "[" + u + ", 0, 0]", PD_LUN},
        {"40", [] { return Gen8Event(40).u16(0, 0x1000).u16(2, 0x00a1).text(8, " A"); },
         R"(["0x00a1", "0x1000", "0x0000", "0x0000", "A"])", CTRL},
        {"43 bytes", [] { return enclosure(Gen8Event(43).u8(23, 3).u8(24, 1).u8(25, 2).u8(26, 3)); },
         "[" + e + ", [1, 2, 3]]", ENCL},
        {"43 no bytes", [] { return enclosure(Gen8Event(43)); }, "[" + e + ", []]", ENCL},
        {"43 a count past the record stops at its end", [] { return enclosure(Gen8Event(43, 27).u8(23, 255)); },
         "[" + e + ", [0, 0, 0]]", ENCL},
        {"47 second drive first", [] { return drive(Gen8Event(47).u16(48, 9).u16(60, 20).u8(66, 1).u16(84, 5)); },
         "[\"-:1:5 (EnclosureId: 20; DeviceId: 9) \", " + d + "]",
         R"([{"uri": "$C/physicalDevices/9", "type": "PHYSICAL-DEVICE"},
             {"uri": "$C/physicalDevices/9", "type": "PHYSICAL-DEVICE"}])"},
        {"48 text stops at the record's end", [] { return delivered(drive(Gen8Event(48, 60).text(48, "abcd")), 50); },
         "[" + d + ", \"ab\"]", PD},
        {"50", [] { return unit(Gen8Event(50).u8(56, 1).text(57, "t")); }, "[" + u + ", 1, \"t\"]", PD_LUN},
        {"51 text of its own room", [] { return Gen8Event(51).text(0, std::string(16, 'n')).u8(16, 1).u8(17, 2).u8(19, 3); },
         quoted(std::string(16, 'n')).insert(0, "[") + ", 1, 2, 3]", CTRL},
        {"52 CDB dump, twice", [] { return drive(Gen8Event(52).u8(72, 2).u8(73, 0x12).u8(74, 0x0A)); },
         "[" + d + ", \" 0x12  0x0a \", \" 0x12  0x0a \"]", PD},
        {"53 text first", [] { return Gen8Event(53).u32(0, 5).text(4, "t"); }, R"(["t", 5])", CTRL},
        {"54 text first", [] { return Gen8Event(54).u32(0, 1).u32(4, 2).u8(8, 3).u8(9, 4).text(12, "t"); },
         R"(["t", 1, 2, 3, 4])", CTRL},
        {"55 drive second", [] { return drive(Gen8Event(55).u8(48, 1).u8(49, 2)); }, "[1, " + d + ", 2]", PD},
        {"57 time", [] { return Gen8Event(57).u64(0, 86400 * 66 + 9 * 3600 + 300); },
         R"([{"date": {"year": 1970, "month": 3, "day": 8, "hour": 9, "minute": 5, "second": 0}}, "1970-3-8T9:5:0"])",
         CTRL},
        {"57 a time past the calendar", [] { return Gen8Event(57).u64(0, ~0ull); }, R"([{"date": {}}, "Unknown"])",
         CTRL},
        {"62", [] { return Gen8Event(62).u8(0, 9); }, "[9]", CTRL},
        {"64 two enclosures", [] { return enclosure(enclosure(Gen8Event(64)), 32); }, "[" + e + ", " + e + "]",
         R"([{"uri": "$C/enclosures/20", "type": "ENCLOSURE"}, {"uri": "$C/enclosures/20", "type": "ENCLOSURE"}])"},
        {"71", [] { return enclosure(Gen8Event(71).u8(32, 6)); }, "[" + e + ", 6]", ENCL},
    };
    // Where an event holds two devices, the order of the lists is part of the check: type 47 gives
    // the drive at +48 before the one at +0.
    for (const Case& c : cases) expectDecodes(c);
}

// The byte at 14 chooses the form: 0 gives position and slot with the enclosure's id, 1 gives the
// box from offset 16 and the slot as the bay. The text is that of the enclosure itself when the
// device id equals the enclosure id, 20 here, or when the third constructor argument is 4; it then
// leaves out the slot or bay.
TEST_F(Gen8Decoding, LocationTextsNameTheEnclosureOrTheBoxAndBay)
{
    // The position is read as an unsigned byte, so 200 does not become -56. That row sets byte 18
    // after drive() has written its 1; the other order would lose the 200.
    const struct {
        const char* name;
        std::function<Gen8Event()> event;
        const char* text;
    } cases[] = {
        {"drive", [] { return drive(Gen8Event(29)); }, DRIVE},
        {"box and bay", [] { return drive(Gen8Event(29).u8(14, 1).u16(16, 2)); }, "-,Box=2,Bay=4 (DeviceId: 9) "},
        {"box 0 is written", [] { return drive(Gen8Event(29).u8(14, 1)); }, "-,Box=0,Bay=4 (DeviceId: 9) "},
        {"the enclosure itself", [] { return drive(Gen8Event(29), 0, 20); }, "-:1 (DeviceId: 20) "},
        {"enclosure locale", [] { return drive(Gen8Event(29, 256, 4)); }, "-:1 (DeviceId: 20) "},
        {"enclosure in a box", [] { return drive(Gen8Event(29, 256, 4).u8(14, 1).u16(16, 3)); }, " -,Box=3 "},
        {"position 200", [] { return drive(Gen8Event(29)).u8(18, 200); }, "-:200:4 (EnclosureId: 20; DeviceId: 9) "},
    };
    for (const auto& c : cases) {
        const Gen8Event event = c.event();
        QX8JsonEvent decoder(CONTROLLER, event.wrapper(), nullptr, "srv");
        // An ASSERT, because the next line indexes the list and casts the element unchecked, so an
        // empty list must end the test here.
        ASSERT_EQ(decoder.m_parameters.Size(), 1u) << c.name;
        EXPECT_EQ(static_cast<const json::String&>(decoder.m_parameters[0]).Value(), c.text) << c.name;
    }
}

TEST_F(Gen8Decoding, TypesWithoutHandlingAddNothingAndLogOneErrorLine)
{
    for (int type : {5, 15, 58, 65, 70, 72, 0xFFFF}) {
        loglines::clear();
        QX8JsonEvent decoder(CONTROLLER, Gen8Event(type).wrapper(), nullptr, "srv");
        EXPECT_EQ(decoder.m_parameters.Size() + decoder.m_affectedElements.Size(), 0u) << type;
        EXPECT_EQ(loglines::count("QX8JSONEVT:PopulateJSON - Invalid event argument type"), 1) << type;
    }
}

// The event hub takes a Gen8 event's parameters by the Gen8 argument
// types: every list the decoder makes is one the hub's rule for that type
// takes, and a type the decoder does not handle is none the hub takes.
TEST_F(Gen8Decoding, TheHubTakesEveryListOfEachArgumentTypeAsTheDecoderMakesIt)
{
    for (int type = 0; type <= 80; ++type) {
        // Type 35 makes two parameters when the value at 48 is 0 and three when it is not. Running
        // each type with both values puts both lengths to the hub's rule.
        for (std::uint64_t address : {0ull, 0x5000ull}) {
            QX8JsonEvent decoder(CONTROLLER, Gen8Event(type).u64(48, address).wrapper(), nullptr, "srv");
            // Handled is judged by the affected elements, not the parameters: type 0 has no
            // parameters at all but still names the controller.
            const bool handled = decoder.m_affectedElements.Size() > 0;
            EXPECT_EQ(handled, plugins::AlertLocalization::fitsGen8Arguments(type, decoder.m_parameters.Size()))
                << "type " << type << ", " << decoder.m_parameters.Size() << " parameters";
        }
    }
}

TEST_F(Gen8Decoding, ARecordShorterThanItsLayoutReadsZerosBeyondIt)
{
    // The area is 4 bytes long and type 22 has fields at 16, 72 and 88, so only the id at 0 can
    // come from the record.
    Gen8Event shortEvent(22, 4);
    // 8 bytes of header and 4 of area make 12. Cutting the vector as well as the length leaves no
    // bytes behind the record for a longer read to find.
    shortEvent.arguments.resize(12);  // the block ends where its length says
    shortEvent.u16(0, 7);
    QX8JsonEvent decoder(CONTROLLER, shortEvent.wrapper(), nullptr, "srv");
    EXPECT_EQ(fixtures::show(decoder.m_parameters),
              fixtures::show(fixtures::parse(R"([7, "0x0", "LUN: 0; -:0:0 (EnclosureId: 0; DeviceId: 0) ", "0x0", 0])")));

    const Gen8Event withoutBlock(18);
    _ZALTRA_GEN8_EVENT noArguments = withoutBlock.wrapper();
    // A null block is read like one without content: the id is 0, and type 18 gives its id as
    // text, hence "0".
    noArguments.arguments = nullptr;
    QX8JsonEvent empty(CONTROLLER, noArguments, nullptr, "srv");
    EXPECT_EQ(fixtures::show(empty.m_parameters), fixtures::show(fixtures::parse(R"(["0"])")));
}

// The producer and the history read hand an argument record to the decoder
// only when the length it gives itself lies inside the bytes that hold it,
// since the decoder copies that far.
TEST(Gen8ArgumentBounds, ARecordIsTakenOnlyWhenItsHeaderAndItsOwnLengthLieInsideItsArea)
{
    // A record's length counts from its own start, header included: at 8 in an area of 1024, 1016
    // ends exactly at the end and 1017 one byte past it. At 1020 the 8-byte header alone would
    // reach 1028, so the length cannot even be read.
    std::vector<unsigned char> area(1024, 0);
    const struct {
        const char* name;
        std::size_t at;
        std::uint32_t length;
        bool taken;
    } cases[] = {
        {"a short record", 8, 104, true},
        {"one ending at the area's end", 8, 1016, true},
        {"one reaching one byte past", 8, 1017, false},
        {"a longest record near the end", 900, 1016, false},
        {"a header that does not fit", 1020, 0, false},
        {"a start past the area", 2000, 0, false},
    };
    for (const auto& c : cases) {
        std::fill(area.begin(), area.end(), 0);
        // The length is written only where the header fits, or the test itself would write past
        // the vector; the two rows that skip this list a length of 0.
        if (c.at + 8 <= area.size()) records::put(area.data() + c.at, records::vx8_argument_record::length, c.length);
        const unsigned char* got = plugins::gen8areas::wholeArgumentRecord(area.data(), area.size(), c.at);
        EXPECT_EQ(c.taken, got != nullptr) << c.name;
        if (c.taken) {
            EXPECT_EQ(area.data() + c.at, got) << c.name;
        }
    }
    // The size and start given here would leave room for a header, so it is the null pointer
    // itself that has to be refused.
    EXPECT_EQ(nullptr, plugins::gen8areas::wholeArgumentRecord(nullptr, 100, 8));
}

// A batch's texts lie back to back in their areas, each entry as long as
// it says: every entry's text is its own, up to its end (never into the
// next entry's length bytes), and one that reaches past its area gives no
// text and no step.
TEST(Gen8TextBounds, EachEntryGivesItsOwnTextUpToItsLength)
{
    namespace D = records::qx8_evt_description;
    // Descriptions: a 16-bit length, two more bytes, the text.
    std::vector<unsigned char> descriptions(8, 0);
    // Print strings: a length byte that counts its four bytes, the text
    // and its NUL.
    std::vector<unsigned char> prints(8, 0);
    // The third text holds a control byte before its last x, which must come through unchanged.
    // The empty text checks that an entry with nothing to say still moves the walk on to its end.
    const std::vector<std::string> texts = {"tg50000", "tg50001", std::string("tg56000\x01x"), ""};
    for (const std::string& text : texts) {
        descriptions.push_back(std::uint8_t(text.size()));
        descriptions.push_back(0);
        descriptions.insert(descriptions.end(), {0, 0});
        descriptions.insert(descriptions.end(), text.begin(), text.end());
        // Here the length covers the 4 bytes in front, the text and its NUL: 12 for "tg50000",
        // where the description entry's length is 7.
        prints.push_back(std::uint8_t(4 + text.size() + 1));
        prints.insert(prints.end(), {0, 0, 0});
        prints.insert(prints.end(), text.begin(), text.end());
        prints.push_back(0);
    }
    std::size_t descriptionAt = 8, printAt = 8;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        unsigned char record[D::SIZE];
        std::size_t step = 0;
        ASSERT_TRUE(plugins::gen8areas::descriptionEntry(descriptions.data(), descriptions.size(), descriptionAt,
                                                         record, step));
        const char* described = reinterpret_cast<const char*>(record + D::text.offset);
        // strnlen stops at the field's width, so a text that fills the field is not read past it.
        // A copy one byte too long would show the next entry's length byte at the end of the text.
        EXPECT_EQ(std::string(described, strnlen(described, D::text.width)), text);
        EXPECT_EQ(step, 4 + text.size());
        descriptionAt += step;
        std::string printed;
        plugins::gen8areas::printString(prints.data(), prints.size(), printAt, printed, step);
        EXPECT_EQ(printed, text);
        EXPECT_EQ(step, 4 + text.size() + 1);
        printAt += step;
    }
    // The steps must add up to the whole area: 8 + 11 + 11 + 13 + 4 = 47 for the descriptions and
    // 8 + 12 + 12 + 14 + 5 = 51 for the print strings.
    EXPECT_EQ(descriptionAt, descriptions.size());
    EXPECT_EQ(printAt, prints.size());

    // An entry that claims more than its area holds.
    descriptions.insert(descriptions.end(), {200, 0, 0, 0, 'x'});
    prints.insert(prints.end(), {200, 0, 0, 0, 'x'});
    unsigned char record[D::SIZE];
    // The step and the text start with leftover values, so the checks below show that they are
    // reset and not merely left alone.
    std::size_t step = 7;
    EXPECT_FALSE(
        plugins::gen8areas::descriptionEntry(descriptions.data(), descriptions.size(), descriptionAt, record, step));
    std::string printed = "left over";
    plugins::gen8areas::printString(prints.data(), prints.size(), printAt, printed, step);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(step, 0u);
    // An empty print-string area: no text, no step.
    const std::vector<unsigned char> empty(64, 0);
    plugins::gen8areas::printString(empty.data(), empty.size(), 8, printed, step);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(step, 0u);
}

}  // namespace
