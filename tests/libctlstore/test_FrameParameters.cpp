// The frames the slots send, as the simulated controllers take them: a
// frame of the wrong direction or of a length its record does not have is
// refused, and the parameter bytes of the library forms, the CDBs and the
// Gen8 request frames are those the command families define (read back from
// the last frame the simulator kept).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Gen8Rig.h"
#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;
namespace op = opcodes;

constexpr int INVALID_PARAMETER = 3;

// A DCMD frame sent past the cache with the direction and length given.
int sendFrame(uint32_t controller, uint32_t opcode, uint8_t direction, uint32_t length, uint16_t mailboxWord = 0)
{
    std::vector<unsigned char> data(length + 1, 0);
    unsigned char frame[dcmd_frame::SIZE] = {};
    unsigned char packet[vx_packet::SIZE] = {};
    put(frame, dcmd_frame::dataLength, length);
    put(frame, dcmd_frame::opcode, opcode);
    put(frame, dcmd_frame::direction, direction);
    put(frame, dcmd_frame::mailboxWord0, mailboxWord);
    put(frame, dcmd_frame::dataPointer, reinterpret_cast<uintptr_t>(data.data()));
    put(packet, vx_packet::type, 6);
    put(packet, vx_packet::command, 3);
    put(packet, vx_packet::controllerId, controller);
    put(packet, vx_packet::dataLength, dcmd_frame::SIZE);
    put(packet, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(frame));
    return getTovrinRepoInfo()->getVXCmd(packet, getServerId(LOCAL), SESSION);
}

class Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = freshTable();
        ASSERT_NE(table, nullptr);
    }
    _COMMAND_HELPER_INFO* table = nullptr;
};

TEST_F(Frames, AFrameOfTheWrongDirectionOrLengthIsRefusedAndTheTraceShowsItsDirection)
{
    const struct {
        const char* what;
        uint32_t opcode;
        uint8_t direction;
        uint32_t length;
        int status;
    } cases[] = {
        {"a read", op::GET_CTRL_INFO, 2, 2488, 0},
        {"a read sent as a write", op::GET_CTRL_INFO, 1, 2488, INVALID_PARAMETER},
        {"a read sent without data", op::GET_CTRL_INFO, 0, 2488, INVALID_PARAMETER},
        {"a write sent as a read", op::START_PATROL_READ, 2, 0, INVALID_PARAMETER},
        {"the SAS connectors at their length", op::GET_SAS_CONNECTORS, 2, 168, 0},
        {"the SAS connectors short", op::GET_SAS_CONNECTORS, 2, 160, INVALID_PARAMETER},
        {"a key id at its length", op::GET_CTRL_LOCK_KEY, 2, 256, 0},
        {"a key id short", op::GET_CTRL_LOCK_KEY, 2, 128, INVALID_PARAMETER},
        {"the schedule in its extended layout", op::GET_CC_SCHEDULE_PROPS, 2, 120, 0},
        {"the schedule in neither layout", op::GET_CC_SCHEDULE_PROPS, 2, 100, INVALID_PARAMETER},
        {"a drive list, whose length varies", op::GET_PD_LIST, 2, 100, 0},
        {"the energy-pack status at its record's length", op::GET_BBU_STATUS, 2, 64, 0},
        {"the energy-pack status short", op::GET_BBU_STATUS, 2, 60, INVALID_PARAMETER},
        {"the energy-pack status long", op::GET_BBU_STATUS, 2, 72, INVALID_PARAMETER},
        {"the start of the controller information", op::GET_CTRL_INFO, 2, 100, 0},
    };
    for (const auto& c : cases) {
        clearTrace();
        EXPECT_EQ(sendFrame(QX, c.opcode, c.direction, c.length, c.opcode == op::GET_CTRL_LOCK_KEY ? 0xFFFF : 0),
                  c.status)
            << c.what;
        EXPECT_EQ(traced(" dir=" + std::to_string(c.direction) + " "), 1) << c.what;
    }
    // The slots themselves send what the records hold.
    _QX_SAS_CONNECTORS connectors{};
    unsigned char keyId[256] = {};
    EXPECT_EQ(table->getSASConnectors(QX, &connectors, LOCAL, SESSION), 0);
    EXPECT_EQ(table->getKeyIDForDevice(QX, 0, 0xFFFF, keyId, LOCAL, SESSION), 0);
}

// The last frame as the simulator kept it: the packet and the frame its data holds.
struct Frame {
    std::vector<unsigned char> packet, data;
};
std::vector<unsigned char> bytesOf(const std::string& text)
{
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}
Frame lastFrame()
{
    const std::string line = control("frame");
    const std::size_t packet = line.find("packet="), data = line.find(" data=");
    if (packet != 0 || data == std::string::npos) return {};
    return {bytesOf(line.substr(7, data - 7)), bytesOf(line.substr(data + 6))};
}

// Bytes expected at an offset of the packet or of its frame.
struct Bytes {
    bool inFrame;
    uint32_t offset;
    std::vector<unsigned char> expected;
};

TEST_F(Frames, ParameterBytesOfTheOlderFormsAreThoseOfTheirCommands)
{
    static std::vector<unsigned char> image(100, 0x5A);
    static unsigned char out[4096];
    const uint32_t mailbox = dcmd_frame::mailbox.offset, cdb = 12;
    const struct {
        const char* what;
        std::function<int()> call;
        std::vector<Bytes> bytes;
    } cases[] = {
        {"the library flash of a controller without DCMD frames: option at 24, image kind at 16",
         [] { return freshTable()->flashFirmware(IT, image.data(), uint32_t(image.size()), 1, 7, LOCAL, SESSION); },
         {{false, 24, {1}}, {false, 16, {7}}}},
        {"the library flash of a DCMD controller: no image kind",
         [] { return freshTable()->flashFirmware(QX, image.data(), uint32_t(image.size()), 1, 7, LOCAL, SESSION); },
         {{false, 24, {1}}, {false, 16, {0}}}},
        {"the event list from a start sequence, library form: sequence at 8, filter at 16",
         [] {
             void* list = nullptr;
             _COMMAND_HELPER_INFO* t = freshTable();
             const int status = t->getEventList(IT, 0x01020304, 0x0000FFFF, 10, &list, LOCAL, SESSION);
             t->freeEventListMem(list);
             return status;
         },
         {{false, 8, {0x04, 0x03, 0x02, 0x01}}, {false, 16, {0xFF, 0xFF, 0x00, 0x00}}}},
        {"the event list from a start sequence, DCMD: the sequence in mailbox word 0",
         [] {
             void* list = nullptr;
             _COMMAND_HELPER_INFO* t = freshTable();
             const int status = t->getEventList(QX, 0x00000002, 0x0000FFFF, 10, &list, LOCAL, SESSION);
             t->freeEventListMem(list);
             return status;
         },
         {{true, mailbox, {0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}}}},
        {"a VPD page: the page in mailbox byte 0",
         [] { return freshTable()->getVPDData(QX, out, 0x83, LOCAL, SESSION); },
         {{true, dcmd_frame::opcode.offset, {0x84, 0x03, 0x0E, 0x01}}, {true, mailbox, {0x83}}}},
        {"an SES page: page code valid with a page code",
         [] { return freshTable()->getEnclosureDiagPages(QX, 252, 2, 0x1000, out, LOCAL, SESSION); },
         {{true, cdb, {0x1C, 0x01, 0x02, 0x10, 0x00, 0x00}}}},
        {"an SES page: page code 0, not valid",
         [] { return freshTable()->getEnclosureDiagPages(QX, 252, 0, 0x1000, out, LOCAL, SESSION); },
         {{true, cdb, {0x1C, 0x00, 0x00, 0x10, 0x00, 0x00}}}},
    };
    for (const auto& c : cases) {
        c.call();
        const Frame f = lastFrame();
        ASSERT_FALSE(f.packet.empty()) << c.what;
        for (const Bytes& b : c.bytes) {
            const std::vector<unsigned char>& from = b.inFrame ? f.data : f.packet;
            ASSERT_GE(from.size(), b.offset + b.expected.size()) << c.what;
            EXPECT_EQ(std::vector<unsigned char>(from.begin() + b.offset, from.begin() + b.offset + b.expected.size()),
                      b.expected)
                << c.what << " at " << b.offset;
        }
    }
}

// A Gen8 DCMD request for a drive's information sent past the cache, each
// buffer in the direction given (the request frame first, then the reply
// buffers, whose memory the test owns).
int sendGen8(const std::vector<uint32_t>& directions)
{
    const uint32_t n = uint32_t(directions.size());
    std::vector<unsigned char> packet(vx8_packet::HEADER_SIZE + vx8_packet::descriptors.stride * n, 0);
    unsigned char frame[vx8_request_frame::SIZE] = {};
    put(frame, vx8_array_header::kind, vx8_array_header::REGULAR);
    put(frame, vx8_array_header::recordSize, vx8_request_frame::SIZE);
    put(frame, vx8_request_frame::opcode, op::gen8::GET_PD_INFO);
    put(frame, vx8_request_frame::parameterWord, 5);
    std::vector<std::vector<unsigned char>> buffers(n, std::vector<unsigned char>(64, 0));
    unsigned char* p = packet.data();
    put(p, vx8_packet::controllerId, gen8rig::FIRST);
    put(p, vx8_packet::descriptorCount, n);
    put(p, vx8_packet::command, op::gen8::lib::DCMD);
    for (uint32_t i = 0; i < n; ++i) {
        using namespace vx8_packet;
        put(p, descriptors.at(i, descriptor::pointer),
            reinterpret_cast<uintptr_t>(i == 0 ? frame : buffers[i].data()));
        put(p, descriptors.at(i, descriptor::length), i == 0 ? uint32_t(sizeof frame) : 64u);
        put(p, descriptors.at(i, descriptor::direction), directions[i]);
    }
    return getRepoHandle()->setVX8Cmd(p, gen8rig::localServer(), SESSION);
}

TEST(Gen8Frames, ARequestOfTheWrongDirectionIsRefusedAndTheTraceShowsTheDirections)
{
    ASSERT_NE(gen8rig::table(), nullptr);
    const struct {
        const char* what;
        std::vector<uint32_t> directions;
        bool refused;
    } cases[] = {
        {"a read", {1, 1, 2, 2, 2}, false},
        {"a read whose answer buffer is sent to the controller", {1, 1, 1, 2, 2}, true},
        {"a request frame handed for an answer", {2, 1, 2, 2, 2}, true},
    };
    for (const auto& c : cases) {
        clearTrace();
        const int status = sendGen8(c.directions);
        EXPECT_EQ(status != 0, c.refused) << c.what << ": " << status;
        std::string directions = " dirs=";
        for (uint32_t d : c.directions) directions += std::to_string(d);
        EXPECT_EQ(traced(directions), 1) << c.what;
    }
}

// Bytes 16 to 27 of the Gen8 request frame: the write's own parameters.
TEST(Gen8Frames, ParameterBytesOfTheWritesAreThoseOfTheirCommands)
{
    ASSERT_NE(gen8rig::table(), nullptr);
    _COMMAND_HELPER_INFO_8& t = *gen8rig::table();
    auto drive = [](uint16_t pid) { return modelController(5)["drives"][pid]; };
    auto block = [](uint32_t secondId) {
        _COMMAND_HELPER_8_PARAMETERS b = gen8rig::params(gen8rig::FIRST);
        b.secondId = secondId;
        return b;
    };
    const uint32_t reference = drive(5)["reference"].get<uint32_t>();
    auto le16 = [](uint16_t v) { return std::vector<unsigned char>{uint8_t(v), uint8_t(v >> 8)}; };
    std::vector<unsigned char> ref(4);
    std::memcpy(ref.data(), &reference, 4);
    const struct {
        const char* what;
        std::function<int()> call;
        uint32_t opcode;
        std::vector<Bytes> bytes;
    } cases[] = {
        {"a drive's state: reference at 16, state at 20, second value at 22, the flags at 24 and 25",
         [&] {
             _COMMAND_HELPER_8_PARAMETERS b = block(0);
             return t.setGen8PhysicalDiskState(&b, reference, 0x0000, 0x1234, 5, 0);
         },
         0x02030100, {{true, 16, ref}, {true, 20, {0x00, 0x00}}, {true, 22, {0x34, 0x12}}, {true, 24, {1, 0}}}},
        {"a drive's locate: device id at 16, second value at 18, duration at 20",
         [&] {
             _COMMAND_HELPER_8_PARAMETERS b = block(5);
             return t.startGen8PhysicalDiskLocateOperation(&b, 30, 0x0102);
         },
         0x02070100, {{true, 16, le16(5)}, {true, 18, le16(0x0102)}, {true, 20, le16(30)}}},
        {"a logical drive's locate: target id at 16, second value at 18",
         [&] {
             _COMMAND_HELPER_8_PARAMETERS b = block(1);
             return t.startGen8LogicalDriveLocate(&b, 0x0304);
         },
         0x030A0100, {{true, 16, le16(1)}, {true, 18, le16(0x0304)}}},
    };
    for (const auto& c : cases) {
        c.call();
        const Frame f = lastFrame();
        ASSERT_GE(f.data.size(), 28u) << c.what << ": a request frame was kept";
        EXPECT_EQ(uint32_t(get(f.data.data(), vx8_request_frame::opcode)), c.opcode) << c.what;
        for (const Bytes& b : c.bytes)
            EXPECT_EQ(std::vector<unsigned char>(f.data.begin() + b.offset, f.data.begin() + b.offset + b.expected.size()),
                      b.expected)
                << c.what << " at " << b.offset;
    }
}

}  // namespace
