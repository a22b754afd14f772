#pragma once
// Event records of both generations made byte by byte, a command table
// whose slots answer from a small state of the test's own, and JSON
// comparison helpers.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"

namespace fixtures {

// An older-generation record; offsets of the argument setters are
// relative to the argument area.
struct Gen7Record {
    _QX_EVT_DETAIL record{};
    Gen7Record(int argType, std::uint32_t code = 1, std::uint16_t locale = 0);
    Gen7Record& u8(std::uint32_t at, std::uint64_t value);
    Gen7Record& u16(std::uint32_t at, std::uint64_t value);
    Gen7Record& u32(std::uint32_t at, std::uint64_t value);
    Gen7Record& u64(std::uint32_t at, std::uint64_t value);
    Gen7Record& text(std::uint32_t at, const std::string& value);
    Gen7Record& fill(std::uint32_t at, std::uint32_t count, unsigned char value);
};

// A Gen8 event: its firmware record, description record and argument
// block, whose length says how much of the area the event delivers.
struct Gen8Event {
    std::vector<unsigned char> record = std::vector<unsigned char>(24, 0);
    std::vector<unsigned char> description = std::vector<unsigned char>(512, 0);
    std::vector<unsigned char> arguments;
    Gen8Event(int argType, std::uint32_t areaLength = 256, std::uint16_t locale = 0);
    Gen8Event& u8(std::uint32_t at, std::uint64_t value);
    Gen8Event& u16(std::uint32_t at, std::uint64_t value);
    Gen8Event& u32(std::uint32_t at, std::uint64_t value);
    Gen8Event& u64(std::uint32_t at, std::uint64_t value);
    Gen8Event& text(std::uint32_t at, const std::string& value);
    _ZALTRA_GEN8_EVENT wrapper() const;
};

// What the fake command table answers.
struct TableState {
    int controllerInfoStatus = 0;
    std::uint8_t eventOptions = 0;      // controller information byte 1958
    std::uint8_t enclosureOptions = 0;  // byte 1959
    std::string kind = "QX";
    int pdInfoStatus = 0;
    std::uint8_t pdDeviceType = 0;
    std::uint8_t pdActive = 0;
    std::uint32_t pdPausedWord = 0;
    int ldInfoStatus = 0;
    int ldListed = -1;  // the one logical drive the controller lists; -1: every target id
    int ldInfoReads = 0;
    std::uint8_t ldActive = 0;
    std::uint32_t ldPausedWord = 0;
    int oemStatus = 0;
    std::uint8_t oemType = 0;
    int hostStatus = 0;
    std::uint8_t hostSlot = 0;
    int connectorStatus = 0;
    int enclosureStatus = 0;
    int gen8InfoStatus = 0;
    std::uint8_t gen8Naming = 0;  // Gen8 controller information byte 282
};
TableState& state();
const _COMMAND_HELPER_INFO* gen7Table();
const _COMMAND_HELPER_INFO_8* gen8Table();
// Result buffers the Gen8 table handed out and not yet freed.
int gen8BuffersHeld();

json::UnknownElement parse(const std::string& text);
std::string show(const json::UnknownElement& element);
// The configured path of a controller of either generation on server "srv".
std::string controllerPath(const char* generation, unsigned int controllerId);
// Replaces every "$C" of the text by the path.
std::string withPath(std::string text, const std::string& path);

}  // namespace fixtures
