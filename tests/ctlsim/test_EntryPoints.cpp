// The five entry libraries: what each lists at initialise, the library-wide
// commands, and how they refuse what they cannot take.

#include "SimHarness.h"

#include <nlohmann/json.hpp>

#include "libctlstore/Opcodes.h"
#include "libctlstore/SoftwareRaidProducts.h"

namespace simtest {
namespace {

using namespace records;

std::vector<std::uint32_t> initialise(Entry entry)
{
    unsigned char reply[vx_init_reply::SIZE];
    std::memset(reply, 0xEE, sizeof reply);
    Packet p(0, 0);
    p.set(vx_packet::initFlag, 1).data(reply, sizeof reply);
    EXPECT_EQ(entry(p.bytes), 0u);
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < get(reply, vx_init_reply::count); ++i)
        ids.push_back(std::uint32_t(get(reply, vx_init_reply::ids.at(i, u32(0, "id")))));
    return ids;
}

using EntryPoints = SimTest;

TEST_F(EntryPoints, InitialiseListsEachLibrarysControllersWithTheTypeInTheHighByte)
{
    EXPECT_EQ(initialise(h.qx), (std::vector<std::uint32_t>{QX_ID, SWR_ID}));
    EXPECT_EQ(initialise(h.it), (std::vector<std::uint32_t>{IT_ID}));
    // The IT controller is listed by the IR-3 library too, under its own id.
    EXPECT_EQ(initialise(h.ir3), (std::vector<std::uint32_t>{IT_AS_IR3_ID, IR3_ID}));
    EXPECT_EQ(initialise(h.ir2), (std::vector<std::uint32_t>{IR2_ID}));
}

TEST_F(EntryPoints, ShippedTopologyHoldsEveryOlderKind)
{
    ASSERT_EQ(h.sim().reload(std::string(ZALTRA_HOME_DIR) + "/data/sim/topology.json"), "");
    const auto qx = initialise(h.qx);
    ASSERT_EQ(qx.size(), 2u);
    EXPECT_EQ(initialise(h.it).size(), 1u);
    EXPECT_EQ(initialise(h.ir3).size(), 2u);
    EXPECT_EQ(initialise(h.ir2).size(), 1u);
    const auto swr = read(h.qx, qx[1], 1, 0, qx_ctrl_info::SIZE);
    EXPECT_TRUE(isSoftwareRaidProduct(textAt(swr, qx_ctrl_info::productName).c_str()));
    // Twenty-six drives and the devices of the seven enclosures; nine
    // logical drives, the one the firmware keeps from the host among them.
    EXPECT_EQ(at(read(h.qx, qx[0], 1, 4, 8), qx_pd_list::count), 33u);
    EXPECT_EQ(at(read(h.qx, qx[0], 1, 13, qx_ld_list::SIZE), qx_ld_list::count), 9u);
    EXPECT_EQ(read(h.it, IT_ID, 1, 11, qx_pci_info::SIZE), read(h.ir3, IT_AS_IR3_ID, 1, 11, qx_pci_info::SIZE));
    std::uint32_t status = 1;
    read(h.qx, qx[0], 5, 0, qx_bbu_status::SIZE, &status);
    EXPECT_EQ(status, 0u);
}

TEST_F(EntryPoints, ControllerSeenByTwoLibrariesHasOnePciKeyAndOneModel)
{
    const auto viaIt = read(h.it, IT_ID, 1, 11, qx_pci_info::SIZE);
    const auto viaIr3 = read(h.ir3, IT_AS_IR3_ID, 1, 11, qx_pci_info::SIZE);
    const auto other = read(h.ir3, IR3_ID, 1, 11, qx_pci_info::SIZE);
    EXPECT_EQ(at(viaIt, qx_pci_info::bus), 4u);
    EXPECT_EQ(viaIt, viaIr3);
    EXPECT_NE(at(other, qx_pci_info::bus), at(viaIt, qx_pci_info::bus));

    // A change made through one library shows through the other.
    EXPECT_EQ(controlLine("pd 1 2 remove silent"), "ok");
    const auto list = read(h.ir3, IT_AS_IR3_ID, 1, 4, 64);
    EXPECT_EQ(at(list, qx_pd_list::count), 0u);
}

TEST_F(EntryPoints, SoftwareRaidControllerCarriesAListedProductName)
{
    const auto info = read(h.qx, SWR_ID, 1, 0, qx_ctrl_info::SIZE);
    EXPECT_TRUE(isSoftwareRaidProduct(textAt(info, qx_ctrl_info::productName).c_str()));
    const auto qx = read(h.qx, QX_ID, 1, 0, qx_ctrl_info::SIZE);
    EXPECT_FALSE(isSoftwareRaidProduct(textAt(qx, qx_ctrl_info::productName).c_str()));
}

TEST_F(EntryPoints, VersionRepliesHoldTheirTexts)
{
    const auto packaged = read(h.qx, 0, 0, 12, vx_version_reply::SIZE_PACKAGED);
    std::string joined;
    for (std::uint32_t i = 0; i < 7; ++i)
        joined += reinterpret_cast<const char*>(packaged.data() + vx_version_reply::packagedTexts.entry(i));
    EXPECT_EQ(joined, "8.00.01-07");
    const auto shortForm = read(h.ir3, 0, 0, 4, vx_version_reply::SIZE_SHORT);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shortForm.data()), 7), "17.00.0");
}

TEST_F(EntryPoints, UnknownCommandsAndOpcodesAnswerAFirmwareError)
{
    struct Case {
        const char* what;
        Entry entry;
        std::uint8_t type, command;
    };
    const Case cases[] = {
        {"type 0 command 99", h.qx, 0, 99},
        {"type 1 command 250", h.qx, 1, 250},
        {"type 9", h.it, 9, 0},
        {"type 200", h.ir2, 200, 1},
    };
    for (const Case& c : cases) {
        std::uint32_t status = 0;
        unsigned char buffer[64] = {};
        Packet p(c.type, c.command, c.entry == h.it ? IT_ID : c.entry == h.ir2 ? IR2_ID : QX_ID);
        p.data(buffer, sizeof buffer);
        status = c.entry(p.bytes);
        EXPECT_EQ(status, ctlsim::sim_status::INVALID_OPCODE) << c.what;
    }
    std::uint32_t status = 0;
    dcmd(0x7F7F0000, 16, 0, &status);
    EXPECT_EQ(status, ctlsim::sim_status::INVALID_OPCODE);
}

TEST_F(EntryPoints, MalformedPacketsAreRefusedWithoutTouchingMemory)
{
    EXPECT_EQ(h.qx(nullptr), ctlsim::sim_status::INVALID_PARAMETER);
    EXPECT_EQ(h.it(nullptr), ctlsim::sim_status::INVALID_PARAMETER);

    Packet nullData(1, 0, QX_ID);
    nullData.data(nullptr, qx_ctrl_info::SIZE);
    EXPECT_EQ(h.qx(nullData.bytes), ctlsim::sim_status::INVALID_PARAMETER);

    // A DCMD packet whose data cannot hold the frame.
    unsigned char frame[dcmd_frame::SIZE] = {};
    Packet shortFrame(6, 3, QX_ID);
    shortFrame.data(frame, 20);
    EXPECT_EQ(h.qx(shortFrame.bytes), ctlsim::sim_status::INVALID_PARAMETER);

    // A frame whose own data pointer is null.
    Dcmd nullReply(QX_ID, 0x01010000, nullptr, qx_ctrl_info::SIZE);
    EXPECT_EQ(nullReply.send(h.qx), ctlsim::sim_status::INVALID_PARAMETER);

    // Registration without its input block.
    Packet registration(0, 1, QX_ID);
    EXPECT_EQ(h.qx(registration.bytes), ctlsim::sim_status::INVALID_PARAMETER);

    // An initialise reply too short for the count.
    unsigned char one = 0;
    Packet init(0, 0);
    init.data(&one, 1);
    EXPECT_EQ(h.qx(init.bytes), ctlsim::sim_status::INVALID_PARAMETER);
}

TEST_F(EntryPoints, ReadsNeverWriteMoreThanTheDataLength)
{
    std::vector<unsigned char> buffer(64, 0xEE);
    Packet p(1, 0, QX_ID);
    p.data(buffer.data(), 40);
    ASSERT_EQ(h.qx(p.bytes), 0u);
    for (std::size_t i = 40; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
}

TEST_F(EntryPoints, UnknownControllerIdIsRefused)
{
    std::uint32_t status = 0;
    read(h.qx, 0x00000042, 1, 0, qx_ctrl_info::SIZE, &status);
    EXPECT_EQ(status, ctlsim::sim_status::INVALID_PARAMETER);
    // An IT id sent to the QX library is not that library's.
    read(h.qx, IT_ID, 1, 0, qx_ctrl_info::SIZE, &status);
    EXPECT_EQ(status, ctlsim::sim_status::INVALID_PARAMETER);
}

TEST_F(EntryPoints, ItAndIrLibrariesTakeOnlyTheirDcmdOpcodes)
{
    std::uint32_t status = 0;
    dcmd(0x010E0201, qx_mfc_defaults::SIZE, 0, &status, h.it, IT_ID);
    EXPECT_EQ(status, 0u);
    dcmd(0x07010000, 392, 0, &status, h.ir2, IR2_ID);
    EXPECT_EQ(status, 0u);
    dcmd(0x01010000, qx_ctrl_info::SIZE, 0, &status, h.it, IT_ID);
    EXPECT_EQ(status, ctlsim::sim_status::INVALID_OPCODE);
    // Their library commands are answered from the same model.
    const auto info = read(h.it, IT_ID, 1, 0, qx_ctrl_info::SIZE);
    EXPECT_EQ(textAt(info, qx_ctrl_info::productName), "SIM-IT");
}

// A Gen8 packet with `n` descriptors, each a reply the library supplies.
std::vector<unsigned char> gen8Packet(std::uint16_t command, const std::vector<std::uint32_t>& lengths)
{
    using namespace vx8_packet;
    std::vector<unsigned char> packet(HEADER_SIZE + descriptors.stride * lengths.size(), 0);
    put(packet.data(), descriptorCount, lengths.size());
    put(packet.data(), vx8_packet::command, command);
    for (std::uint32_t i = 0; i < lengths.size(); ++i) {
        put(packet.data(), descriptors.at(i, descriptor::length), lengths[i]);
        put(packet.data(), descriptors.at(i, descriptor::direction), 2);
    }
    return packet;
}

// The buffer the library supplied for descriptor `i`, handed to the caller.
std::vector<unsigned char> takeReply(std::vector<unsigned char>& packet, std::uint32_t i)
{
    using namespace vx8_packet;
    auto* buffer =
        reinterpret_cast<unsigned char*>(std::uintptr_t(get(packet.data(), descriptors.at(i, descriptor::pointer))));
    if (buffer == nullptr) return {};
    std::vector<unsigned char> copy(buffer, buffer + get(packet.data(), descriptors.at(i, descriptor::length)));
    std::free(buffer);
    return copy;
}

TEST_F(EntryPoints, Gen8LibraryListsItsControllersByPositionAndRefusesWhatItDoesNotKnow)
{
    using namespace vx8_packet;
    auto init = gen8Packet(opcodes::gen8::lib::INIT, {vx8_init_reply::FIRST_SIZE, vx8_init_reply::SIZE});
    ASSERT_EQ(h.gen8(init.data(), 0), 0u);
    EXPECT_GE(get(init.data(), statusEntries.at(1, status_entry::bufferStatus)), BUFFER_WITH_DATA);
    takeReply(init, 0);
    EXPECT_EQ(get(takeReply(init, 1).data(), vx8_init_reply::count), 1u);

    auto list = gen8Packet(opcodes::gen8::lib::CTRL_LIST, {vx8_ctrl_list::HEADER_SIZE + vx8_ctrl_list::ENTRY_SIZE});
    ASSERT_EQ(h.gen8(list.data(), 0), 0u);
    const auto reply = takeReply(list, 0);
    EXPECT_EQ(get(reply.data(), vx8_ctrl_list::count), 1u);
    EXPECT_EQ(get(reply.data(), vx8_ctrl_list::entrySize), vx8_ctrl_list::ENTRY_SIZE);
    EXPECT_EQ(get(reply.data() + vx8_ctrl_list::HEADER_SIZE, vx8_ctrl_list::entry::controllerId), 0u);
    EXPECT_EQ(initialise(h.qx), (std::vector<std::uint32_t>{QX_ID, SWR_ID})) << "no older library lists it";

    auto other = gen8Packet(opcodes::gen8::lib::DCMD, {});
    EXPECT_NE(h.gen8(other.data(), 0), 0u);
    EXPECT_NE(h.gen8(nullptr, 0), 0u);
    put(other.data(), descriptorCount, 100000);
    EXPECT_NE(h.gen8(other.data(), 0), 0u);
}

// The state byte of a controller's entry is the control line's, until a
// reset; a value that is no byte is refused.
TEST_F(EntryPoints, Gen8ListedStateIsTheControlLinesUntilAReset)
{
    const auto listedState = [this] {
        auto list = gen8Packet(opcodes::gen8::lib::CTRL_LIST, {vx8_ctrl_list::HEADER_SIZE + vx8_ctrl_list::ENTRY_SIZE});
        EXPECT_EQ(h.gen8(list.data(), 0), 0u);
        return get(takeReply(list, 0).data() + vx8_ctrl_list::HEADER_SIZE, vx8_ctrl_list::entry::state);
    };
    EXPECT_EQ(listedState(), 0u);
    ASSERT_EQ(controlLine("gen8 5 state 3"), "ok");
    EXPECT_EQ(listedState(), 3u);
    for (const char* bad : {"gen8 5 state 256", "gen8 5 state x", "gen8 5 state -1", "gen8 0 state 1"})
        EXPECT_EQ(controlLine(bad).rfind("error ", 0), 0u) << bad;
    EXPECT_EQ(listedState(), 3u);
    ASSERT_EQ(controlLine("reset"), "ok");
    EXPECT_EQ(listedState(), 0u);
}

TEST_F(EntryPoints, Gen8ControllerSharesTheModelTheTraceAndTheControlSocket)
{
    const nlohmann::json state = nlohmann::json::parse(controlLine("dump"));
    const nlohmann::json& gen8 = state["controllers"][GEN8];
    EXPECT_EQ(gen8["kind"], "GEN8");
    EXPECT_EQ(gen8["ids"]["GEN8"], 0);
    // Persistent ids follow the topology's order.
    EXPECT_EQ(gen8["drives"][2]["deviceId"], 42);
    EXPECT_EQ(gen8["drives"][2]["persistentId"], 2);
    EXPECT_EQ(gen8["drives"][2]["reference"], 2 | (1 << 16)) << "persistent id, sequence number above";
    EXPECT_EQ(gen8["arrays"][0]["reference"], 0);
    // A logical drive is named by its target id, whatever its place.
    EXPECT_EQ(gen8["virtualDrives"][0]["targetId"], 4);
    EXPECT_EQ(gen8["virtualDrives"][0]["reference"], 4 | (1 << 16)) << "target id, sequence number above";
    EXPECT_FALSE(gen8["virtualDrives"][0].contains("persistentId")) << "one id a logical drive";
    EXPECT_EQ(gen8["virtualDrives"][0]["state"], ctlsim::ld_state::OPTIMAL);

    ASSERT_EQ(controlLine("trace clear"), "ok");
    auto list = gen8Packet(opcodes::gen8::lib::CTRL_LIST, {40});
    ASSERT_EQ(h.gen8(list.data(), 0), 0u);
    takeReply(list, 0);
    EXPECT_EQ(traceLines(), std::vector<std::string>{"vorlex8 0x3 ctrl=0 buffers=1 status=0x0"});

    // Its drives change through the same control lines, and its events go
    // to the same log.
    EXPECT_EQ(controlLine("pd 5 41 state=failed"), "ok");
    const nlohmann::json after = nlohmann::json::parse(controlLine("dump"));
    EXPECT_EQ(after["controllers"][GEN8]["drives"][1]["state"], "failed");
    EXPECT_EQ(after["controllers"][GEN8]["virtualDrives"][0]["state"], ctlsim::ld_state::DEGRADED);
    EXPECT_EQ(after["controllers"][GEN8]["events"], 2) << "the drive's state change and the logical drive's";
}

}  // namespace
}  // namespace simtest
