// Whatever the command layer sends, the libraries answer a status, stay
// inside the caller's buffer and keep serving other threads.

#include <atomic>

#include "SimHarness.h"

namespace simtest {
namespace {

using namespace records;

using Robustness = SimTest;

// The libraries are told a length of 8192 while the vectors hold 8256 bytes, so an overrun of up
// to 64 bytes lands in memory the test owns and can inspect.
constexpr std::uint32_t BUFFER = 8192;
constexpr std::uint32_t GUARD = 64;

// Needs a vector of BUFFER + GUARD bytes whose tail was filled with 0xEE; it reads indices 8192 to
// 8255 without checking the size.
bool guardIntact(const std::vector<unsigned char>& buffer)
{
    for (std::uint32_t i = BUFFER; i < BUFFER + GUARD; ++i)
        if (buffer[i] != 0xEE) return false;
    return true;
}

TEST_F(Robustness, EveryLibraryCommandAnswersWithinTheBuffer)
{
    for (Entry entry : {h.qx, h.it, h.ir3, h.ir2}) {
        // The id is picked by comparing entry points, and IR2_ID is the fallback: a further
        // library in the list needs its own arm here, or it is called with the wrong id.
        const std::uint32_t controller = entry == h.qx    ? QX_ID
                                         : entry == h.it  ? IT_ID
                                         : entry == h.ir3 ? IR3_ID
                                                          : IR2_ID;
        for (unsigned type = 0; type < 12; ++type) {
            for (unsigned command = 0; command < 40; ++command) {
                if (type == 0 && command == 9) continue;  // exit forgets the registrations, nothing to answer
                std::vector<unsigned char> buffer(BUFFER + GUARD, 0xEE);
                std::memset(buffer.data(), 0, BUFFER);
                Packet p(std::uint8_t(type), std::uint8_t(command), controller);
                p.data(buffer.data(), BUFFER);
                // The status is dropped on purpose of the sweep: what counts is that the call
                // returns and leaves the guard alone.
                entry(p.bytes);
                ASSERT_TRUE(guardIntact(buffer)) << type << "/" << command;
            }
        }
    }
}

TEST_F(Robustness, EveryDcmdOpcodeAnswersWithinTheBuffer)
{
    unsigned answered = 0;
    for (std::uint32_t group = 1; group <= 0x0C; ++group) {
        for (std::uint32_t command = 0; command <= 0x20; ++command) {
            for (std::uint32_t sub = 0; sub <= 0x10; ++sub) {
                // Group 3, command 5, sub 1 gives 0x03050100; the low byte stays 0 throughout the
                // sweep.
                const std::uint32_t opcode = (group << 24) | (command << 16) | (sub << 8);
                std::vector<unsigned char> buffer(BUFFER + GUARD, 0xEE);
                std::memset(buffer.data(), 0, BUFFER);
                Dcmd d(QX_ID, opcode, buffer.data(), BUFFER, 2);
                // A known opcode answers within the buffer, or refuses a
                // length its record does not have.
                if (d.send(h.qx) != ctlsim::sim_status::INVALID_OPCODE) ++answered;
                ASSERT_TRUE(guardIntact(buffer)) << std::hex << opcode;
            }
        }
    }
    // Without this floor the sweep would also pass if the library refused every opcode as unknown
    // and wrote nothing.
    EXPECT_GT(answered, 50u);
}

TEST_F(Robustness, ConcurrentCallersTicksAndEventsDoNotInterfere)
{
    ASSERT_EQ(registerEvents(h.qx, QX_ID), 0u);
    // A running consistency check gives the ticks below something to advance while the readers
    // work.
    Dcmd cc(QX_ID, 0x03050100, nullptr, 0, 0);
    cc.mailbox(0, 1).mailboxWord(1, 1);
    ASSERT_EQ(cc.send(h.qx), 0u);
    std::atomic<unsigned> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                std::vector<unsigned char> info(qx_pd_info::SIZE);
                Dcmd d(QX_ID, 0x02020000, info.data(), qx_pd_info::SIZE);
                d.mailboxWord(0, 10);
                // The buffer starts zeroed, so finding device id 10 shows that this call's own
                // answer arrived. Mismatches are counted atomically and judged after the threads
                // end.
                if (d.send(h.qx) != 0 || get(info.data(), qx_pd_info::deviceId) != 10) ++failures;
            }
        });
    std::thread ticker([&] {
        for (int i = 0; i < 20; ++i) {
            h.sim().control("tick");
            h.sim().control("event 0 1");
        }
    });
    // The threads use locals by reference, so they must be joined before the counter is read and
    // before the test returns.
    for (std::thread& t : readers) t.join();
    ticker.join();
    EXPECT_EQ(failures.load(), 0u);
    const auto events = EventSink::get().take();
    // Twenty events are injected; the running check may add its own, hence a lower bound.
    EXPECT_GE(events.size(), 20u);
    for (const Received& e : events) EXPECT_EQ(e.reentryStatus, 0u);
}

}  // namespace
}  // namespace simtest
