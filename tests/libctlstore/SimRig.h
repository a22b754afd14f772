#pragma once
// The simulated command libraries as the tests drive them: the control
// socket, the trace of entry calls (the count of library round trips), and
// the command layer's older table built over the default topology, whose
// controllers are indexed 0 QX, 1 software RAID, 2 IT (also listed by the
// IR-3 library), 3 IR-3 and 4 IR-2.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libctlstore/Repository.h"

#include "tests/common/Eventually.h"

namespace simrig {

constexpr uint32_t QX = 0, SWR = 1, IT = 2, IR3 = 3, IR2 = 4;
constexpr const char* LOCAL = "0";  // names the front server record: the local server
constexpr const char* SESSION = "test-session";

// One control line; returns the simulator's one-line answer.
std::string control(const std::string& line);

// Entry calls traced since the last clear(), optionally only lines holding `needle`.
int traced(const std::string& needle = std::string());
std::vector<std::string> traceLines();
void clearTrace();

// The older table, freshly built: clean-up of any previous build, failures
// cleared, then getCommandHelperInstance().
_COMMAND_HELPER_INFO* freshTable();

// A cached DCMD read through the internal repository table (slot 1).
int readDcmd(uint32_t controller, uint32_t opcode, uint16_t mailboxWord, void* out, uint32_t length);
// The same read past the cache, straight from the library.
int readDcmdFresh(uint32_t controller, uint32_t opcode, uint16_t mailboxWord, void* out, uint32_t length);

void usleepMs(int ms);

// The simulator's model as its control socket dumps it.
nlohmann::json modelState();
// The dumped controller at the model's position `index`.
nlohmann::json modelController(unsigned index);

// Injects a failure of the next `count` sends of an opcode ("0x03020000") or
// a library command ("3/0") to the model's controller `index` (-1: to any,
// and to library-wide commands).
void failNext(const std::string& what, unsigned status, int index = -1, unsigned count = 1);

// Waits until a condition holds (events reach the cache on the
// simulator's thread, slowly on a loaded machine).
using testsupport::eventually;

}  // namespace simrig
