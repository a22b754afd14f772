// Writes change the model and raise the events a controller raises, on the
// simulator's own thread, which may call back into the library.

#include <algorithm>
#include <fstream>
#include <functional>

#include "SimHarness.h"

namespace simtest {
namespace {

using namespace records;

using Writes = SimTest;

// The caller passes the sequence number instead of having it looked up here, so that a test can
// also send a stale one. Mailbox word 0 takes the drive, word 1 the sequence number and word 2 the
// wanted state.
std::uint32_t setState(Harness& h, std::uint16_t deviceId, std::uint16_t sequence, std::uint16_t state)
{
    Dcmd d(QX_ID, 0x02030100, nullptr, 0, 0);
    d.mailboxWord(0, deviceId).mailboxWord(1, sequence).mailboxWord(2, state);
    return d.send(h.qx);
}

// Reads the drive's present sequence number from its information record. Call it right before a
// write, since the firmware refuses a write whose number does not match the drive's.
std::uint16_t sequenceOf(SimTest& t, std::uint16_t deviceId)
{
    std::uint32_t status = 0;
    return std::uint16_t(at(t.dcmd(0x02020000, qx_pd_info::SIZE, deviceId, &status), qx_pd_info::sequenceNumber));
}

TEST_F(Writes, StateChangeRaisesEventsOnTheSimulatorsThreadWhichMayCallBackIn)
{
    // Registration comes before the write because the sink is to hold exactly the events of that
    // write; tests that prepare a state first register after the preparation instead.
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    ASSERT_EQ(setState(h, 11, sequenceOf(*this, 11), ctlsim::pd_state::OFFLINE), 0u);

    const auto events = EventSink::get().take();
    // The drive, then both logical drives of its array.
    ASSERT_EQ(codes(events), (std::vector<std::uint32_t>{114, 81, 81}));
    for (const Received& e : events) {
        // A callback run on the calling thread would fail here. The re-entry status is that of the
        // library call made from inside the callback, so 0 shows that the library holds nothing at
        // that moment that blocks or refuses a nested call.
        EXPECT_NE(e.thread, std::this_thread::get_id());
        EXPECT_EQ(e.reentryStatus, 0u) << "the callback could not call the library";
        EXPECT_EQ(get(e.record.data(), vx_event_detail::controllerId), QX_ID);
    }
    EXPECT_EQ(eventField(events[0], qx_evt_detail::firstId), 11u);
    // In a state change the progressWord field carries the state before the change, and newState
    // the one after it. The rebuild test below reads the same field as a progress value, so its
    // meaning depends on the event code.
    EXPECT_EQ(eventField(events[0], qx_evt_detail::progressWord), ctlsim::pd_state::ONLINE);
    EXPECT_EQ(eventField(events[0], qx_evt_detail::newState), ctlsim::pd_state::OFFLINE);
    EXPECT_EQ(eventField(events[0], qx_evt_detail::sequenceNumber), 101u);
    EXPECT_EQ(eventField(events[1], qx_evt_detail::firstId), 0u);  // logical drive 0 degraded
    EXPECT_EQ(eventField(events[1], qx_evt_detail::newState), ctlsim::ld_state::DEGRADED);

    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 11), qx_pd_info::fwState), ctlsim::pd_state::OFFLINE);
    EXPECT_EQ(at(dcmd(0x03020000, qx_ld_info::SIZE, 0), qx_ld_config::state), ctlsim::ld_state::DEGRADED);
    // The three events are numbered without gaps: the first is 101, as checked above, so the
    // newest is 103.
    EXPECT_EQ(at(read(h.qx, QX_ID, 7, 0, qx_evt_seq_info::SIZE), qx_evt_seq_info::newest), 103u);
}

// Three refusals with three different statuses: a sequence number one too high, a free drive asked
// to go online, and a device id that does not exist. The empty sink and the unchanged sequence
// number together show that none of them touched the model.
TEST_F(Writes, RefusedWritesChangeNothingAndRaiseNothing)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    const std::uint16_t seq = sequenceOf(*this, 11);
    EXPECT_EQ(setState(h, 11, std::uint16_t(seq + 1), ctlsim::pd_state::OFFLINE), ctlsim::sim_status::NO_SUCH_DEVICE);
    EXPECT_EQ(setState(h, 14, sequenceOf(*this, 14), ctlsim::pd_state::ONLINE), ctlsim::sim_status::DEVICE_STATE);
    EXPECT_EQ(setState(h, 99, 1, ctlsim::pd_state::OFFLINE), ctlsim::sim_status::INVALID_PARAMETER);
    EXPECT_TRUE(EventSink::get().take().empty());
    EXPECT_EQ(sequenceOf(*this, 11), seq);
}

TEST_F(Writes, RebuildRunsWithTheClockAndBringsTheDriveBack)
{
    // The drive goes offline before the registration, so the events of this preparation stay out
    // of the lists compared below.
    ASSERT_EQ(setState(h, 12, sequenceOf(*this, 12), ctlsim::pd_state::OFFLINE), 0u);
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    // Library form: device id at 8, sequence number at 10.
    Packet start(2, 5, QX_ID);
    start.set(vx_packet::word8, 12).set(vx_packet::word10, sequenceOf(*this, 12));
    ASSERT_EQ(h.qx(start.bytes), 0u);
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{105, 114}));

    ASSERT_EQ(controlLine("tick"), "ok");
    auto events = EventSink::get().take();
    ASSERT_EQ(codes(events), (std::vector<std::uint32_t>{103}));
    // The high half holds elapsed seconds and the low half the share done out of 65536. One tick
    // is 5 seconds and the rebuild takes four ticks, so the first tick gives 5 and 65536 / 4 =
    // 16384.
    EXPECT_EQ(eventField(events[0], qx_evt_detail::progressWord), (5u << 16) | 16384u);
    const auto progress = dcmd(0x02060000, qx_pd_progress::SIZE, 12);
    EXPECT_EQ(at(progress, qx_pd_progress::active), 0x01u);
    EXPECT_EQ(at(progress, qx_pd_progress::rebuild), (5u << 16) | 16384u);
    const auto info = dcmd(0x02020000, qx_pd_info::SIZE, 12);
    // The drive's information record repeats the progress that the progress record gives, so both
    // are checked against the same value.
    EXPECT_EQ(at(info, qx_pd_info::progressActive), 0x01u);
    EXPECT_EQ(at(info, qx_pd_info::progressRebuild), (5u << 16) | 16384u);

    // Paused, the rebuild stands still through ticks.
    Dcmd pause(QX_ID, 0x020E0100, nullptr, 0, 0);
    // Mailbox byte 4 selects the direction: 0 pauses and 1, set further down on the same command,
    // resumes. The command is sent three times with the sequence number read here, which works
    // because pausing leaves that number valid.
    pause.mailboxWord(0, 12).mailboxWord(1, sequenceOf(*this, 12)).mailbox(4, 0);
    ASSERT_EQ(pause.send(h.qx), 0u);
    // A rebuild that is already paused cannot be paused again.
    EXPECT_EQ(pause.send(h.qx), ctlsim::sim_status::DEVICE_STATE);
    ASSERT_EQ(controlLine("tick 2"), "ok");
    EXPECT_EQ(at(dcmd(0x02060000, qx_pd_progress::SIZE, 12), qx_pd_progress::paused), 0x01u);
    EXPECT_EQ(at(dcmd(0x02060000, qx_pd_progress::SIZE, 12), qx_pd_progress::rebuild), (5u << 16) | 16384u);
    pause.mailbox(4, 1);
    ASSERT_EQ(pause.send(h.qx), 0u);
    // This list covers the pause, two ticks and the resume. Two running ticks would have added a
    // progress event 103 apiece, so two events in total show that the clock did not move the
    // rebuild.
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{412, 103}));

    ASSERT_EQ(controlLine("tick 3"), "ok");
    events = EventSink::get().take();
    // One tick ran before the pause and the two paused ones do not count, so the rebuild ends on
    // the third of these. The first two ticks report progress; the last one ends the rebuild, then
    // changes the drive's state and that of both logical drives of its array.
    EXPECT_EQ(codes(events), (std::vector<std::uint32_t>{103, 103, 98, 114, 81, 81}));
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 12), qx_pd_info::fwState), ctlsim::pd_state::ONLINE);
    EXPECT_EQ(at(dcmd(0x02060000, qx_pd_progress::SIZE, 12), qx_pd_progress::active), 0u);
    EXPECT_EQ(at(dcmd(0x03020000, qx_ld_info::SIZE, 1), qx_ld_config::state), ctlsim::ld_state::OPTIMAL);
}

// Spare 13 rebuilds failed member 11, and the rebuild ends before its
// end, by each way it can: the spare stays in array 0 offline, its record
// says its rebuild did not finish, and the firmware takes it back online by
// no request, only by a rebuild that completes.
TEST_F(Writes, AMemberWhoseRebuildDidNotFinishGoesBackOnlineOnlyByARebuild)
{
    const std::uint16_t SPARE = 13;
    // The sequence number is read anew on every call, because the drive's state changes between
    // the stop and the restart.
    const auto driveCommand = [&](std::uint32_t opcode) {
        Dcmd d(QX_ID, opcode, nullptr, 0, 0);
        d.mailboxWord(0, SPARE).mailboxWord(1, sequenceOf(*this, SPARE));
        return d.send(h.qx);
    };
    const struct {
        const char* how;
        // An ASSERT returns from the function it stands in, which must return void. Inside these
        // lambdas it leaves just the lambda, so the loop wraps the call in ASSERT_NO_FATAL_FAILURE
        // to notice the failure and end the test.
        std::function<void()> stop;
    } ways[] = {
        {"its OFFLINE", [&] { ASSERT_EQ(setState(h, SPARE, sequenceOf(*this, SPARE), ctlsim::pd_state::OFFLINE), 0u); }},
        {"a rebuild stop", [&] { ASSERT_EQ(driveCommand(0x02040200), 0u); }},
        {"a pull and re-insert",
         [&] {
             ASSERT_EQ(controlLine("pd 0 13 remove"), "ok");
             ASSERT_EQ(controlLine("pd 0 13 insert"), "ok");
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Loading the topology again undoes the previous pass, in which drive 13 ended as an
        // online member of the array. Without it the next pass would have no spare to start from.
        ASSERT_EQ(h.sim().reload(), "");
        ASSERT_EQ(controlLine("pd 0 11 fail"), "ok");
        // The failure alone is not enough for the check below: the state is read after one tick,
        // when the spare is rebuilding but, with four ticks needed, far from done.
        ASSERT_EQ(controlLine("tick"), "ok");
        ASSERT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, SPARE), qx_pd_info::fwState), ctlsim::pd_state::REBUILD);
        ASSERT_NO_FATAL_FAILURE(way.stop());
        const auto stopped = dcmd(0x02020000, qx_pd_info::SIZE, SPARE);
        EXPECT_EQ(at(stopped, qx_pd_info::fwState), ctlsim::pd_state::OFFLINE);
        EXPECT_EQ(at(stopped, qx_pd_info::rebuildUnfinished), 1u);
        // The allowed operations are read as one word, so each operation is tested through a mask
        // built from its lowest bit. Going online must be absent and a rebuild offered, which
        // matches the refusal and the restart that follow.
        EXPECT_EQ(at(stopped, qx_pd_info::allowedOps) & (1u << qx_pd_allowed_ops::makeOnline.bitLow), 0u);
        EXPECT_NE(at(stopped, qx_pd_info::allowedOps) & (1u << qx_pd_allowed_ops::startRebuild.bitLow), 0u);
        EXPECT_EQ(setState(h, SPARE, sequenceOf(*this, SPARE), ctlsim::pd_state::ONLINE),
                  ctlsim::sim_status::DEVICE_STATE);
        EXPECT_EQ(at(dcmd(0x03020000, qx_ld_info::SIZE, 0), qx_ld_config::state), ctlsim::ld_state::DEGRADED);

        ASSERT_EQ(driveCommand(0x02040100), 0u);
        // A full four ticks are given, since the restarted rebuild begins anew and does not
        // continue from the tick done before the stop. Only its completion clears the unfinished
        // mark and makes logical drive 0 optimal again.
        ASSERT_EQ(controlLine("tick 4"), "ok");
        const auto rebuilt = dcmd(0x02020000, qx_pd_info::SIZE, SPARE);
        EXPECT_EQ(at(rebuilt, qx_pd_info::fwState), ctlsim::pd_state::ONLINE);
        EXPECT_EQ(at(rebuilt, qx_pd_info::rebuildUnfinished), 0u);
        EXPECT_EQ(at(dcmd(0x03020000, qx_ld_info::SIZE, 0), qx_ld_config::state), ctlsim::ld_state::OPTIMAL);
    }
}

TEST_F(Writes, ConsistencyCheckShowsInTheLogicalDriveRecords)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    Dcmd cc(QX_ID, 0x03050100, nullptr, 0, 0);
    // Byte 0 of the mailbox names the logical drive and word 1, which is bytes 2 and 3, its
    // sequence number, so the two settings do not overlap.
    cc.mailbox(0, 1).mailboxWord(1, 1);
    ASSERT_EQ(cc.send(h.qx), 0u);
    ASSERT_EQ(controlLine("tick"), "ok");
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{66, 65}));
    const auto progress = dcmd(0x03080000, qx_ld_progress::SIZE, 1);
    EXPECT_EQ(at(progress, qx_ld_progress::active), 0x01u);
    // The mask drops the elapsed seconds in the high half and leaves the share done: 16384 of
    // 65536 after one tick.
    EXPECT_EQ(at(progress, qx_ld_progress::cc) & 0xFFFF, 16384u);
    EXPECT_EQ(at(dcmd(0x03020000, qx_ld_info::SIZE, 1), qx_ld_info::progressActive), 0x01u);

    Dcmd stop(QX_ID, 0x03050200, nullptr, 0, 0);
    stop.mailbox(0, 1).mailboxWord(1, 1);
    ASSERT_EQ(stop.send(h.qx), 0u);
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{58}));
    // The first stop ended the check, so the same command now finds nothing running and is
    // refused.
    EXPECT_EQ(stop.send(h.qx), ctlsim::sim_status::DEVICE_STATE);
}

// A finished initialisation is the drive's last one, in the records the
// drive is described from; a full one leaves it consistent, a fast one not.
TEST_F(Writes, AFinishedInitialisationIsRecordedWithItsKind)
{
    // A lambda, so that every expectation reads a fresh record and not a copy taken before the
    // last command or tick.
    const auto info = [&] { return dcmd(0x03020000, qx_ld_info::SIZE, 1); };
    EXPECT_EQ(at(info(), qx_ld_config::lastInitialization), 0u);
    EXPECT_EQ(at(info(), qx_ld_config::consistent), 0u);
    const struct {
        std::uint8_t type;  // mailbox byte 4
        std::uint64_t last, consistent;
    } runs[] = {{1, 2, 1}, {0, 1, 0}};
    for (const auto& run : runs) {
        Dcmd init(QX_ID, 0x03060100, nullptr, 0, 0);
        init.mailbox(0, 1).mailboxWord(1, 1).mailbox(4, run.type);
        ASSERT_EQ(init.send(h.qx), 0u);
        // An initialisation takes four ticks: after three it still shows as active, and the single
        // tick below finishes it.
        ASSERT_EQ(controlLine("tick 3"), "ok");
        // Still running: the last one is what it was.
        EXPECT_NE(at(info(), qx_ld_info::progressActive), 0u);
        ASSERT_EQ(controlLine("tick"), "ok");
        EXPECT_EQ(at(info(), qx_ld_info::progressActive), 0u);
        EXPECT_EQ(at(info(), qx_ld_config::lastInitialization), run.last) << int(run.type);
        EXPECT_EQ(at(info(), qx_ld_config::consistent), run.consistent) << int(run.type);
    }
    // A stopped one records nothing.
    Dcmd init(QX_ID, 0x03060100, nullptr, 0, 0);
    init.mailbox(0, 1).mailboxWord(1, 1).mailbox(4, 1);
    ASSERT_EQ(init.send(h.qx), 0u);
    Dcmd stop(QX_ID, 0x03060200, nullptr, 0, 0);
    stop.mailbox(0, 1).mailboxWord(1, 1);
    ASSERT_EQ(stop.send(h.qx), 0u);
    // Four ticks would have completed the run had the stop not ended it. It was a full one and
    // would have recorded 2, so the 1 left by the fast run shows that nothing was written.
    ASSERT_EQ(controlLine("tick 4"), "ok");
    EXPECT_EQ(at(info(), qx_ld_config::lastInitialization), 1u);
}

// The array goes away with its last logical drive, not with its first: both deletions are reported
// before the three member drives change state.
TEST_F(Writes, DeletingTheLastLogicalDriveOfAnArrayFreesItsDrives)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    for (std::uint8_t tid : {0, 1}) {
        Packet del(3, 3, QX_ID);
        // In this packet the sequence number goes at 8 and the target id in the single byte at 10,
        // unlike the drive packets, which put the device id at 8 and the sequence number at 10.
        del.set(vx_packet::word8, 1).set(vx_packet::byte10, tid);
        ASSERT_EQ(h.qx(del.bytes), 0u);
    }
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{139, 139, 114, 114, 114}));
    EXPECT_EQ(at(dcmd(0x03010000, qx_ld_list::SIZE), qx_ld_list::count), 0u);
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 10), qx_pd_info::fwState), ctlsim::pd_state::UNCONFIGURED_GOOD);
    // Four bytes are enough to read the total size. The field reports the size of the whole
    // configuration, not the shorter length asked for.
    EXPECT_EQ(at(dcmd(0x04010000, 4), qx_config_data::totalSize), qx_config_data::HEADER_SIZE + 40u);
}

// One array of drives 14 and 15 under reference 3 with one mirror extent.
std::vector<unsigned char> mirrorOnDrives14And15(std::uint64_t start, std::uint64_t blocks)
{
    // The record is one contiguous block: header, array record, logical drive record. It starts
    // zeroed, so whatever is not set below, such as the name, is sent as zero.
    std::vector<unsigned char> config(qx_config_data::HEADER_SIZE + qx_array::SIZE + qx_ld_config::SIZE, 0);
    unsigned char* c = config.data();
    put(c, qx_config_data::totalSize, config.size());
    put(c, qx_config_data::arrayCount, 1);
    put(c, qx_config_data::arraySize, qx_array::SIZE);
    put(c, qx_config_data::ldCount, 1);
    put(c, qx_config_data::ldSize, qx_ld_config::SIZE);
    unsigned char* a = c + qx_config_data::ARRAYS_OFFSET;
    put(a, qx_array::driveCount, 2);
    put(a, qx_array::arrayRef, 3);
    put(a + qx_array::drives.entry(0), qx_array::drive::deviceId, 14);
    put(a + qx_array::drives.entry(1), qx_array::drive::deviceId, 15);
    unsigned char* ld = a + qx_array::SIZE;
    // 0xFF asks the firmware to choose the lowest free target id; any other value is taken as a
    // request for exactly that id.
    put(ld, qx_ld_config::targetId, 0xFF);
    put(ld, qx_ld_config::primaryRaidLevel, 1);
    put(ld, qx_ld_config::spanDepth, 1);
    put(ld, qx_ld_config::numDrives, 2);
    put(ld, qx_ld_config::spans.at(0, qx_ld_config::span::startBlock), start);
    put(ld, qx_ld_config::spans.at(0, qx_ld_config::span::numBlocks), blocks);
    // The extent finds its array by this reference, so it must equal the arrayRef of the array
    // record above; a test that changes one has to change both.
    put(ld, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef), 3);
    return config;
}

TEST_F(Writes, AddedConfigurationBecomesArraysAndLogicalDrives)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    std::vector<unsigned char> config = mirrorOnDrives14And15(0, 5000);
    // Both pointers lead into the vector's storage, as does the command built below. The edits
    // further down therefore reach the next send of that same command, and the vector must not be
    // resized in between.
    unsigned char* a = config.data() + qx_config_data::ARRAYS_OFFSET;
    unsigned char* ld = a + qx_array::SIZE;
    // Six characters are copied without a terminator; the zeroed record supplies it.
    std::memcpy(ld + qx_ld_config::name.offset, "mirror", 6);

    Dcmd add(QX_ID, 0x04020000, config.data(), std::uint32_t(config.size()), 1);
    ASSERT_EQ(add.send(h.qx), 0u);
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{114, 114, 138}));
    const auto list = dcmd(0x03010000, qx_ld_list::SIZE);
    ASSERT_EQ(at(list, qx_ld_list::count), 3u);
    const auto info = dcmd(0x03020000, qx_ld_info::SIZE, 2);  // the first free target id
    EXPECT_EQ(textAt(info, qx_ld_config::name), "mirror");
    EXPECT_EQ(at(info, qx_ld_info::blocks), 5000u);
    // A second drive on the same array, behind the first: a target id in
    // use is refused, not renumbered; none given takes the next free one.
    put(ld, qx_ld_config::spans.at(0, qx_ld_config::span::startBlock), 5000);
    // Id 0 comes from the topology and id 2 was given out just above. The extent was moved to
    // block 5000, clear of the first one, so the id is the sole ground for the refusal.
    for (std::uint8_t taken : {0, 2}) {
        put(ld, qx_ld_config::targetId, taken);
        EXPECT_EQ(add.send(h.qx), ctlsim::sim_status::INVALID_CONFIGURATION) << int(taken);
    }
    EXPECT_EQ(at(dcmd(0x03010000, qx_ld_list::SIZE), qx_ld_list::count), 3u);
    put(ld, qx_ld_config::targetId, 0xFF);
    ASSERT_EQ(add.send(h.qx), 0u);
    EXPECT_EQ(at(dcmd(0x03010000, qx_ld_list::SIZE), qx_ld_list::count), 4u);
    EXPECT_EQ(textAt(dcmd(0x03020000, qx_ld_info::SIZE, 3), qx_ld_config::name), "mirror");
    EventSink::get().take();
    // The same drives cannot go into a second array.
    put(a, qx_array::arrayRef, 4);
    // The span follows the array to reference 4, so that the refusal comes from drives 14 and 15
    // already belonging to array 3 and not from a span that names an unknown array.
    put(ld, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef), 4);
    EXPECT_EQ(add.send(h.qx), ctlsim::sim_status::INVALID_CONFIGURATION);
}

// One new array of drives 14 and 15 under reference 3 holding `count`
// mirror extents of 1000 blocks each, one after the other.
std::vector<unsigned char> extentsOnDrives14And15(unsigned count)
{
    std::vector<unsigned char> config(qx_config_data::HEADER_SIZE + qx_array::SIZE + count * qx_ld_config::SIZE, 0);
    // The header and array record are taken from a one-extent record, so the total size and the
    // logical drive count copied with them are wrong for other counts and are set again right
    // after.
    std::memcpy(config.data(), mirrorOnDrives14And15(0, 1000).data(), qx_config_data::HEADER_SIZE + qx_array::SIZE);
    put(config.data(), qx_config_data::totalSize, config.size());
    put(config.data(), qx_config_data::ldCount, count);
    for (unsigned i = 0; i < count; ++i) {
        unsigned char* ld = config.data() + qx_config_data::ARRAYS_OFFSET + qx_array::SIZE + i * qx_ld_config::SIZE;
        std::memcpy(ld, mirrorOnDrives14And15(0, 1000).data() + qx_config_data::ARRAYS_OFFSET + qx_array::SIZE,
                    qx_ld_config::SIZE);
        // Extent i covers blocks i * 1000 to i * 1000 + 999: the third one, i = 2, starts at 2000,
        // where the second ended. Without the shift all extents would overlap at block 0.
        put(ld, qx_ld_config::spans.at(0, qx_ld_config::span::startBlock), i * 1000);
    }
    return config;
}

// The firmware holds to the limits its information reports: a write past
// one is refused by the word it has for that limit, and builds nothing.
TEST_F(Writes, AConfigurationPastTheControllersLimitsIsRefusedByTheLimitsOwnStatus)
{
    const auto logicalDrives = [&] { return at(dcmd(0x03010000, qx_ld_list::SIZE), qx_ld_list::count); };
    // The limit is checked first because the cases are built around it. Two logical drives exist,
    // so 15 more make 17 and are refused, while 14 make exactly 16. The existing ones on the other
    // array count too, since the new array alone would hold just 15.
    ASSERT_EQ(at(dcmd(0x01010000, qx_ctrl_info::SIZE), qx_ctrl_info::maxLdsPerArray), 16u);
    ASSERT_EQ(logicalDrives(), 2u);
    // Takes its argument by value and changes just the declared drive count; the record does not
    // grow. The refusal thus rests on the count the header of the array claims.
    const auto wider = [](std::vector<unsigned char> c) {
        put(c.data() + qx_config_data::ARRAYS_OFFSET, qx_array::driveCount, 33);
        return c;
    };
    const auto deeper = [](std::vector<unsigned char> c) {
        put(c.data() + qx_config_data::ARRAYS_OFFSET + qx_array::SIZE, qx_ld_config::spanDepth, 9);
        return c;
    };
    const struct {
        const char* name;
        std::vector<unsigned char> record;
        std::uint32_t status;
    } cases[] = {
        {"a seventeenth logical drive", extentsOnDrives14And15(15), ctlsim::sim_status::NO_ROOM_FOR_LDS},
        {"an array of 33 drives", wider(extentsOnDrives14And15(1)), ctlsim::sim_status::ARRAY_TOO_WIDE},
        {"a logical drive of nine spans", deeper(extentsOnDrives14And15(1)), ctlsim::sim_status::TOO_MANY_SPANS},
        {"the sixteenth", extentsOnDrives14And15(14), 0},
    };
    // The accepted case must stay last: it raises the number of logical drives to 16, and the
    // refused ones before it expect to find 2.
    for (const auto& c : cases) {
        // The table is const and the command needs a writable buffer, so each case is sent from a
        // copy.
        std::vector<unsigned char> record = c.record;
        Dcmd add(QX_ID, 0x04020000, record.data(), std::uint32_t(record.size()), 1);
        EXPECT_EQ(add.send(h.qx), c.status) << c.name;
        EXPECT_EQ(logicalDrives(), c.status == 0 ? 16u : 2u) << c.name;
    }
}

TEST_F(Writes, AnAddedExtentStaysInsideItsArrayAndClearOfTheDrivesThere)
{
    // The array is a mirror of two drives, so its room is that of one drive. More than 10000
    // blocks are required so that the fixed numbers below, which reach up to block 6000, lie
    // inside it.
    const std::uint64_t room = at(dcmd(0x02020000, qx_pd_info::SIZE, 14), qx_pd_info::coercedBlocks);
    ASSERT_GT(room, 10000u);
    const auto add = [&](std::uint64_t start, std::uint64_t blocks) {
        std::vector<unsigned char> config = mirrorOnDrives14And15(start, blocks);
        Dcmd dcmd(QX_ID, 0x04020000, config.data(), std::uint32_t(config.size()), 1);
        return dcmd.send(h.qx);
    };
    // On a new array: no blocks, or more than its drives hold.
    EXPECT_EQ(add(0, 0), ctlsim::sim_status::INVALID_PARAMETER);
    EXPECT_EQ(add(0, room + 1), ctlsim::sim_status::INVALID_PARAMETER);
    // From here on array 3 exists with blocks 0 to 4999 in use; the cases below depend on that.
    ASSERT_EQ(add(0, 5000), 0u);
    // On the array now configured: past its end, wrapped past 64 bits, or
    // across the drive already there.
    const struct {
        std::uint64_t start, blocks;
        std::uint32_t status;
    } cases[] = {
        {room - 100, 200, ctlsim::sim_status::INVALID_PARAMETER},
        {1ULL << 63, 1ULL << 63, ctlsim::sim_status::INVALID_PARAMETER},
        {4000, 2000, ctlsim::sim_status::INVALID_CONFIGURATION},
        {0, 100, ctlsim::sim_status::INVALID_CONFIGURATION},
        {5000, room - 5000, 0},
    };
    // An extent from room - 100 with 200 blocks ends 100 past the array. Twice 2^63 adds up to
    // 2^64, which wraps to 0, so an end computed as a plain sum would look valid. Blocks 4000 to
    // 5999 cross the drive there, and 0 to 99 lie within it. The last case fills the rest exactly,
    // ends at room and is accepted; being the one that changes the array, it comes last.
    for (const auto& c : cases) EXPECT_EQ(add(c.start, c.blocks), c.status) << c.start << "+" << c.blocks;
}

TEST_F(Writes, ClearingTheConfigurationAndImportingTheForeignOne)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    Packet clear(4, 2, QX_ID);
    // Clearing removes the controller's own configuration and leaves the foreign one in place,
    // which is why the import further down still finds something to take.
    ASSERT_EQ(h.qx(clear.bytes), 0u);
    auto events = codes(EventSink::get().take());
    // back() on an empty vector is undefined, so the test stops here if no event came.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), 4u);
    EXPECT_EQ(std::count(events.begin(), events.end(), 114u), 4);  // three members and the spare

    Dcmd import(QX_ID, 0x04060400, nullptr, 0, 0);
    import.mailbox(0, 0);
    ASSERT_EQ(import.send(h.qx), 0u);
    events = codes(EventSink::get().take());
    EXPECT_EQ(events.back(), 219u);
    EXPECT_EQ(at(dcmd(0x04060100, qx_foreign_scan::SIZE), qx_foreign_scan::count), 0u);
    // The imported drive (7 on its old controller) takes the lowest target id free here.
    EXPECT_EQ(at(dcmd(0x03010000, qx_ld_list::SIZE), qx_ld_list::entries.at(0, qx_ld_list::entry::targetId)), 0u);
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 16), qx_pd_info::ddfForeign), 0u);
}

TEST_F(Writes, ControllerClockIsSetAndRunsOnWithTheSimulatedClock)
{
    // The record holds the calendar year.
    unsigned char stamp[qx_time_stamp::SIZE] = {};
    // Minute and second stay zero from the initialiser, which lets the two ticks appear as exactly
    // 10 seconds later on.
    put(stamp, qx_time_stamp::year, 2030);
    put(stamp, qx_time_stamp::month, 6);
    put(stamp, qx_time_stamp::day, 15);
    put(stamp, qx_time_stamp::hour, 12);
    Dcmd set(QX_ID, 0x01080102, stamp, sizeof stamp, 1);
    ASSERT_EQ(set.send(h.qx), 0u);
    ASSERT_EQ(controlLine("tick 2"), "ok");  // 2 x 5 seconds
    const auto now = dcmd(0x01080101, qx_time_stamp::SIZE);
    EXPECT_EQ(at(now, qx_time_stamp::year), 2030u);
    EXPECT_EQ(at(now, qx_time_stamp::month), 6u);
    EXPECT_EQ(at(now, qx_time_stamp::day), 15u);
    EXPECT_EQ(at(now, qx_time_stamp::hour), 12u);
    EXPECT_EQ(at(now, qx_time_stamp::second), 10u);

    // The command still points at the same stamp, so changing the month here is enough to send an
    // invalid date with it.
    put(stamp, qx_time_stamp::month, 13);
    EXPECT_EQ(set.send(h.qx), ctlsim::sim_status::INVALID_PARAMETER);
}

TEST_F(Writes, AlarmAndHotSpareWrites)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    ASSERT_EQ(h.qx(Packet(1, 9, QX_ID).bytes), 0u);  // disable
    EXPECT_EQ(at(dcmd(0x01030100, 1), u8(0, "state")), 0u);
    EXPECT_EQ(at(dcmd(0x01010000, qx_ctrl_info::SIZE), qx_ctrl_info::alarmEnable), 0u);

    Packet spare(2, 10, QX_ID);
    spare.set(vx_packet::word8, 14).set(vx_packet::word10, sequenceOf(*this, 14));
    ASSERT_EQ(h.qx(spare.bytes), 0u);
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 14), qx_pd_info::ddfGlobalSpare), 1u);
    Dcmd remove(QX_ID, 0x04050000, nullptr, 0, 0);
    remove.mailboxWord(0, 13).mailboxWord(1, sequenceOf(*this, 13));
    ASSERT_EQ(remove.send(h.qx), 0u);
    // Drive 13 is the spare the topology starts with; taken out of that role it becomes a free
    // drive, not an offline one.
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 13), qx_pd_info::fwState), ctlsim::pd_state::UNCONFIGURED_GOOD);
    // Each spare change raises the drive's state change and then its own event.
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{7, 114, 135, 114, 136}));
}

TEST_F(Writes, PatrolReadRaisesItsEventsFromStartToEnd)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    ASSERT_EQ(Dcmd(QX_ID, 0x01070400, nullptr, 0, 0).send(h.qx), 0u);
    std::vector<std::uint32_t> started = codes(EventSink::get().take());
    // The lines below read the first event and then step past it, so at least the controller's
    // start and one drive are required.
    ASSERT_GE(started.size(), 2u);
    EXPECT_EQ(started[0], 39u) << "the controller's start, then one per drive scanned";
    EXPECT_TRUE(std::all_of(started.begin() + 1, started.end(), [](std::uint32_t c) { return c == 94; }));
    EXPECT_EQ(at(dcmd(0x01070100, qx_pr_status::SIZE), qx_pr_status::state), 2u);
    EXPECT_EQ(Dcmd(QX_ID, 0x01070400, nullptr, 0, 0).send(h.qx), ctlsim::sim_status::OPERATION_RUNNING);

    // The loop is bounded, so a patrol read that does not end makes the test fail at the events
    // below and not hang. The state reads 0 once it is over.
    for (int i = 0; i < 100 && at(dcmd(0x01070100, qx_pr_status::SIZE), qx_pr_status::state) != 0; ++i)
        ASSERT_EQ(controlLine("tick"), "ok");
    const std::vector<std::uint32_t> ended = codes(EventSink::get().take());
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended.back(), 36u);
    // The start raised one event for the controller and one for each drive, so one less than its
    // size is the number of drives, and as many must be reported by the end.
    EXPECT_EQ(std::count(ended.begin(), ended.end(), 445u), std::ptrdiff_t(started.size() - 1));

    unsigned char props[qx_pr_props::SIZE] = {};
    put(props, qx_pr_props::mode, 1);
    put(props, qx_pr_props::interval, 3600);
    ASSERT_EQ(Dcmd(QX_ID, 0x01070300, props, sizeof props, 1).send(h.qx), 0u);
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{304}));
    EXPECT_EQ(at(dcmd(0x01070200, qx_pr_props::SIZE), qx_pr_props::interval), 3600u);
}

// A controller whose enclosure holds two NVMe devices that failed to start:
// one it can bring back (slot 3), one it cannot (slot 4).
std::uint32_t recoverNvme(Harness& h, std::uint16_t slot, std::uint8_t action)
{
    // The request has the layout of one entry of the failed device list, so that entry's field
    // offsets serve to fill it. The enclosure is fixed at 252, the one the topology below defines.
    unsigned char device[pd_records::NVME_RECOVERY] = {};
    put(device, qx_failed_nvme_list::device::enclDeviceId, 252);
    put(device, qx_failed_nvme_list::device::slotNumber, slot);
    Dcmd d(QX_ID, 0x0C060000, device, sizeof device, 1);
    // Action 1 starts a recovery and 3 stops it; the test below expects 2 to be refused as a
    // parameter.
    d.mailbox(0, action);
    return d.send(h.qx);
}

TEST_F(Writes, AFailedNvmeDeviceRecoversWithItsEventsAndComesUpAsAFreeDrive)
{
    const std::string topology = h.dir + "/failednvme.json";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before the reload opens it.
    std::ofstream(topology) << R"({"clock": "manual", "controllers": [{"kind": "QX",
        "enclosures": [{"id": 252, "slots": 8, "failedNvme": [{"slot": 3, "flags": 2, "reason": 5, "deviceId": 40},
                                                             {"slot": 4, "flags": 0}]}],
        "drives": [{"deviceId": 8, "enclosure": 252, "slot": 0}]}]})";
    ASSERT_EQ(h.sim().reload(topology), "");
    ::unlink(topology.c_str());
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    const auto listed = [&] {
        // The offset of entry 4 equals the length of a list with four entries, which leaves room
        // for the two devices of the topology.
        const auto list = dcmd(0x0C050000, qx_failed_nvme_list::devices.entry(4));
        std::vector<std::uint64_t> slots;
        for (std::uint32_t i = 0; i < at(list, qx_failed_nvme_list::count); ++i)
            slots.push_back(
                get(list.data() + qx_failed_nvme_list::devices.entry(i), qx_failed_nvme_list::device::slotNumber));
        return slots;
    };
    using namespace ctlsim::sim_status;
    const struct {
        std::uint16_t slot;
        std::uint8_t action;
        std::uint32_t status;
    } refused[] = {
        {3, 3, 163},             // a stop while none runs
        {4, 1, 161},             // a device that cannot be brought back
        {5, 1, NO_SUCH_DEVICE},  // a slot without a failed device
        {3, 2, INVALID_PARAMETER},
    };
    // These run before any recovery is started; otherwise the stop for slot 3 would be accepted.
    for (const auto& r : refused)
        EXPECT_EQ(recoverNvme(h, r.slot, r.action), r.status) << r.slot << "/" << int(r.action);
    EXPECT_TRUE(EventSink::get().take().empty());

    // Started, stopped and started again; a second start is refused while
    // it runs, and the ticks of a stopped run do not count.
    ASSERT_EQ(recoverNvme(h, 3, 1), 0u);
    // A short read is enough here, since slot 3 comes first in the list.
    EXPECT_EQ(at(dcmd(0x0C050000, 32), qx_failed_nvme_list::devices.at(0, qx_failed_nvme_list::device::inProgress)),
              1u);
    EXPECT_EQ(recoverNvme(h, 3, 1), 162u);
    ASSERT_EQ(controlLine("tick 2"), "ok");
    ASSERT_EQ(recoverNvme(h, 3, 3), 0u);
    EXPECT_EQ(at(dcmd(0x0C050000, 32), qx_failed_nvme_list::devices.at(0, qx_failed_nvme_list::device::inProgress)),
              0u);
    ASSERT_EQ(recoverNvme(h, 3, 1), 0u);
    ASSERT_EQ(controlLine("tick 2"), "ok");
    // Four ticks have passed in running recoveries, two of them before the stop. The device is
    // still listed, so the restart began from zero. The events are one for each start and stop;
    // the ticks in between add none.
    EXPECT_EQ(listed(), (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(codes(EventSink::get().take()), (std::vector<std::uint32_t>{584, 585, 584}));

    // The third tick brings it back: it leaves the list and starts as a
    // free NVMe drive of its slot, which the controller announces.
    ASSERT_EQ(controlLine("tick"), "ok");
    const auto events = EventSink::get().take();
    ASSERT_EQ(codes(events), (std::vector<std::uint32_t>{586, 91}));
    // The description lies behind the event's outer header, so the text is read from a copy of the
    // record that begins at the detail.
    EXPECT_EQ(textAt(std::vector<unsigned char>(events[0].record.begin() + vx_event_detail::DETAIL_OFFSET,
                                                events[0].record.end()),
                     qx_evt_detail::description),
              "NVMe recovery complete in enclosure 252 slot 3");
    // Device id 40 is the one the topology gave the failed device in slot 3, so the drive keeps it
    // when it comes up.
    EXPECT_EQ(eventField(events[1], qx_evt_detail::firstId), 40u);
    EXPECT_EQ(listed(), (std::vector<std::uint64_t>{4}));
    const auto drive = dcmd(0x02020000, qx_pd_info::SIZE, 40);
    EXPECT_EQ(at(drive, qx_pd_info::fwState), ctlsim::pd_state::UNCONFIGURED_GOOD);
    EXPECT_EQ(at(drive, qx_pd_info::enclDeviceId), 252u);
    EXPECT_EQ(at(drive, qx_pd_info::slotNumber), 3u);
    // Slot 3 has left the list and now answers like slot 5, which held no failed device from the
    // start.
    EXPECT_EQ(recoverNvme(h, 3, 1), NO_SUCH_DEVICE);
}

}  // namespace
}  // namespace simtest
