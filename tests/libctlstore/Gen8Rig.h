#pragma once
// The Gen8 side of the command layer as the tests drive it, over the
// default topology's two Gen8 controllers: Gen8 ids 0 and 1, at topology
// positions 5 and 6 (the control socket's numbering). The Gen8 side is set
// up once per test process, as in the server.

#include <cstdint>
#include <string>
#include <vector>

#include "SimRig.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace gen8rig {

constexpr uint32_t FIRST = 0, SECOND = 1;
constexpr const char* FIRST_AT = "5";
constexpr const char* SECOND_AT = "6";

_COMMAND_HELPER_INFO_8* table();
uint32_t localServer();

// A DCMD packet for the opcode and the object `id` on a controller, with
// room for `descriptors` descriptors: descriptor 0 holds its request frame,
// 1 an empty parameter block; the caller describes the rest. The frame
// lives with the packet, which is therefore neither copied nor moved.
class DcmdPacket {
public:
    DcmdPacket(uint32_t controller, uint32_t opcode, uint16_t id, uint32_t descriptors);
    DcmdPacket(const DcmdPacket&) = delete;
    DcmdPacket& operator=(const DcmdPacket&) = delete;

    // A descriptor of `length` bytes in `direction` (1 to the library, 2
    // back), over `data` or, where null, a buffer the library supplies.
    void describe(uint32_t i, uint32_t length, uint32_t direction, const void* data);
    unsigned char* data() { return m_packet.data(); }

private:
    unsigned char m_frame[records::vx8_request_frame::SIZE] = {};
    std::vector<unsigned char> m_packet;
};

// A cached DCMD read through the Gen8 internal table (slot 1, or slot 5
// when bypassing): reply descriptors of the given lengths from 2, the
// object named by `id` in the request frame and the mailbox. The answer's
// buffers are copied into `answers`.
struct Read {
    int status = -1;
    std::vector<std::vector<unsigned char>> answers;
    std::vector<void*> pointers;
};
Read readCached(uint32_t controller, uint32_t opcode, uint16_t id, const std::vector<uint32_t>& lengths,
                bool bypass = false, uint8_t refresh = 0);

// Library round trips of a DCMD opcode or a library command since the last clear.
int sendsOf(uint32_t opcode);
int commandsOf(uint16_t command, uint32_t controller);
// How the simulator's trace begins the line of a library call `command`
// (to `controller`, or to any).
std::string callLine(uint16_t command, int64_t controller = -1);

// A parameter block for a Gen8 slot call on the local server.
_COMMAND_HELPER_8_PARAMETERS params(uint32_t controller);

// Marks every cached entry of both controllers dirty, then clears the trace.
void resetCache();

}  // namespace gen8rig

namespace gen8rig {

// The dirty flag of a cached entry: -1 when the opcode or the node is not cached.
int dirtyOf(uint32_t controller, uint32_t opcode, uint16_t node);
uint32_t counterOf(uint32_t controller, uint32_t opcode, uint16_t node);
// Drops a cached entry, as if it had never been read.
void forgetEntry(uint32_t controller, uint32_t opcode, uint16_t node);

// A batch of events as the Gen8 library hands it over: an event block with
// its four buffers, each event {code, argument type, argument data}.
struct EventBatch {
    struct Event {
        uint16_t code;
        uint16_t argType;
        std::vector<unsigned char> argument;
    };
    explicit EventBatch(const std::vector<Event>& events, uint32_t room = 128);
    ~EventBatch();
    _VX8_CB_PARAMS params;
    std::vector<unsigned char*> buffers;
    uint16_t codeAt(uint32_t i) const;
};
// The argument data naming a persistent id at its start.
std::vector<unsigned char> persistentIdArgument(uint16_t id);

}  // namespace gen8rig
