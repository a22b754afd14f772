// The event properties objects of both generations: members and their
// order, times, labels, locales, flags and the alert settings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../libsysbase/TimeZone.h"
#include "EventFixtures.h"
#include "TestHome.h"
#include "libctlstore/Records.h"
#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/MonitorGen8JsonEvent.h"
#include "libeventwatch/MonitorJsonEvent.h"
#include "libeventwatch/VXJsonEvent.h"

using fixtures::Gen7Record;
using fixtures::Gen8Event;
using plugins::AlertGen8Specification;
using plugins::AlertSpecification;

namespace {

// The names come out in iteration order with repeats kept, so comparing the result with a list
// checks the order of the members as well as their presence.
std::vector<std::string> memberNames(const json::Object& object)
{
    std::vector<std::string> names;
    for (const auto& member : object) names.push_back(member.name);
    return names;
}

// Builds the event as the monitor receives it: the wrapper's own fields first, then the record
// inside. The wrapper starts zeroed, so status and registrationId stay 0 until a test puts them.
// With flags 0 the event reports isPersistent true, with flags 1 false.
_VX_EVENT_DETAIL_T wrap(const Gen7Record& record, std::uint32_t controllerId, std::uint8_t flags = 0)
{
    _VX_EVENT_DETAIL_T event{};
    records::put(event.bytes, records::vx_event_detail::controllerId, controllerId);
    records::put(event.bytes, records::vx_event_detail::flags, flags);
    // The record is copied by value, so it has to be stamped and filled before it is wrapped;
    // later changes to it do not reach the event.
    std::memcpy(event.bytes + records::vx_event_detail::DETAIL_OFFSET, record.record.bytes, sizeof record.record.bytes);
    return event;
}

// Changes the record in place and hands the same one back, so the call can stand inside a wrap().
Gen7Record& stamp(Gen7Record& record, std::uint32_t sequence, std::uint32_t time)
{
    records::put(record.record.bytes, records::qx_evt_detail::sequenceNumber, sequence);
    records::put(record.record.bytes, records::qx_evt_detail::timeStamp, time);
    return record;
}

// Runs the older generation's builder on one wrapped event. The last flag picks the form: raw
// keeps the numeric parameters and sets isUseForUpdate, not raw gives the history's display texts.
// Empty settings leave severity null and actions empty, and a null table stands for a controller
// library that is not there.
json::Object gen7(const _VX_EVENT_DETAIL_T& event, bool duringBoot, bool raw, const json::Object& settings = {},
                  const _COMMAND_HELPER_INFO* table = fixtures::gen7Table())
{
    json::Object properties;
    plugins::MonitorJsonEvent::get_instance()->getMonitorJsonEvent(event, duringBoot, properties, table, settings,
                                                                   "srv", raw);
    return properties;
}

// Meant for members that hold a string, such as message or dateTime. Numbers and Booleans need the
// casts the tests write out themselves.
std::string text(const json::Object& object, const char* name)
{
    return static_cast<const json::String&>(object[name]).Value();
}

// Gives the tests known text tables for both generations. SetUp writes the files and then loads
// them, and TearDown unloads them, because a table already loaded is not read again and the next
// test would otherwise keep the old texts.
class EventJson : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests change the fake controller's naming, host slot and read status without putting
        // them back, so the state starts afresh here.
        fixtures::state() = fixtures::TableState();
        // The files have to be in place before the load calls below, which read them once.
        testhome::write("data/conf/languages/en-US/alertparam.ini",
                        "PD_STATE_ONLINE = Online\nPD_STATE_FAILED = Failed\n");
        // In a template {0} is the controller's number and {1} onwards are the parameter texts,
        // here the drive, the state it left and the state it entered.
        testhome::write("data/conf/languages/en-US/qx_events_spec.ini",
                        "98 = Controller {0}: State change on {1} from {2} to {3}\n");
        testhome::write("data/conf/monitor/eventcode.ini", "98 = PD_STATE_CHANGE\n");
        // The newer generation's template has no {0}. Its builder puts a controller label in front
        // of the text instead, when it can make one.
        testhome::write("data/conf/languages/en-US/qx8_events_spec.ini", "7 = Created VD\n");
        testhome::write("data/conf/monitor/eventcode8.ini", "7 = LD_CREATED\n");
        AlertSpecification* tables = AlertSpecification::get_instance();
        tables->loadAlertParamLoc();
        tables->loadEventSpecification();
        tables->loadEventCode();
        // The newer generation keeps tables of its own, so the loads above do nothing for its
        // events.
        AlertGen8Specification* tables8 = AlertGen8Specification::get_instance();
        tables8->loadAlertGen8ParamLoc();
        tables8->loadEventGen8Specification();
        tables8->loadEventGen8Code();
    }
    void TearDown() override
    {
        AlertSpecification::get_instance()->unloadAlertSpecification();
        AlertGen8Specification::get_instance()->unloadAlertGen8Specification();
    }
    // Expected dates are written for UTC. The test of times switches the zone through this member.
    testing_zone::TimeZone zone{"UTC0"};
};

// Checks one complete event twice: first the raw form with alert settings, names and values
// separately, then the history's form of the same record without settings.
TEST_F(EventJson, AFailedDriveGivesEveryMemberInOrder)
{
    // Argument type 15, event code 98 and locale 2, which come back as argType, typeId and the
    // PHYSICALDEVICE locale.
    Gen7Record record(15, 98, 2);
    // Device 9 in enclosure 2, slot 4, going from state 0x18 to 0x11. The raw parameters show the
    // states as 24 and 17, and the message looks them up as Online and Failed.
    record.u16(0, 9).u8(2, 2).u8(3, 4).u32(4, 0x18).u32(8, 0x11);
    stamp(record, 42, 0);
    json::Object settings;
    settings["severity"] = "CRITICAL";
    // The delivery list comes back as the event's actions member.
    settings["alertDelivery"] = fixtures::parse(R"(["mail"])");
    const json::Object properties = gen7(wrap(record, 1), false, true, settings);

    const std::vector<std::string> order = {
        "displayId",   "isUseForUpdate", "controllerId", "sequenceNumber", "typeId",   "type",         "argType",
        "dateTime",    "messageFormat",  "message",      "slotNumber",     "EPD",      "parameters",   "isPersistent",
        "isDuringBoot", "originator",    "locale",       "severity",       "actions",  "affectedElements", "systemId"};
    EXPECT_EQ(memberNames(properties), order);
    // The drive text ends in a blank of its own, so the message has two blanks before "from".
    // Trimming either one breaks the comparison.
    const std::string drive = "-:0:4 (EnclosureId: 2; DeviceId: 9) ";
    const std::string expected = fixtures::withPath(
        R"({"displayId": "42", "isUseForUpdate": true, "controllerId": 1, "sequenceNumber": 42, "typeId": 98,
            "type": "PD_STATE_CHANGE", "argType": 15, "dateTime": "2000-1-1T0:0:0",
            "messageFormat": "Controller {0}: State change on {1} from {2} to {3}",
            "message": "Controller 1: State change on )" +
            drive + R"( from Online to Failed", "slotNumber": 1, "EPD": 0,
            "parameters": [")" + drive + R"(", 24, 17], "isPersistent": true, "isDuringBoot": false,
            "originator": "FW", "locale": ["PHYSICALDEVICE"], "severity": "CRITICAL", "actions": ["mail"],
            "affectedElements": [{"uri": "$C/physicalDevices/9", "type": "PHYSICAL-DEVICE"}], "systemId": "srv"})",
        fixtures::controllerPath("gen7", 1));
    // Both sides go through the same printer, so the line breaks and blanks in the expected text
    // do not matter.
    EXPECT_EQ(fixtures::show(properties), fixtures::show(fixtures::parse(expected)));

    // The history's form: display texts, upper-cased, after the label.
    const json::Object history = gen7(wrap(record, 1), true, false);
    EXPECT_EQ(fixtures::show(history["parameters"]),
              fixtures::show(fixtures::parse("[\"1\", \"" + std::string("-:0:4 (ENCLOSUREID: 2; DEVICEID: 9) ") +
                                             "\", \"ONLINE\", \"FAILED\"]")));
    EXPECT_EQ(memberNames(history)[1], "isUseForUpdate");
    EXPECT_FALSE(static_cast<const json::Boolean&>(history["isUseForUpdate"]).Value());
    EXPECT_TRUE(static_cast<const json::Boolean&>(history["isDuringBoot"]).Value());
    // No settings were passed this time: severity is still present but null, and actions is an
    // empty list, not a missing member.
    EXPECT_TRUE(history["severity"].is<json::Null>());
    EXPECT_EQ(fixtures::show(history["actions"]), "[]");
}

// Stamps whose top byte is 0xFF count seconds since boot in the lower 24 bits; smaller ones count
// seconds from the start of 2000. So 0xFF000064 gives 100 seconds, and 0xFEFFFFFF is the last
// stamp shown as a date.
TEST_F(EventJson, TimesCountFromTheYear2000OrFromBoot)
{
    // The time zone must not move a date: stamp 0 stays at midnight under EST5EDT. The last row is
    // 182 days, 1 July of the leap year 2000, and gains no hour although summer time is then in
    // force. Boot seconds are padded to two digits, while the parts of a date are not padded.
    const struct {
        std::uint32_t stamp;
        const char* zone;
        const char* shown;
    } cases[] = {{0xFF000005u, "UTC0", "05 seconds from Reboot"},
                 {0xFF000000u, "UTC0", "00 seconds from Reboot"},
                 {0xFF000064u, "UTC0", "100 seconds from Reboot"},
                 {0xFEFFFFFFu, "UTC0", "2135-7-28T2:7:59"},
                 {0, "UTC0", "2000-1-1T0:0:0"},
                 {0, "EST5EDT", "2000-1-1T0:0:0"},
                 {(31 + 29 + 31 + 30 + 31 + 30) * 86400u, "CET-1CEST,M3.5.0,M10.5.0/3", "2000-7-1T0:0:0"}};
    for (const auto& c : cases) {
        // The zone has to be set before the event is built, since the builder turns the stamp into
        // text at once.
        zone.use(c.zone);
        Gen7Record record(0);
        stamp(record, 1, c.stamp);
        EXPECT_EQ(text(gen7(wrap(record, 0), false, true), "dateTime"), c.shown) << c.stamp << " " << c.zone;
    }
}

TEST_F(EventJson, LocaleBitsNameTheirKindsAndOthersNameSas)
{
    // Locale 18 is 2 + 16 and names two kinds, while 0 and 3 name SAS alone. The generations part
    // at the higher bits: 128 is CLUSTER for the older and PCIE for the newer, and 0x8000 has a
    // name just in the newer. The 0xFFFF row fixes the order of the names, in which the newer
    // generation puts its high bits first.
    const struct {
        std::uint16_t locale;
        const char* gen7;
        const char* gen8;
    } cases[] = {
        {0, R"(["SAS"])", R"(["SAS"])"},
        {3, R"(["SAS"])", R"(["SAS"])"},
        {18, R"(["PHYSICALDEVICE", "SAS"])", R"(["PHYSICALDEVICE", "SAS"])"},
        {128, R"(["CLUSTER"])", R"(["PCIE"])"},
        {0x8000, R"(["SAS"])", R"(["VORLEX"])"},
        {0xFFFF,
         R"(["VIRTUALDRIVE", "PHYSICALDEVICE", "ENCLOSURE", "ENERGYPACK", "SAS", "CONTROLLER", "CONFIGURATION", "CLUSTER"])",
         R"(["VORLEX", "NON_BLOCK_BOOT_EVT", "BLOCK_BOOT_EVT", "PCIE", "VIRTUALDRIVE", "PHYSICALDEVICE", "ENCLOSURE", "ENERGYPACK", "SAS", "CONTROLLER", "CONFIGURATION"])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixtures::show(plugins::gen7LocaleKinds(c.locale)), fixtures::show(fixtures::parse(c.gen7)));
        EXPECT_EQ(fixtures::show(plugins::gen8LocaleKinds(c.locale)), fixtures::show(fixtures::parse(c.gen8)));
    }
}

TEST_F(EventJson, ControllersNamedByHostSlotAndJbodDrivesChangeTheLabelAndMessage)
{
    Gen7Record failed(15, 98, 2);
    failed.u32(4, 0x18).u32(8, 0x11);
    // With this maker type the label is the host slot, 7, and not the controller id, 1.
    fixtures::state().oemType = 3;
    fixtures::state().hostSlot = 7;
    json::Object properties = gen7(wrap(failed, 1), false, false);
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix.
    EXPECT_EQ(text(properties, "message").rfind("Controller 7: ", 0), 0u);
    EXPECT_EQ(static_cast<const json::Number&>(properties["slotNumber"]).Value(), 7);
    // In the history's form the controller label is the first parameter, as a string; the printed
    // value therefore carries quotes.
    EXPECT_EQ(fixtures::show(static_cast<const json::Array&>(properties["parameters"])[0]), "\"7\"");

    // The host slot cannot be read: label 0, template number the id.
    fixtures::state().hostStatus = 1;
    properties = gen7(wrap(failed, 1), false, false);
    EXPECT_EQ(text(properties, "message").rfind("Controller 1: ", 0), 0u);
    EXPECT_EQ(static_cast<const json::Number&>(properties["slotNumber"]).Value(), 0);

    // Offset 96 lies just behind the 96 bytes of arguments and holds the event's own description.
    // Code 0 has no template here, so the message is that description with the slot label in
    // front.
    Gen7Record jbod(2);
    jbod.u16(0, 5).u8(3, 2).text(96, "Drive removed");
    properties = gen7(wrap(jbod, 1), false, false);
    EXPECT_EQ(text(properties, "message"), "PCI Slot: 0 Drive removed");
    EXPECT_EQ(static_cast<const json::Number&>(properties["EPD"]).Value(), 1);
    EXPECT_EQ(fixtures::show(properties["parameters"]), fixtures::show(fixtures::parse("[\"0\"]")));

    // Without a table: the controller id, in the description form too.
    properties = gen7(wrap(jbod, 4), false, false, {}, nullptr);
    EXPECT_EQ(text(properties, "message"), "Controller ID: 4 Drive removed");
    // The same byte 3 under argument type 3 must leave EPD at 0; it marks a JBOD drive under type
    // 2.
    Gen7Record notJbod(3);
    notJbod.u8(3, 2);
    EXPECT_EQ(static_cast<const json::Number&>(gen7(wrap(notJbod, 4), false, false)["EPD"]).Value(), 0);
}

// Without tables the type and messageFormat members are absent, not empty or null, and the message
// falls back to the event code as text.
TEST_F(EventJson, TablesNeverLoadedLeaveTheirMembersOut)
{
    AlertSpecification::get_instance()->unloadAlertSpecification();
    AlertGen8Specification::get_instance()->unloadAlertGen8Specification();
    // Wrapper flag 1 marks the event as not persistent, which the check of isPersistent below
    // relies on.
    const json::Object properties = gen7(wrap(Gen7Record(0, 98), 0, 1), false, true);
    EXPECT_EQ(properties.Find("type"), properties.End());
    EXPECT_EQ(properties.Find("messageFormat"), properties.End());
    EXPECT_EQ(text(properties, "message"), "98");
    EXPECT_FALSE(static_cast<const json::Boolean&>(properties["isPersistent"]).Value());

    Gen8Event event(0);
    json::Object gen8;
    plugins::MonitorGen8JsonEvent::get_instance()->getMonitorGen8JsonEvent(0, event.wrapper(), false, gen8, nullptr,
                                                                           {}, "srv", true);
    EXPECT_EQ(gen8.Find("type"), gen8.End());
    EXPECT_EQ(gen8.Find("messageFormat"), gen8.End());
}

// The controller id is an argument of its own here, where the older generation carries it in the
// wrapper. Settings are always empty.
json::Object gen8(const Gen8Event& event, std::uint32_t controllerId, bool duringBoot, bool raw,
                  const _COMMAND_HELPER_INFO_8* table = fixtures::gen8Table())
{
    json::Object properties;
    plugins::MonitorGen8JsonEvent::get_instance()->getMonitorGen8JsonEvent(controllerId, event.wrapper(), duringBoot,
                                                                           properties, table, {}, "srv", raw);
    return properties;
}

TEST_F(EventJson, AGen8LogicalDriveCreatedCarriesItsGenerationsDifferences)
{
    // Argument type 18 means a logical drive in this generation, whereas the older one decodes 18
    // as plain text. The drive number 3 at offset 0 becomes the parameter and the affected
    // element.
    Gen8Event event(18, 256, 1);
    event.u16(0, 3);
    records::put(event.record.data(), records::qx8_evt_record::code, 7);
    records::put(event.record.data(), records::qx8_evt_record::sequenceNumber, 11);
    records::put(event.record.data(), records::qx8_evt_record::timeStamp, 31);
    records::put(event.record.data(), records::qx8_evt_record::flags, 3);
    // The text starts four bytes into the description buffer, and its 12 characters are copied
    // without the closing zero.
    std::memcpy(event.description.data() + 4, "VD 3 created", 12);
    const json::Object properties = gen8(event, 2, false, true);
    // Compared with the older form there is no EPD member, the boot time is in hexadecimal (31 is
    // 0x1f), and message and messageFormat both carry the controller label.
    const std::string expected = fixtures::withPath(
        R"({"displayId": "11", "isUseForUpdate": true, "controllerId": 2, "sequenceNumber": 11, "typeId": 7,
            "type": "LD_CREATED", "argType": 18, "dateTime": "0x1f seconds from Reboot",
            "messageFormat": "Controller ID: 2 Created VD", "message": "Controller ID: 2 VD 3 created",
            "slotNumber": 2, "parameters": ["3"], "isPersistent": false, "isDuringBoot": false,
            "originator": "VX", "locale": ["VIRTUALDRIVE"], "severity": null, "actions": [],
            "affectedElements": [{"uri": "$C/virtualDrives/3", "type": "VIRTUAL-DRIVE"}], "systemId": "srv"})",
        fixtures::controllerPath("gen8", 2));
    EXPECT_EQ(fixtures::show(properties), fixtures::show(fixtures::parse(expected)));
    // Building an event must give back the buffers it took from the command table. The check is
    // repeated at the end, after a failed read as well.
    EXPECT_EQ(fixtures::gen8BuffersHeld(), 0);

    // The history's form, a failing information read, a host-slot controller.
    EXPECT_EQ(fixtures::show(gen8(event, 2, true, false)["parameters"]), fixtures::show(fixtures::parse("[\"2\"]")));
    fixtures::state().gen8InfoStatus = 1;
    // A failed information read costs the label alone; the event is still built with its
    // description.
    EXPECT_EQ(text(gen8(event, 2, false, true), "message"), "VD 3 created");
    // Set back to success so that the next check depends on the naming alone.
    fixtures::state().gen8InfoStatus = 0;
    fixtures::state().gen8Naming = 3;
    EXPECT_EQ(text(gen8(event, 2, false, true), "messageFormat"), "Created VD");
    EXPECT_EQ(text(gen8(event, 2, false, true, nullptr), "message"), "VD 3 created");
    EXPECT_EQ(fixtures::gen8BuffersHeld(), 0);
}

TEST_F(EventJson, Gen8TimesAreMillisecondsSince1970OrSinceBoot)
{
    // The limit is 946080000000 ms, which is 30 years of 365 days; the 7 leap days in between make
    // it 25 December 1999. Stamps below it are printed unconverted as boot seconds in hexadecimal,
    // with the low 32 bits: 946079999999 is 0xdc46c327ff and shows as 0x46c327ff. From the limit
    // on, the milliseconds are dropped from the date.
    const struct {
        std::uint64_t stamp;
        const char* shown;
    } cases[] = {{946079999999ull, "0x46c327ff seconds from Reboot"},
                 {946080000000ull, "1999-12-25T0:0:0"},
                 {31, "0x1f seconds from Reboot"},
                 {1700000000123ull, "2023-11-14T22:13:20"}};
    for (const auto& c : cases) {
        Gen8Event event(0);
        records::put(event.record.data(), records::qx8_evt_record::timeStamp, c.stamp);
        EXPECT_EQ(text(gen8(event, 0, false, true), "dateTime"), c.shown) << c.stamp;
    }
}

TEST_F(EventJson, TheLibrarysViewReportsTheWrapperAndReplacesTheList)
{
    Gen7Record record(3);
    record.u16(0, 5).u32(4, 9);
    _VX_EVENT_DETAIL_T event = wrap(record, 2, 3);
    // wrap() does not set these two fields, so they are put into the finished event.
    records::put(event.bytes, records::vx_event_detail::status, 7);
    records::put(event.bytes, records::vx_event_detail::registrationId, 12);
    json::Object properties;
    // Filled beforehand to prove that the decoded parameters replace the caller's list and are not
    // appended to it.
    json::Array parameters = fixtures::parse(R"(["old", "older"])");
    plugins::VXJsonEvent().getVXJsonEvent(event, properties, parameters, nullptr);
    // Flags 3 come out as two numbers of 1 here, not as the Booleans of the monitor's form.
    EXPECT_EQ(fixtures::show(properties),
              fixtures::show(fixtures::parse(R"({"status": 7, "isNonPersistent": 1, "isVorlexGenerated": 1,
                                                  "controllerId": 2, "registrationId": 12})")));
    EXPECT_EQ(fixtures::show(parameters), fixtures::show(fixtures::parse("[5, 9]")));
}

}  // namespace
