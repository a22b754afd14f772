#pragma once
// Tables of Gen8 slot calls for the family tests: each slot called with an
// injected failure of its command, and the failed-command record it must
// leave (or leave untouched).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Gen8Rig.h"

namespace gen8check {

using Call = std::function<int(_COMMAND_HELPER_8_PARAMETERS&)>;

inline _COMMAND_HELPER_INFO_8& t() { return *gen8rig::table(); }

// A parameter block naming the object `id` of the first controller.
inline _COMMAND_HELPER_8_PARAMETERS named(uint16_t id)
{
    _COMMAND_HELPER_8_PARAMETERS block = gen8rig::params(gen8rig::FIRST);
    block.secondId = id;
    return block;
}

// One step of a scenario: a call, the status it answers and what then holds.
struct Step {
    const char* what;
    std::function<int()> call;
    int status;
    std::function<bool()> holds;
};
template <std::size_t N>
void runSteps(const Step (&steps)[N])
{
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.call(), s.status);
        if (s.holds) {
            EXPECT_TRUE(s.holds());
        }
    }
}

constexpr unsigned INJECTED = 0x0C;
constexpr uint16_t UNTOUCHED_COMMAND = 0xBEEF;
constexpr uint64_t UNTOUCHED_WORD = 0xAAAAAAAAu;
constexpr uint16_t NO_RECORD = 0;

struct FailureCase {
    const char* slot;
    std::string fail;  // the DCMD opcode ("0x...") or library command ("T/C") that fails
    Call call;
    uint16_t command;  // the record's command, or NO_RECORD
    std::vector<std::pair<unsigned, uint64_t>> words;
    bool frameWord = true;  // word 0 points at the request frame
};

// Registers a client for the Gen8 events, which registers the layer with
// the library, so that the controllers' events reach the cache.
inline int ignoreEvent(_VX8_AEN_CALLBACK_DETAIL, _VX8_CB_PARAMS, const char*, unsigned char) { return 0; }
inline void listenForEvents()
{
    static const bool registered = gen8rig::table()->registerGen8EvtCallback(&ignoreEvent, simrig::LOCAL) >= 0;
    (void)registered;
}

inline void expectFailures(const std::vector<FailureCase>& cases)
{
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.slot);
        gen8rig::resetCache();
        simrig::failNext(c.fail, INJECTED, 5);
        _COMMAND_HELPER_8_PARAMETERS block = gen8rig::params(gen8rig::FIRST);
        block.failedCommand = UNTOUCHED_COMMAND;
        for (uint64_t& w : block.requestWords) w = UNTOUCHED_WORD;
        EXPECT_EQ(c.call(block), int(INJECTED));
        if (c.command == NO_RECORD) {
            EXPECT_EQ(block.failedCommand, UNTOUCHED_COMMAND);
        } else {
            EXPECT_EQ(block.failedCommand, c.command);
            if (c.frameWord) {
                EXPECT_NE(block.requestWords[0], UNTOUCHED_WORD);
                EXPECT_NE(block.requestWords[0], 0u);
            }
            for (const auto& w : c.words) EXPECT_EQ(block.requestWords[w.first], w.second) << "word " << w.first;
        }
        simrig::control("clear");
    }
}

}  // namespace gen8check
