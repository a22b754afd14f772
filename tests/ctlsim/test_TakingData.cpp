// The older firmware lets a drive take data only where it may: a drive
// that holds a foreign configuration is offered nothing that changes it and
// its commands refuse it, a drive readied for removal is no spare and no
// JBOD drive, a drive a reconstruction adds is its array's member from the
// start and keeps its state while the reconstruction writes it, its group
// is not readied for transport meanwhile, and an import builds on no
// spare.

#include <fstream>

#include <nlohmann/json.hpp>

#include "SimHarness.h"

namespace simtest {
namespace {

using namespace records;

using TakingData = SimTest;

// Drive 14 is free; 16 holds the foreign configuration of the test topology.
const std::uint16_t FREE = 14, FOREIGN = 16;

std::uint16_t sequenceOf(SimTest& t, std::uint16_t deviceId)
{
    return std::uint16_t(at(t.dcmd(0x02020000, qx_pd_info::SIZE, deviceId), qx_pd_info::sequenceNumber));
}

std::uint32_t globalSpare(Harness& h, std::uint16_t deviceId, std::uint16_t sequence)
{
    Packet spare(2, 10, QX_ID);
    spare.set(vx_packet::word8, deviceId).set(vx_packet::word10, sequence);
    return h.qx(spare.bytes);
}

// Virtual drive 0 (array 0: drives 10 to 12) reconstructed to a RAID 5
// with drive 14 added; the firmware's status.
std::uint32_t growByFree(SimTest& t)
{
    namespace rc = qx_reconstruction;
    std::vector<unsigned char> request(rc::SIZE, 0);
    put(request.data(), rc::ldTargetId, 0);
    put(request.data(), rc::ldSeqNum, at(t.dcmd(0x03020000, qx_ld_info::SIZE, 0), qx_ld_info::sequenceNumber));
    put(request.data(), rc::operation, 1);
    put(request.data(), rc::newRaidLevel, 5);
    put(request.data(), rc::pdCount, 1);
    put(request.data(), rc::pdRefs.at(0, rc::pd_ref::deviceId), FREE);
    put(request.data(), rc::pdRefs.at(0, rc::pd_ref::seqNum), sequenceOf(t, FREE));
    Dcmd start(QX_ID, 0x03070100, request.data(), rc::SIZE, 1);
    start.mailboxWord(0, 0).mailboxWord(1, std::uint16_t(get(request.data(), rc::ldSeqNum)));
    return start.send(t.h.qx);
}

TEST_F(TakingData, ADriveThatHoldsAForeignConfigurationIsOfferedNothingThatChangesIt)
{
    namespace ops = qx_pd_allowed_ops;
    const struct {
        const char* name;
        const Field& op;
    } offered[] = {
        {"spare", ops::makeSpare},      {"clear", ops::pdClear},       {"erase", ops::startSecureEraseNonSED},
        {"sanitize", ops::sanitize},    {"JBOD", ops::makeSystem},     {"unconfigured bad", ops::makeBad},
    };
    const auto info = [&](std::uint16_t id) { return dcmd(0x02020000, qx_pd_info::SIZE, id); };
    const std::vector<unsigned char> free = info(FREE), foreign = info(FOREIGN);
    ASSERT_EQ(at(foreign, qx_pd_info::ddfForeign), 1u);
    for (const auto& o : offered) {
        EXPECT_EQ(get(free.data() + qx_pd_info::allowedOps.offset, o.op), 1u) << o.name;
        EXPECT_EQ(get(foreign.data() + qx_pd_info::allowedOps.offset, o.op), 0u) << o.name;
    }
}

TEST_F(TakingData, ItsCommandsRefuseADriveThatHoldsAForeignConfiguration)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    const std::uint16_t sequence = sequenceOf(*this, FOREIGN);
    EXPECT_EQ(globalSpare(h, FOREIGN, sequence), ctlsim::sim_status::DEVICE_STATE);
    for (const std::uint32_t start : {0x02050100u, 0x020F0100u}) {  // clear, erase
        Dcmd d(QX_ID, start, nullptr, 0, 0);
        d.mailboxWord(0, FOREIGN).mailboxWord(1, sequence);
        EXPECT_EQ(d.send(h.qx), ctlsim::sim_status::DEVICE_STATE) << std::hex << start;
    }
    Dcmd jbod(QX_ID, 0x02030100, nullptr, 0, 0);
    jbod.mailboxWord(0, FOREIGN).mailboxWord(1, sequence).mailboxWord(2, ctlsim::pd_state::JBOD);
    EXPECT_EQ(jbod.send(h.qx), ctlsim::sim_status::DEVICE_STATE);

    EXPECT_TRUE(EventSink::get().take().empty());
    const std::vector<unsigned char> after = dcmd(0x02020000, qx_pd_info::SIZE, FOREIGN);
    EXPECT_EQ(at(after, qx_pd_info::sequenceNumber), sequence);
    EXPECT_EQ(at(after, qx_pd_info::fwState), ctlsim::pd_state::UNCONFIGURED_GOOD);
    EXPECT_EQ(at(after, qx_pd_info::ddfGlobalSpare), 0u);
}

std::uint32_t setState(SimTest& t, std::uint16_t deviceId, std::uint16_t state)
{
    Dcmd d(QX_ID, 0x02030100, nullptr, 0, 0);
    d.mailboxWord(0, deviceId).mailboxWord(1, sequenceOf(t, deviceId)).mailboxWord(2, state);
    return d.send(t.h.qx);
}

TEST_F(TakingData, ADriveReadiedForRemovalIsNoSpareAndNoJbodDriveUntilItsRemovalIsUndone)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    const auto removal = [&](std::uint32_t opcode) {
        Dcmd d(QX_ID, opcode, nullptr, 0, 0);
        d.mailboxWord(0, FREE).mailboxWord(1, sequenceOf(*this, FREE));
        return d.send(h.qx);
    };
    const auto offered = [&](const Field& op) {
        const std::vector<unsigned char> info = dcmd(0x02020000, qx_pd_info::SIZE, FREE);
        return get(info.data() + qx_pd_info::allowedOps.offset, op);
    };
    const auto enhanced = [&] {  // the host given the drive as a logical drive of its own
        Dcmd d(QX_ID, 0x04070200, nullptr, 0, 0);
        d.mailboxWord(0, FREE).mailboxWord(1, sequenceOf(*this, FREE));
        return d.send(h.qx);
    };
    ASSERT_EQ(removal(0x02090100), 0u);
    EXPECT_EQ(offered(qx_pd_allowed_ops::makeSpare), 0u);
    EXPECT_EQ(offered(qx_pd_allowed_ops::makeSystem), 0u);
    EXPECT_EQ(globalSpare(h, FREE, sequenceOf(*this, FREE)), ctlsim::sim_status::DEVICE_STATE);
    EXPECT_EQ(setState(*this, FREE, ctlsim::pd_state::JBOD), ctlsim::sim_status::DEVICE_STATE);
    EXPECT_EQ(enhanced(), ctlsim::sim_status::DEVICE_STATE);
    const std::vector<unsigned char> readied = dcmd(0x02020000, qx_pd_info::SIZE, FREE);
    EXPECT_EQ(at(readied, qx_pd_info::ddfGlobalSpare), 0u);
    EXPECT_EQ(at(readied, qx_pd_info::fwState), ctlsim::pd_state::UNCONFIGURED_GOOD);
    EXPECT_EQ(at(readied, qx_pd_info::isEPD), 0u);

    ASSERT_EQ(removal(0x02090200), 0u);
    EXPECT_EQ(offered(qx_pd_allowed_ops::makeSpare), 1u);
    EXPECT_EQ(offered(qx_pd_allowed_ops::makeSystem), 1u);
    EXPECT_EQ(setState(*this, FREE, ctlsim::pd_state::JBOD), 0u);
}

// Virtual drive 0 (array 0: drives 10 to 12) grows by drive 14: the drive
// joins the array online at once, and neither it nor the members change
// state or become anything else until the reconstruction completes; then
// the array holds each drive once.
TEST_F(TakingData, ADriveAReconstructionAddsIsItsArraysMemberFromTheStart)
{
    namespace ops = qx_pd_allowed_ops;
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    ASSERT_EQ(growByFree(*this), 0u);

    const auto arrayDrives = [] {
        return nlohmann::json::parse(controlLine("dump"))["controllers"][QX]["arrays"][0]["drives"];
    };
    EXPECT_EQ(arrayDrives(), nlohmann::json::array({10, 11, 12, FREE}));
    const std::vector<unsigned char> added = dcmd(0x02020000, qx_pd_info::SIZE, FREE);
    EXPECT_EQ(at(added, qx_pd_info::fwState), ctlsim::pd_state::ONLINE);
    EXPECT_EQ(at(added, qx_pd_info::ddfInVD), 1u);
    for (const std::uint16_t id : {FREE, std::uint16_t(10)}) {
        const std::vector<unsigned char> info = dcmd(0x02020000, qx_pd_info::SIZE, id);
        for (const Field& op : {ops::makeOffline, ops::makeFailed, ops::makeSpare, ops::makeSystem, ops::pdClear})
            EXPECT_EQ(get(info.data() + qx_pd_info::allowedOps.offset, op), 0u) << id << " " << op.name;
        EXPECT_EQ(setState(*this, id, ctlsim::pd_state::OFFLINE), ctlsim::sim_status::DEVICE_STATE) << id;
    }
    EXPECT_EQ(globalSpare(h, FREE, sequenceOf(*this, FREE)), ctlsim::sim_status::DEVICE_STATE);

    ASSERT_EQ(controlLine("tick 10"), "ok");
    EXPECT_EQ(arrayDrives(), nlohmann::json::array({10, 11, 12, FREE}));
    const std::vector<unsigned char> done = dcmd(0x02020000, qx_pd_info::SIZE, FREE);
    EXPECT_EQ(get(done.data() + qx_pd_info::allowedOps.offset, ops::makeOffline), 1u);
}

// While the reconstruction runs, no new logical drive is placed on its
// array: the configuration naming the array as it stands is refused.
TEST_F(TakingData, AnArrayUnderReconstructionTakesNoNewLogicalDrive)
{
    ASSERT_EQ(growByFree(*this), 0u);
    std::vector<unsigned char> config(qx_config_data::HEADER_SIZE + qx_array::SIZE + qx_ld_config::SIZE, 0);
    unsigned char* c = config.data();
    put(c, qx_config_data::totalSize, config.size());
    put(c, qx_config_data::arrayCount, 1);
    put(c, qx_config_data::arraySize, qx_array::SIZE);
    put(c, qx_config_data::ldCount, 1);
    put(c, qx_config_data::ldSize, qx_ld_config::SIZE);
    unsigned char* a = c + qx_config_data::ARRAYS_OFFSET;
    put(a, qx_array::driveCount, 4);
    put(a, qx_array::arrayRef, 0);
    const std::uint16_t members[] = {10, 11, 12, FREE};
    for (std::uint32_t i = 0; i < 4; ++i) put(a + qx_array::drives.entry(i), qx_array::drive::deviceId, members[i]);
    unsigned char* ld = a + qx_array::SIZE;
    put(ld, qx_ld_config::targetId, 0xFF);
    put(ld, qx_ld_config::primaryRaidLevel, 5);
    put(ld, qx_ld_config::spanDepth, 1);
    put(ld, qx_ld_config::numDrives, 4);
    put(ld, qx_ld_config::spans.at(0, qx_ld_config::span::numBlocks), 100);
    const std::uint64_t before = at(dcmd(0x03010000, qx_ld_list::SIZE), qx_ld_list::count);
    Dcmd add(QX_ID, 0x04020000, config.data(), std::uint32_t(config.size()), 1);
    EXPECT_EQ(add.send(h.qx), ctlsim::sim_status::OPERATION_RUNNING);
    EXPECT_EQ(at(dcmd(0x03010000, qx_ld_list::SIZE), qx_ld_list::count), before);
}

// Nor is the group of a reconstruction readied for transport until it
// ends; readiness taken back is still taken.
TEST_F(TakingData, AGroupUnderReconstructionIsNotReadiedForTransport)
{
    ASSERT_EQ(growByFree(*this), 0u);
    const auto sent = [&](std::uint32_t opcode) {
        Dcmd d(QX_ID, opcode, nullptr, 0, 0);
        d.mailboxWord(0, 0).mailboxWord(1, std::uint16_t(at(dcmd(0x03020000, qx_ld_info::SIZE, 0),
                                                             qx_ld_info::sequenceNumber)));
        return d.send(h.qx);
    };
    const auto ready = [] {
        return nlohmann::json::parse(controlLine("dump"))["controllers"][QX]["virtualDrives"][0]["transportReady"];
    };
    EXPECT_EQ(sent(0x03040070), ctlsim::sim_status::OPERATION_RUNNING);  // set
    EXPECT_EQ(ready(), false);
    EXPECT_EQ(sent(0x03040080), 0u);  // clear
    ASSERT_EQ(controlLine("tick 10"), "ok");
    EXPECT_EQ(sent(0x03040070), 0u);
    EXPECT_EQ(ready(), true);
}

TEST_F(TakingData, AnImportBuildsOnNoSpare)
{
    // Drive 9 is a native spare that the foreign configuration names too;
    // the second foreign configuration lies on free drives alone.
    const std::string topology = h.dir + "/sparedforeign.json";
    std::ofstream(topology) << R"({"clock": "manual", "controllers": [{"kind": "QX",
        "drives": [{"deviceId": 8, "state": "online"}, {"deviceId": 9}, {"deviceId": 10}, {"deviceId": 11}],
        "arrays": [{"ref": 0, "drives": [8]}],
        "virtualDrives": [{"targetId": 0, "raid": 0, "arrays": [0]}],
        "spares": [{"deviceId": 9}],
        "foreign": [{"arrays": [{"ref": 4, "drives": [9, 10]}], "virtualDrives": [{"targetId": 4, "raid": 1, "arrays": [4]}]},
                    {"arrays": [{"ref": 5, "drives": [11]}], "virtualDrives": [{"targetId": 5, "raid": 0, "arrays": [5]}]}]}]})";
    ASSERT_EQ(h.sim().reload(topology), "");
    ::unlink(topology.c_str());
    const auto foreignCount = [&] { return at(dcmd(0x04060100, qx_foreign_scan::SIZE), qx_foreign_scan::count); };
    const auto drives = [&] { return at(dcmd(0x03010000, qx_ld_list::SIZE), qx_ld_list::count); };
    const auto import = [&](std::uint8_t index) {
        Dcmd d(QX_ID, 0x04060400, nullptr, 0, 0);
        d.mailbox(0, index);
        return d.send(h.qx);
    };
    EXPECT_EQ(import(0xFF), ctlsim::sim_status::INVALID_CONFIGURATION);
    EXPECT_EQ(import(0), ctlsim::sim_status::INVALID_CONFIGURATION);
    EXPECT_EQ(foreignCount(), 2u);
    EXPECT_EQ(drives(), 1u);
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 9), qx_pd_info::ddfGlobalSpare), 1u);
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 10), qx_pd_info::ddfForeign), 1u);

    // The configuration on free drives alone is imported.
    EXPECT_EQ(import(1), 0u);
    EXPECT_EQ(foreignCount(), 1u);
    EXPECT_EQ(drives(), 2u);
}

}  // namespace
}  // namespace simtest
