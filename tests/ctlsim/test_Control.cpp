// The control socket lets tests steer the model, and the trace counts the
// round trips into the libraries.

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "SimHarness.h"

namespace simtest {
namespace {

using namespace records;

using Control = SimTest;

TEST_F(Control, InjectedEventReachesTheRegisteredCallbackWithItsFields)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    EXPECT_EQ(controlLine("event 0 268 id=10 byteid=3 word=7 new=2 argtype=10 class=1 locale=2 text=hello_there"),
              "ok 101");
    const auto events = EventSink::get().take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(eventCode(events[0]), 268u);
    EXPECT_EQ(eventField(events[0], qx_evt_detail::firstId), 10u);
    EXPECT_EQ(eventField(events[0], qx_evt_detail::byteId), 3u);
    EXPECT_EQ(eventField(events[0], qx_evt_detail::progressWord), 7u);
    EXPECT_EQ(eventField(events[0], qx_evt_detail::newState), 2u);
    EXPECT_EQ(eventField(events[0], qx_evt_detail::argType), 10u);
    EXPECT_EQ(eventField(events[0], qx_evt_detail::locale), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(events[0].record.data() + vx_event_detail::DETAIL_OFFSET +
                                                        qx_evt_detail::description.offset)),
              "hello there");
    // The event log holds it too.
    std::vector<unsigned char> list(qx_evt_list::HEADER_SIZE + qx_evt_detail::SIZE);
    Packet p(7, 1, QX_ID);
    p.set(vx_packet::event32, 101).data(list.data(), std::uint32_t(list.size()));
    ASSERT_EQ(h.qx(p.bytes), 0u);
    EXPECT_EQ(at(list, qx_evt_list::count), 1u);
    EXPECT_EQ(get(list.data() + qx_evt_list::HEADER_SIZE, qx_evt_detail::code), 268u);
}

TEST_F(Control, EventsReachOnlyRegisteredControllersFromTheFirstSequenceOn)
{
    EXPECT_EQ(controlLine("event 0 1"), "ok 101");
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    EXPECT_EQ(controlLine("event 4 1"), "ok 1001");  // software-RAID controller: not registered
    EXPECT_EQ(controlLine("event 0 2"), "ok 102");
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{2}));
}

TEST_F(Control, HeldEventsWaitForTheReleaseAndSettleWaitsForTheirDelivery)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    ASSERT_EQ(controlLine("events hold"), "ok");
    EXPECT_EQ(controlLine("event 0 1"), "ok 101");
    EXPECT_EQ(controlLine("settle"), "error events are held");
    EXPECT_TRUE(EventSink::get().take().empty()) << "an event delivered while held";
    ASSERT_EQ(controlLine("events release"), "ok");
    EXPECT_EQ(controlLine("settle"), "ok");
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{1}));
}

// Only the events that follow a library call wait: the ones the control
// socket (or the ticker) raises still go out, and settle does not wait
// for the held ones.
TEST_F(Control, HoldingWritesKeepsBackOnlyTheEventsALibraryCallRaises)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    ASSERT_EQ(controlLine("events hold writes"), "ok");
    Packet del(3, 3, QX_ID);
    del.set(vx_packet::word8, 1).set(vx_packet::byte10, 0);
    ASSERT_EQ(h.qx(del.bytes), 0u);
    EXPECT_EQ(controlLine("event 0 1").rfind("ok", 0), 0u);
    EXPECT_EQ(controlLine("settle"), "ok");
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{1}));
    ASSERT_EQ(controlLine("events release"), "ok");
    EXPECT_EQ(controlLine("settle"), "ok");
    const std::vector<std::uint32_t> held = codes(EventSink::get().take());
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.front(), 139u);  // the deletion's own event, delivered once released
}

TEST_F(Control, DriveChangesRaiseEventsUnlessSilent)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    struct Case {
        const char* line;
        std::vector<std::uint32_t> events;
    };
    const Case cases[] = {
        // The failed member's hot spare takes over: it starts its rebuild,
        // and the member leaves its array as a bad drive.
        {"pd 0 14 remove", {112}},     {"pd 0 14 insert", {91}},       {"pd 0 10 fail", {114, 81, 81, 105, 114, 114}},
        {"pd 0 15 state=0x40", {114}}, {"pd 0 15 state=0 silent", {}}, {"pd 0 14 remove silent", {}},
        {"ld 0 0 state=3 silent", {}}, {"ld 0 1 state=0", {81}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controlLine(c.line), "ok") << c.line;
        EXPECT_EQ(codes(EventSink::get().take()), c.events) << c.line;
    }
    // The silent changes are in the model all the same.
    EXPECT_EQ(at(dcmd(0x02010000, 8), qx_pd_list::count), 7u);
    EXPECT_EQ(at(dcmd(0x03020000, qx_ld_info::SIZE, 0), qx_ld_config::state), ctlsim::ld_state::OPTIMAL);
}

TEST_F(Control, MalformedControlLinesAreAnsweredWithAnError)
{
    const char* lines[] = {
        "",
        "bogus",
        "tick -1",
        "tick x",
        "pd 9 10 fail",
        "pd 0 99 fail",
        "pd 0 10 explode",
        "pd 0 10 fail loud",
        "ld 0 9 state=1",
        "ld 0 0 state=7",
        "event 0",
        "event 0 x",
        "event 0 1 id",
        "event 0 1 nope=1",
        "fail * * 1/0",
        "fail foo * 1/0 status=3",
        "fail * 9 1/0 status=3",
        "fail * * 1/x status=3",
        "fail * * 1/0 status=3 count=0",
        // The status-block fields of a Gen8 failure: vorlex8 only, each in its width.
        "fail vorlex 0 1/0 status=3 ext=1",
        "fail vorlex8 0 0x01020100 status=3 ext=0x10000",
        "fail vorlex8 0 0x01020100 status=3 param=1/2",
        "fail vorlex8 0 0x01020100 status=3 scsi=2/3/4",
        "fail vorlex8 0 0x01020100 status=3 sense=7",
        "fail vorlex8 0 0x01020100 status=3 sense=zz",
        "fail vorlex8 0 0x01020100 status=3 detail=000102030405060708",
        "fail vorlex8 0 0x01020100 status=3 colour=3",
    };
    for (const char* line : lines) EXPECT_EQ(h.sim().control(line).rfind("error", 0), 0u) << line;
}

// "help" lists the commands the socket takes, each by its usage; each of
// them is taken (none answers as unknown), "help <command>" tells what it
// does, and an unknown word is pointed to "help".
TEST_F(Control, HelpListsEveryCommandTheSocketTakes)
{
    const std::string help = controlLine("help");
    ASSERT_EQ(help.rfind("ok commands: ", 0), 0u) << help;
    const std::string list = help.substr(std::string("ok commands: ").size());
    std::vector<std::string> verbs;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find("; ", at);
        const std::string usage = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        verbs.push_back(usage.substr(0, usage.find(' ')));
        at = end == std::string::npos ? list.size() : end + 2;
    }
    for (const char* needed : {"pd", "ld", "event", "tick", "settle", "patch", "fail", "hold", "gen8", "reset"})
        EXPECT_NE(std::find(verbs.begin(), verbs.end(), needed), verbs.end()) << needed << " missing from " << help;
    for (const std::string& verb : verbs) {
        if (verb == "reset") continue;  // it acts on the bare word
        EXPECT_EQ(controlLine(verb).find("unknown command"), std::string::npos) << verb;
        const std::string what = controlLine("help " + verb);
        EXPECT_EQ(what.rfind("ok " + verb, 0), 0u) << what;
    }
    EXPECT_NE(controlLine("help pd").find("insert"), std::string::npos);
    EXPECT_EQ(controlLine("bogus"), "error unknown command bogus (help lists the commands)");
    EXPECT_EQ(controlLine("help bogus").rfind("error ", 0), 0u);
}

TEST_F(Control, InjectedFailuresHitTheirCommandOrOpcode)
{
    EXPECT_EQ(controlLine("fail vorlex 0 1/0 status=0x32 count=1"), "ok");
    std::uint32_t status = 0;
    read(h.qx, QX_ID, 1, 0, qx_ctrl_info::SIZE, &status);
    EXPECT_EQ(status, 0x32u);
    read(h.qx, QX_ID, 1, 0, qx_ctrl_info::SIZE, &status);
    EXPECT_EQ(status, 0u) << "count=1 fails once";

    // An opcode failure hits the DCMD and the library command that stands for it.
    EXPECT_EQ(controlLine("fail * * 0x02020000 status=50"), "ok");
    dcmd(0x02020000, qx_pd_info::SIZE, 10, &status);
    EXPECT_EQ(status, 50u);
    Packet p(2, 0, QX_ID);
    std::vector<unsigned char> info(qx_pd_info::SIZE);
    p.set(vx_packet::word8, 10).data(info.data(), qx_pd_info::SIZE);
    EXPECT_EQ(h.qx(p.bytes), 50u);
    // Other controllers and opcodes are untouched; clear ends the failure.
    dcmd(0x01010000, qx_ctrl_info::SIZE, 0, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(controlLine("clear"), "ok");
    dcmd(0x02020000, qx_pd_info::SIZE, 10, &status);
    EXPECT_EQ(status, 0u);

    EXPECT_EQ(controlLine("fail vorlexit 1 1/11 status=3"), "ok");
    read(h.it, IT_ID, 1, 11, qx_pci_info::SIZE, &status);
    EXPECT_EQ(status, 3u);
    read(h.ir3, IT_AS_IR3_ID, 1, 11, qx_pci_info::SIZE, &status);
    EXPECT_EQ(status, 0u) << "the failure names the IT library only";
}

TEST_F(Control, OverclaimMakesListHeadersClaimMoreThanTheyCarry)
{
    EXPECT_EQ(controlLine("overclaim vorlex 0 0x02010000 count=1"), "ok");
    const auto list = dcmd(0x02010000, 512);
    EXPECT_GT(at(list, qx_pd_list::count), 8u);
    EXPECT_EQ(at(list, qx_pd_list::totalSize), qx_pd_list::entryOffset(8));
    EXPECT_EQ(at(dcmd(0x02010000, 512), qx_pd_list::count), 8u);

    EXPECT_EQ(controlLine("overclaim * * 0x03010000"), "ok");
    EXPECT_GT(at(dcmd(0x03010000, qx_ld_list::SIZE), qx_ld_list::count), qx_ld_list::MAX_LDS);
    EXPECT_EQ(controlLine("overclaim * * 0x04010000"), "ok");
    const auto config = dcmd(0x04010000, 2048);
    EXPECT_GT(at(config, qx_config_data::ldCount), 2u);
    ConfigDataView view(config.data(), config.size());
    EXPECT_EQ(view.ldCount(), 0u) << "a bounded reader believes only what fits";
}

TEST_F(Control, TickAdvancesRunningOperationsOnly)
{
    EXPECT_EQ(controlLine("tick 5"), "ok");
    const auto idle = dcmd(0x02060000, qx_pd_progress::SIZE, 10);
    EXPECT_EQ(idle, std::vector<unsigned char>(qx_pd_progress::SIZE, 0));
}

TEST_F(Control, DumpShowsTheModelAsJson)
{
    ASSERT_EQ(controlLine("pd 0 11 fail silent"), "ok");
    const nlohmann::json state = nlohmann::json::parse(controlLine("dump"));
    ASSERT_EQ(state["controllers"].size(), 6u);
    const nlohmann::json& qx = state["controllers"][0];
    EXPECT_EQ(qx["kind"], "QX");
    EXPECT_EQ(qx["drives"][1]["deviceId"], 11);
    EXPECT_EQ(qx["drives"][1]["state"], "failed");
    EXPECT_EQ(qx["virtualDrives"][0]["state"], ctlsim::ld_state::DEGRADED);
    EXPECT_EQ(state["controllers"][1]["ids"]["IR3"], IT_AS_IR3_ID);
}

TEST_F(Control, TraceListsEveryEntryCallWithItsLengthAndWholeMailbox)
{
    ASSERT_EQ(controlLine("trace clear"), "ok");
    read(h.qx, QX_ID, 1, 0, qx_ctrl_info::SIZE);
    // A two-step read: the head, then the whole record.
    dcmd(0x02010000, 4);
    dcmd(0x02010000, qx_pd_list::entryOffset(8));
    std::vector<unsigned char> info(qx_pd_info::SIZE);
    Dcmd d(QX_ID, 0x02020000, info.data(), qx_pd_info::SIZE);
    d.mailboxWord(0, 10).mailbox(11, 0xAB);
    ASSERT_EQ(d.send(h.qx), 0u);
    read(h.it, IT_ID, 1, 11, qx_pci_info::SIZE);
    std::uint32_t status = 0;
    read(h.ir2, 0x02000077, 1, 0, 16, &status);
    h.qx(nullptr);
    const std::vector<std::string> expected = {
        "vorlex 1/0 ctrl=0x00000000 len=2488 status=0x0",
        "vorlex 6/3 ctrl=0x00000000 opcode=0x02010000 len=4 mbox=000000000000000000000000 dir=2 status=0x0",
        "vorlex 6/3 ctrl=0x00000000 opcode=0x02010000 len=200 mbox=000000000000000000000000 dir=2 status=0x0",
        "vorlex 6/3 ctrl=0x00000000 opcode=0x02020000 len=512 mbox=0a00000000000000000000ab dir=2 status=0x0",
        "vorlexit 1/11 ctrl=0x05000000 len=112 status=0x0",
        "vorlexir-2 1/0 ctrl=0x02000077 status=0x3",
        "vorlex 0/0 status=0x3",
    };
    EXPECT_EQ(traceLines(), expected);
}

TEST_F(Control, StatesAreTakenByNameOrNumber)
{
    struct Case {
        const char* line;
        std::uint32_t opcode;
        std::uint16_t id;
        records::Field field;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"pd 0 14 state=jbod silent", 0x02020000, 14, qx_pd_info::fwState, ctlsim::pd_state::JBOD},
        {"pd 0 14 state=unconfiguredBad silent", 0x02020000, 14, qx_pd_info::fwState,
         ctlsim::pd_state::UNCONFIGURED_BAD},
        {"pd 0 14 state=0 silent", 0x02020000, 14, qx_pd_info::fwState, ctlsim::pd_state::UNCONFIGURED_GOOD},
        {"ld 0 1 state=partiallyDegraded silent", 0x03020000, 1, qx_ld_config::state,
         ctlsim::ld_state::PARTIALLY_DEGRADED},
        {"ld 0 1 state=3", 0x03020000, 1, qx_ld_config::state, ctlsim::ld_state::OPTIMAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controlLine(c.line), "ok") << c.line;
        EXPECT_EQ(at(dcmd(c.opcode, 512, c.id), c.field), c.expected) << c.line;
    }
}

TEST_F(Control, PatchSetsAnyRecordFieldByNameWithoutAnEvent)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    struct Case {
        const char* line;
        std::uint32_t opcode;
        std::uint16_t word0;
        std::uint32_t length;
        records::Field field;
        std::uint64_t expected;
    };
    const auto entry0 = [](const records::Field& f) { return qx_encl_list::entries.at(0, f); };
    const Case cases[] = {
        {"patch 0 ctrl _QX_CTRL_INFO maxLdsPerArray=0xF0", 0x01010000, 0, qx_ctrl_info::SIZE,
         qx_ctrl_info::maxLdsPerArray, 0xF0},
        {"patch 0 ctrl _QX_CTRL_INFO ctrlInfoExtSupported=1", 0x01010000, 0, qx_ctrl_info::SIZE,
         qx_ctrl_info::ctrlInfoExtSupported, 1},
        {"patch 0 pd 10 _QX_PD_INFO mediaErrorCount=7 temperature=55", 0x02020000, 10, qx_pd_info::SIZE,
         qx_pd_info::temperature, 55},
        {"patch 0 pd 10 _QX_PD_PROGRESS active=0x02", 0x02060000, 10, qx_pd_progress::SIZE, qx_pd_progress::active, 2},
        {"patch 0 pd 10 _QX_PD_SMART temperatureError=70", 0x02020100, 10, qx_pd_smart::SIZE,
         qx_pd_smart::temperatureError, 70},
        {"patch 0 ld 1 _QX_LD_CONFIG stripeSize=9", 0x03020000, 1, qx_ld_info::SIZE, qx_ld_config::stripeSize, 9},
        {"patch 0 ld 1 _QX_LD_INFO size=12345", 0x03020000, 1, qx_ld_info::SIZE, qx_ld_info::blocks, 12345},
        {"patch 0 encl 252 _QX_ENCL_LIST slotCount=24", 0x09010000, 0, qx_encl_list::SIZE,
         entry0(qx_encl_list::entry::slotCount), 24},
        // The same enclosure's record of the extended list (selector 1).
        {"patch 0 encl 252 _QX_ENCL_INFO_EXT enclosureIsfaulty=1", 0x09010000, 1, 512,
         records::Field{qx_encl_info_ext::LIST_HEADER + qx_encl_info_ext::isFaulty.offset, 1, 0, 0, "fault"}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controlLine(c.line), "ok") << c.line;
        EXPECT_EQ(at(dcmd(c.opcode, c.length, c.word0), c.field), c.expected) << c.line;
    }
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 10), qx_pd_info::mediaErrorCount), 7u);
    EXPECT_TRUE(EventSink::get().take().empty());

    // A text field; the logical drive's configuration shows in the configuration record too.
    EXPECT_EQ(controlLine("patch 0 pd 10 _QX_PD_INFO serialNumber=NEW_SERIAL"), "ok");
    EXPECT_EQ(textAt(dcmd(0x02020000, qx_pd_info::SIZE, 10), qx_pd_info::serialNumber), "NEW SERIAL");
    const auto config = dcmd(0x04010000, 2048);
    ConfigDataView view(config.data(), config.size());
    ASSERT_EQ(view.ldCount(), 2u);
    EXPECT_EQ(get(view.ld(1), qx_ld_config::stripeSize), 9u);
    EXPECT_EQ(get(view.ld(0), qx_ld_config::stripeSize), 7u);

    // The model goes on under the patch; clear gives the model's values back.
    EXPECT_EQ(controlLine("pd 0 10 state=offline silent"), "ok");
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 10), qx_pd_info::fwState), ctlsim::pd_state::OFFLINE);
    EXPECT_EQ(controlLine("patch 0 pd 10 clear"), "ok");
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 10), qx_pd_info::temperature), 41u);
}

TEST_F(Control, BadControlLinesAnswerAnErrorAndChangeNothing)
{
    ASSERT_EQ(controlLine("patch 0 pd 10 _QX_PD_INFO temperature=40"), "ok");
    const std::string before = controlLine("dump");
    const char* lines[] = {
        "patch 9 ctrl _QX_CTRL_INFO maxLdsPerArray=1",                   // unknown controller
        "patch 0 pd 99 _QX_PD_INFO temperature=1",                       // unknown drive
        "patch 0 ld 9 _QX_LD_INFO size=1",                               // unknown logical drive
        "patch 0 encl 7 _QX_ENCL_LIST slotCount=1",                      // unknown enclosure
        "patch 0 disk 10 _QX_PD_INFO temperature=1",                     // unknown target
        "patch 0 pd 10 _QX_NO_SUCH temperature=1",                       // unknown record
        "patch 0 pd 10 _QX_CTRL_INFO maxLdsPerArray=1",                  // a controller's record on a drive
        "patch 0 pd 10 _QX_PD_INFO colour=1",                            // unknown field
        "patch 0 pd 10 _QX_PD_INFO temperature=256",                     // does not fit
        "patch 0 pd 10 _QX_PD_INFO temperature=-1",                      // no number
        "patch 0 pd 10 _QX_PD_INFO temperature",                         // no value
        "patch 0 pd 10 _QX_PD_INFO mediaErrorCount=5 colour=1",          // one bad field: none is set
        "patch 0 pd 10 _QX_PD_INFO serialNumber=ABCDEFGHIJKLMNOPQRSTU",  // text too long
        "patch 0 pd x _QX_PD_INFO temperature=1",                        // bad id
        "patch 0 ctrl",                                                  // nothing to set
        "pd 0 10 state=sleeping",                                        // unknown state
        "pd 0 10 state=0x10000",                                         // state out of range
        "ld 0 0 state=broken",                                           // unknown state
        "ld 0 0 state=4",                                                // state out of range
        "pd 0 99 state=online",                                          // unknown drive
        "pd 7 10 state=online",                                          // unknown controller
        "ld 0 9 state=optimal",                                          // unknown logical drive
        "pd 0 10 errors=-2",                                             // no count
        "latency",                                                       // no value
        "latency fast",                                                  // no number
        "latency 20000000",                                              // beyond the bound
        "fail * * 0x02020000 status=0x32 count=x",                       // bad count
        "event 0 1 id=0x10000",                                          // id wider than its place
        "event 9 1",                                                     // unknown controller
    };
    for (const char* line : lines) {
        const std::string answer = controlLine(line);
        EXPECT_EQ(answer.rfind("error ", 0), 0u) << line << " answered " << answer;
        EXPECT_EQ(controlLine("dump"), before) << line << " changed the model";
    }
}

TEST_F(Control, MediumErrorsRaiseOneSenseEventEachAndOnlyGrow)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    ASSERT_EQ(controlLine("pd 0 11 errors=2"), "ok");
    const auto events = EventSink::get().take();
    ASSERT_EQ(codes(events), (std::vector<std::uint32_t>{113, 113}));
    for (const Received& e : events) {
        EXPECT_EQ(eventField(e, qx_evt_detail::firstId), 11u);
        EXPECT_EQ(eventField(e, qx_evt_detail::argType), qx_evt_args_cdb_sense::ARG_TYPE);
        EXPECT_EQ(eventField(e, qx_evt_detail::senseKey), 3u) << "medium error";
        EXPECT_NE(eventField(e, qx_evt_detail::additionalSenseCode), 0x5Du) << "not a failure prediction";
    }
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 11), qx_pd_info::mediaErrorCount), 2u);
    EXPECT_EQ(controlLine("pd 0 11 errors=1").rfind("error ", 0), 0u);
    EXPECT_EQ(controlLine("pd 0 11 errors=0 silent"), "ok");
    EXPECT_TRUE(EventSink::get().take().empty());
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 11), qx_pd_info::mediaErrorCount), 0u);
}

TEST_F(Control, LatencyHoldsEveryEntryCallAtLeastThatLong)
{
    EXPECT_EQ(nlohmann::json::parse(controlLine("dump"))["latencyUs"], 0);
    ASSERT_EQ(controlLine("latency 30000"), "ok");
    const auto start = std::chrono::steady_clock::now();
    dcmd(0x01010000, qx_ctrl_info::SIZE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    ASSERT_EQ(controlLine("latency 0"), "ok");
}

TEST_F(Control, ResetGivesAFreshModelAndKeepsTheRegistrations)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    for (const char* line : {"pd 0 14 remove", "event 0 7", "event 0 8", "fail * 0 0x02020000 status=12",
                             "latency 1000", "gen8 5 remove"})
        ASSERT_EQ(controlLine(line).rfind("ok", 0), 0u) << line;
    EventSink::get().take();
    ASSERT_EQ(controlLine("reset"), "ok");
    const nlohmann::json state = nlohmann::json::parse(controlLine("dump"));
    EXPECT_EQ(state["failures"], 0);
    EXPECT_EQ(state["latencyUs"], 0);
    EXPECT_EQ(state["registrations"], 1);
    EXPECT_EQ(state["controllers"][GEN8]["ids"]["GEN8"], 0);
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 14), qx_pd_info::fwState), ctlsim::pd_state::UNCONFIGURED_GOOD);
    EXPECT_TRUE(traceLines().size() == 1u) << "the trace starts over";
    // The fresh event log starts at its topology's sequence again, and the
    // kept registration still hears it.
    EXPECT_EQ(controlLine("event 0 268"), "ok 101");
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{268}));
    EXPECT_EQ(controlLine("reset now").rfind("error ", 0), 0u);
}

TEST_F(Control, AGen8ControllerNumbersItsEventsOnAcrossAReset)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    const std::string before = controlLine("event 5 14");
    ASSERT_EQ(before.rfind("ok ", 0), 0u) << before;
    ASSERT_EQ(controlLine("reset"), "ok");
    // Its fresh log goes on past the numbers it gave before, as firmware
    // keeps them: a kept registration never hears a number again.
    const unsigned long newest = nlohmann::json::parse(controlLine("dump"))["controllers"][GEN8]["newestSequence"];
    EXPECT_GE(newest, std::stoul(before.substr(3)));
    EXPECT_EQ(controlLine("event 5 14"), "ok " + std::to_string(newest + 1));
}

TEST_F(Control, TopologyErrorsAreReportedAndLeaveNoControllers)
{
    const std::string bad = h.dir + "/bad.json";
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"{", "topology:"},
        {R"({"controllers":[{"kind":"XX"}]})", "unknown controller kind"},
        {R"({"controllers":[{"kind":"QX","drives":[{"deviceId":1},{"deviceId":1}]}]})", "duplicate drive id"},
        {R"({"controllers":[{"kind":"QX","arrays":[{"ref":0,"drives":[4]}]}]})", "unknown drive"},
        {R"({"controllers":[{"kind":"IT","drives":[{"deviceId":1}],"arrays":[{"ref":0,"drives":[1]}]}]})",
         "only QX, SWR, GEN8 and IR3"},
        {R"({"controllers":[{"kind":"QX","drives":[{"deviceId":1},{"deviceId":2}],
             "arrays":[{"ref":0,"drives":[1,2]}],"virtualDrives":[{"targetId":0,"raid":17,"arrays":[0]}]}]})",
         "RAID 1E"},
        {R"({"controllers":[{"kind":"IR3","drives":[{"deviceId":1},{"deviceId":2},{"deviceId":3}],
             "arrays":[{"ref":0,"drives":[1,2,3]}],"virtualDrives":[{"targetId":0,"raid":5,"arrays":[0]}]}]})",
         "IR3 holds RAID 0, 1 and 1E only"},
        {R"({"controllers":[{"kind":"QX","phys":8,"disabledPhys":[8]}]})", "disabled phy"},
        {R"({"controllers":[{"kind":"SWR","product":"TEST"}]})", "software-RAID product"},
        {R"({"controllers":[{"kind":"QX"},{"kind":"QX","libId":0}]})", "share a library id"},
        {R"({"controllers":[{"kind":"QX","drives":[{"deviceId":1},{"deviceId":2}],
             "arrays":[{"ref":0,"drives":[1]},{"ref":1,"drives":[2]}],
             "virtualDrives":[{"targetId":0,"raid":0,"arrays":[0,1],"epd":true}]}]})",
         "enhanced drive"},
    };
    for (const Case& c : cases) {
        std::ofstream(bad) << c.text;
        const std::string error = h.sim().reload(bad);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave " << error;
        unsigned char reply[vx_init_reply::SIZE] = {};
        Packet p(0, 0);
        p.data(reply, sizeof reply);
        EXPECT_NE(h.qx(p.bytes), 0u);
        EXPECT_EQ(get(reply, vx_init_reply::count), 0u);
    }
}

}  // namespace
}  // namespace simtest
