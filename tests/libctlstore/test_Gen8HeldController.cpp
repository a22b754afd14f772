// A Gen8 controller whose library takes its time over a command (a read
// that fills the cache, the compatibility check, a write, the refresh an
// event asks for): nothing else waits for it (reads of either generation,
// warm or not, the same controller's warm entries, the other controller's
// events), what changes while a fill is with the library (an event, a
// write) leaves no stale entry behind it, and the events it is held over
// for long take bounded memory and have it read whole once it answers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Gen8Rig.h"
#include "Gen8SlotCheck.h"
#include "libctlstore/Records.h"
#include "libsysbase/Lanes.h"

namespace {

using namespace gen8rig;
using namespace gen8check;
using namespace records;
namespace op = opcodes::gen8;

const std::vector<uint32_t> CONTROLLER_INFO = {336, 216, 256, 48, 336, 216, 56, 56};
const std::vector<uint32_t> PROPERTIES = {152, 152, 152, 152};
const std::vector<uint32_t> DRIVE_INFO = {56, 16, 64, 16, 1024, 56, 64};

std::string hexOf(uint32_t value, int bytes = 4)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i, value >>= 8) {
        out += digits[(value >> 4) & 15];
        out += digits[value & 15];
    }
    return out;
}

// Whether the simulated library has taken up this controller's command (a
// DCMD of the opcode, or with opcode 0 another command): its last packet
// and request frame are the command's, and it answers once the
// controller's response time is over.
bool withTheLibrary(uint32_t controller, uint32_t opcode, uint16_t command = opcodes::gen8::lib::DCMD)
{
    const std::string line = simrig::control("frame");
    const size_t data = line.find(" data=");
    if (line.rfind("packet=", 0) != 0 || data == std::string::npos) return false;
    const std::string packet = line.substr(7, data - 7), frame = line.substr(data + 6);
    const size_t at = 2 * vx8_request_frame::opcode.offset;
    return packet.compare(2 * vx8_packet::controllerId.offset, 8, hexOf(controller)) == 0 &&
           packet.compare(2 * vx8_packet::command.offset, 4, hexOf(command, 2)) == 0 &&
           (opcode == 0 || (frame.size() >= at + 8 && frame.compare(at, 8, hexOf(opcode)) == 0));
}

// Holds every command of the first Gen8 controller in its library for up to
// ten seconds while a read runs on a thread of its own; lets them go when
// the test is done with it, however it ends.
class HeldRead {
public:
    explicit HeldRead(std::function<int()> read)
    {
        EXPECT_EQ(simrig::control(std::string("latency 10000000 ") + FIRST_AT), "ok");
        m_thread = std::thread([this, read] {
            m_status = read();
            m_done = true;
        });
    }
    ~HeldRead() { release(); }
    void release()
    {
        if (!m_thread.joinable()) return;
        EXPECT_EQ(simrig::control(std::string("latency 0 ") + FIRST_AT), "ok");
        m_thread.join();
    }
    bool done() const { return m_done.load(); }
    int status() const { return m_status.load(); }

private:
    std::atomic<bool> m_done{false};
    std::atomic<int> m_status{-1};
    std::thread m_thread;
};

// The first controller's properties written back as they are, straight
// through the write path of the Gen8 table (the slot would first read the
// controller's reference, a command of its own).
int writeProperties(const unsigned char* properties)
{
    constexpr uint32_t n = 3;
    std::vector<unsigned char> packet(vx8_packet::HEADER_SIZE + 24 * n, 0);
    unsigned char frame[vx8_request_frame::SIZE] = {};
    put(frame, vx8_array_header::kind, vx8_array_header::REGULAR);
    put(frame, vx8_array_header::recordSize, vx8_request_frame::SIZE);
    put(frame, vx8_request_frame::opcode, op::SET_CTRL_PROPS);
    put(frame, vx8_request_frame::parameter32, get(properties, u32(8, "ref")));
    unsigned char* p = packet.data();
    put(p, vx8_packet::controllerId, FIRST);
    put(p, vx8_packet::descriptorCount, n);
    put(p, vx8_packet::command, opcodes::gen8::lib::DCMD);
    const auto descriptor = [&](uint32_t i, uint32_t length, const void* data) {
        put(p, vx8_packet::descriptors.at(i, vx8_packet::descriptor::pointer), reinterpret_cast<uintptr_t>(data));
        put(p, vx8_packet::descriptors.at(i, vx8_packet::descriptor::length), length);
        put(p, vx8_packet::descriptors.at(i, vx8_packet::descriptor::direction), 1);
    };
    descriptor(0, sizeof frame, frame);
    descriptor(1, 0, nullptr);
    descriptor(2, 152, properties);
    const int status = getRepoHandle()->setVX8Cmd(p, localServer(), simrig::SESSION);
    return status != 0 ? status : int(get(p, vx8_status::dcmdFirmwareStatus));
}

// A read of the other controller that reaches its library, so that the
// library's last request is not already the one a test waits for.
void sendElsewhere() { ASSERT_EQ(readCached(SECOND, op::GET_CTRL_INFO, 0, CONTROLLER_INFO, true).status, 0); }

int driveState(const Read& read)
{
    return read.status != 0 || read.answers[2].empty() ? -1 : int(get(read.answers[2].data(), qx8_pd_dynamic_info::state));
}

// What the first controller's library is held over: a read that fills its
// cache, the compatibility check (plain reads), a write, and the refresh
// the library is asked for by the controller's event, which waits on that
// controller's lane alone.
struct HeldCase {
    const char* what;
    uint32_t opcode;
    std::function<int()> call;
    uint16_t command = opcodes::gen8::lib::DCMD;
};

TEST(Gen8HeldController, ReadsOfEitherGenerationAndOtherEventsPassWhileOneControllersCommandIsWithItsLibrary)
{
    // The older side as the earlier tests left it: a clean-up would also
    // unload the Gen8 library that the later ones find loaded.
    ASSERT_NE(getCommandHelperInstance(), nullptr);
    listenForEvents();
    _COMMAND_HELPER_8_PARAMETERS read = params(FIRST);
    ASSERT_EQ(t().getGen8ControllerProp(&read), 0);
    static unsigned char properties[152];
    std::memcpy(properties, read.results[0], sizeof properties);
    uint32_t reference = 0;
    unsigned char status[vx8_packet::STATUS_BLOCK_SIZE] = {};
    ASSERT_EQ(getGen8ControllerReference(FIRST, &reference, simrig::LOCAL, simrig::SESSION, status), 0);
    put(properties, u32(8, "ref"), reference);
    const HeldCase cases[] = {
        {"a fill", op::GET_CTRL_PROPS, [] { return readCached(FIRST, op::GET_CTRL_PROPS, 0, PROPERTIES).status; }},
        {"the compatibility check", op::GET_QUERY_LIST,
         [] {
             uint8_t queryList = 0, error = 0, warning = 0;
             return t().isFwCompatibleWithApps(FIRST, &queryList, &error, &warning, simrig::LOCAL, simrig::SESSION);
         }},
        {"a write", op::SET_CTRL_PROPS,
         [] { return writeProperties(properties); }},
        {"an event's refresh", 0,
         [] {
             // The event is handled once the cache is marked, which follows
             // the library's refresh.
             const bool raised = simrig::control(std::string("event ") + FIRST_AT + " 256").rfind("ok", 0) == 0;
             return raised && simrig::eventually([] { return dirtyOf(FIRST, op::GET_CTRL_INFO, 0) == 1; }) ? 0 : -1;
         },
         opcodes::gen8::lib::LIBRARY_CACHE_REFRESH},
    };
    // The write's own event would mark the entries read warm below.
    ASSERT_EQ(simrig::control("events hold writes"), "ok");
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.what);
        resetCache();
        ASSERT_EQ(acquireRepoLock(), 0);
        for (int k = 0; k < 4; ++k) gRepoGen8FwCompList[64 * k + FIRST] = 0;
        ASSERT_EQ(releaseRepoLock(), 0);
        ASSERT_EQ(readCached(FIRST, op::GET_CTRL_INFO, 0, CONTROLLER_INFO).status, 0);
        ASSERT_EQ(readCached(SECOND, op::GET_CTRL_INFO, 0, CONTROLLER_INFO).status, 0);
        unsigned char older[qx_ctrl_info::SIZE] = {};
        ASSERT_EQ(simrig::readDcmd(simrig::QX, opcodes::GET_CTRL_INFO, 0, older, sizeof older), 0);
        sendElsewhere();

        HeldRead held(c.call);
        ASSERT_TRUE(simrig::eventually([&] { return withTheLibrary(FIRST, c.opcode, c.command); }));
        EXPECT_EQ(readCached(FIRST, op::GET_CTRL_INFO, 0, CONTROLLER_INFO).status, 0) << "a warm entry of its own";
        EXPECT_EQ(readCached(SECOND, op::GET_CTRL_INFO, 0, CONTROLLER_INFO).status, 0) << "a warm entry of another";
        EXPECT_EQ(readCached(SECOND, op::GET_CTRL_PROPS, 0, PROPERTIES).status, 0) << "another's fill";
        EXPECT_EQ(readCached(SECOND, op::GET_CTRL_PROPS, 0, PROPERTIES, true).status, 0) << "another's bypass";
        EXPECT_EQ(simrig::readDcmd(simrig::QX, opcodes::GET_CTRL_INFO, 0, older, sizeof older), 0)
            << "an older warm read";
        unsigned char drive[qx_pd_info::SIZE] = {};
        EXPECT_EQ(simrig::readDcmd(simrig::QX, opcodes::GET_PD_INFO, 8, drive, sizeof drive), 0) << "an older miss";
        // The other controller's event updates its cache meanwhile.
        ASSERT_EQ(simrig::control(std::string("event ") + SECOND_AT + " 463").rfind("ok", 0), 0u);
        EXPECT_EQ(simrig::control("settle"), "ok");
        EXPECT_EQ(dirtyOf(SECOND, op::GET_CTRL_PROPS, 0), 1);
        // Nothing of the held controller's own was marked meanwhile: its
        // event waits for its library.
        EXPECT_EQ(dirtyOf(FIRST, op::GET_CTRL_INFO, 0), 0) << "the other controller's event waited for this one's";
        EXPECT_FALSE(held.done()) << "the controller's library answered before the others were done";

        held.release();
        EXPECT_EQ(held.status(), 0);
    }
    ASSERT_EQ(simrig::control("events release"), "ok");
    ASSERT_EQ(simrig::control("settle"), "ok");
}

// The fill's answer predates what happened meanwhile: it is its request's
// answer, and the entry is read again by the next read.
TEST(Gen8HeldController, AnEventOrAWriteWhileAFillIsWithTheLibraryLeavesNoStaleEntry)
{
    listenForEvents();
    resetCache();
    const auto stateRead = [] { return driveState(readCached(FIRST, op::GET_PD_INFO, 1, DRIVE_INFO)); };
    const int before = stateRead();
    ASSERT_EQ(stateRead(), before);  // the drive's entry is clean after its second read
    ASSERT_EQ(dirtyOf(FIRST, op::GET_PD_INFO, 1), 0);
    const std::string event = std::string("event ") + FIRST_AT + " 638 argtype=18 id=1";
    ASSERT_EQ(simrig::control(event).rfind("ok", 0), 0u);
    ASSERT_EQ(simrig::control("settle"), "ok");
    ASSERT_EQ(dirtyOf(FIRST, op::GET_PD_INFO, 1), 1);
    sendElsewhere();
    {
        HeldRead fill(stateRead);
        ASSERT_TRUE(simrig::eventually([] { return withTheLibrary(FIRST, op::GET_PD_INFO); }));
        ASSERT_EQ(simrig::control(std::string("pd ") + FIRST_AT + " 1 state=0x00 silent"), "ok");
        ASSERT_EQ(simrig::control(event).rfind("ok", 0), 0u);
        ASSERT_EQ(simrig::control("settle"), "ok");
        fill.release();
        EXPECT_EQ(fill.status(), before) << "the fill answers what the controller said when it was asked";
    }
    EXPECT_EQ(dirtyOf(FIRST, op::GET_PD_INFO, 1), 1) << "the fill kept an answer from before the event";
    EXPECT_EQ(stateRead(), 1);

    // A write waits for the controller's fill, and marks what it changes after it.
    ASSERT_EQ(simrig::control("events hold writes"), "ok");
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    ASSERT_EQ(t().getGen8ControllerProp(&block), 0);
    unsigned char properties[152] = {};
    std::memcpy(properties, block.results[0], sizeof properties);
    const unsigned char written = properties[20] ^ 0x5A;
    properties[20] = written;
    resetCache();
    sendElsewhere();
    {
        HeldRead fill([] { return readCached(FIRST, op::GET_CTRL_PROPS, 0, PROPERTIES).status; });
        ASSERT_TRUE(simrig::eventually([] { return withTheLibrary(FIRST, op::GET_CTRL_PROPS); }));
        std::atomic<int> wrote{-1};
        std::thread write([&] {
            _COMMAND_HELPER_8_PARAMETERS set = params(FIRST);
            set.results[0] = properties;
            wrote = t().setGen8ControllerProp(&set);
        });
        fill.release();
        write.join();
        EXPECT_EQ(fill.status(), 0);
        EXPECT_EQ(wrote.load(), 0);
    }
    block = params(FIRST);
    ASSERT_EQ(t().getGen8ControllerProp(&block), 0);
    EXPECT_EQ(static_cast<unsigned char*>(block.results[0])[20], written);
    ASSERT_EQ(simrig::control("events release"), "ok");
    ASSERT_EQ(simrig::control("settle"), "ok");
}

// The resident memory of this process, in bytes.
long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The controller is held over the refresh its first event asks for, and
// 2,000 events come meanwhile: its lane keeps at most its cap of them, in
// little memory, and drops the rest as one gap; once it answers, its lane
// runs what it kept, then reads the controller whole (what the library
// keeps of it refreshed, every entry marked, one not marked by the events
// among them).
TEST(Gen8HeldController, ItsEventsPastItsLanesCapAreOneGapAndItIsReadWholeOnceItAnswers)
{
    listenForEvents();
    ASSERT_EQ(simrig::control("settle"), "ok");
    utils::Lanes& lanes = utils::controllerEventLanes();
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS phys = params(FIRST);
    ASSERT_EQ(t().getGen8PhyInfo(&phys), 0);
    phys = params(FIRST);
    ASSERT_EQ(t().getGen8PhyInfo(&phys), 0);
    ASSERT_EQ(dirtyOf(FIRST, op::GET_PHY_INFO, 0), 0);
    simrig::clearTrace();
    const unsigned gaps = lanes.gaps();
    const long before = residentBytes();

    ASSERT_EQ(simrig::control(std::string("hold ") + FIRST_AT), "ok");
    struct Release {
        ~Release() { simrig::control(std::string("release ") + FIRST_AT); }
    } release;
    ASSERT_EQ(simrig::control(std::string("event ") + FIRST_AT + " 256").rfind("ok", 0), 0u);
    ASSERT_TRUE(simrig::eventually([] { return simrig::control(std::string("held ") + FIRST_AT) == "1"; }));
    unsigned most = 0;
    for (int i = 1; i < 2000; ++i) {
        ASSERT_EQ(simrig::control(std::string("event ") + FIRST_AT + " 463").rfind("ok", 0), 0u);
        if (i % 100 == 0) most = std::max(most, lanes.pending());
    }
    // Every event has reached the lane, which waits on its held controller.
    ASSERT_EQ(simrig::control("settle"), "ok");
    most = std::max(most, lanes.pending());
    EXPECT_LE(most, utils::CONTROLLER_EVENT_CAP);
    EXPECT_EQ(lanes.pending(), utils::CONTROLLER_EVENT_CAP);
#if !defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer, freed memory waits in its quarantine and
    // every byte has its shadow: the resident figure is none of the queue's.
    EXPECT_LT(residentBytes() - before, 8L << 20) << "the queued events' memory";
#endif
    EXPECT_EQ(lanes.gaps(), gaps + 1) << "the drops are one gap";
    EXPECT_EQ(dirtyOf(FIRST, op::GET_PHY_INFO, 0), 0);

    ASSERT_EQ(simrig::control(std::string("release ") + FIRST_AT), "ok");
    ASSERT_EQ(simrig::control("settle"), "ok");
    EXPECT_EQ(lanes.pending(), 0u);
    EXPECT_EQ(lanes.gaps(), gaps + 1);
    EXPECT_EQ(commandsOf(opcodes::gen8::lib::LIBRARY_CACHE_REFRESH, FIRST), 2) << "the event's, then the mend's";
    EXPECT_EQ(dirtyOf(FIRST, op::GET_PHY_INFO, 0), 1) << "the controller was not read whole";
    EXPECT_EQ(dirtyOf(FIRST, op::GET_CTRL_PROPS, 0), 1);
}

}  // namespace
