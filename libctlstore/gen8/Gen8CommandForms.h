#pragma once
// The building blocks of the Gen8 command families: one command in flight
// (its packet, request frame and descriptors, sent by one of the four
// routes, with the status check and the failed-command record), the
// controller reference that many requests carry, the cached read with its
// re-reads of lists that outgrow their first buffers, the plain uncached
// send of a command that carries buffers of its own, and the query list of
// drive bitmaps. A family slot is then its own values plus what is really
// its own.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/gen8/Gen8Repository.h"

namespace gen8 {

// How a command reaches the library: uncached write or read, the cached
// read (the bypass flag turns it into a plain read, or, for
// `CachedRefresh`, into the read that refreshes the cached entry), or the
// plain read whose answer is kept until the controller's next event or
// write (`Kept`; the bypass flag makes it a plain read).
enum class Route : std::uint8_t { Write, Read, Cached, CachedRefresh, Kept };

// A word of the failed-command record: the length of descriptor `from`
// (the word's own descriptor unless given) when `per` is 0, else
// (length - 8) / per.
struct RecordWord {
    static constexpr std::uint8_t OWN = 0xFF;
    std::uint8_t word;
    std::uint16_t per;
    std::uint8_t from = OWN;
};
using RecordWords = std::vector<RecordWord>;

// Record words k..last, all of one kind.
RecordWords recordRange(std::uint8_t first, std::uint8_t last, std::uint16_t per);

// The failed-command record of `packet` sent as `command`: word 0 the
// request frame (when `frameWord` is set) and the given words.
void recordPacket(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* packet, std::uint16_t command,
                  const RecordWords& words, bool frameWord = true);

class Command {
public:
    // A packet of `descriptors` for `command`; a DCMD (0x0202) gets the
    // calling thread's request frame for `opcode` in descriptor 0 and the
    // empty descriptor 1.
    Command(_COMMAND_HELPER_8_PARAMETERS* params, std::uint16_t command, std::uint32_t descriptors,
            std::uint32_t opcode = 0, std::size_t atLeast = 0);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // 0 when the command can be sent; 1025 or 1044 otherwise.
    int ready() const { return m_ready; }
    unsigned char* frame() const { return m_frame; }
    unsigned char* packet() const { return m_packet; }
    void set(std::uint32_t descriptor, std::uint32_t length, std::uint32_t direction, const void* data);
    void* data(std::uint32_t descriptor) const;
    std::uint32_t length(std::uint32_t descriptor) const;
    void setLength(std::uint32_t descriptor, std::uint32_t length);

    // Sends; the route's own status.
    int send(Route route, std::uint16_t mailboxKey = 0, std::uint8_t reread = 0,
             std::uint8_t mode = GEN8_MODE_DCMD_SIZED);
    std::uint16_t firmware() const;
    bool answered() const { return m_sent == 0 && firmware() == 0; }
    // getFwStatusCode's status; for a cached route whose repository did not
    // carry the command out, the repository's status.
    int status();
    // The last status() came from a repository that did not send.
    bool refused() const { return m_refused; }
    // The failed-command record: this command's code, word 0 the request
    // frame (a DCMD) and the given words.
    void record(const RecordWords& words, bool frameWord = true) const;
    // Puts the controller reference at frame byte 16. On failure the
    // reference's status block becomes this packet's and its status is
    // returned; nothing is sent then.
    int putControllerReference();
    // Buffers the library supplied on an uncached read of a cached route
    // (the bypass flag) are the caller's once handed out; a failed read
    // frees them here.
    void releaseLibraryBuffers(std::uint32_t first, std::uint32_t last);
    bool bypassing(Route route) const;

private:
    _COMMAND_HELPER_8_PARAMETERS* m_params;
    unsigned char* m_packet = nullptr;
    std::size_t m_capacity = 0;
    unsigned char* m_frame = nullptr;
    int m_ready = 0;
    int m_sent = 0;
    bool m_refused = false;
    std::uint16_t m_command;
};

// How a list in a reply buffer says how long it really is.
enum class Need : std::uint8_t {
    List,   // count at 2 times element size at 6, plus 8; only for two or more elements
    Sized,  // u32 at 4 plus `extra`; only for a size above 1
};
struct Regrow {
    Regrow(std::uint8_t d, Need n = Need::List, std::uint16_t e = 0) : descriptor(d), need(n), extra(e) {}
    std::uint8_t descriptor;
    Need need;
    std::uint16_t extra;
};

// Sets the reply descriptors' lengths (from descriptor 2) to what the lists
// they hold need; true when the command must be read again.
using GrowLists = bool (*)(unsigned char* packet, std::uint32_t replies);

// A cached read: data descriptors from 2, results 0.. from them.
struct CachedRead {
    CachedRead(const char* n, std::uint32_t o, std::vector<std::uint32_t> l, RecordWords r)
        : name(n), opcode(o), lengths(std::move(l)), record(std::move(r))
    {
    }
    const char* name;
    std::uint32_t opcode;
    std::vector<std::uint32_t> lengths;
    RecordWords record;
    bool keyed = false;  // the second id's low 16 bits at frame byte 16 and as mailbox key
    std::uint8_t mode = GEN8_MODE_DCMD_SIZED;
    Route route = Route::Cached;
    std::vector<Regrow> regrow;
    bool regrowAll = false;        // one list outgrowing its buffer re-reads all of them at their needs
    std::uint16_t mailboxKey = 0;  // for reads that are not keyed
    bool needIn16Bits = false;
    std::uint16_t acceptFirmware = 0;  // highest firmware status that still hands results out
    // Decides the re-read in place of `regrow`: every list is then read
    // again, into fresh buffers on the bypass path, with a clean status block.
    GrowLists grow = nullptr;
    // Descriptors that `grow` reads as arrays: like the arrays of `regrow`,
    // handed out only when their buffers hold every element counted.
    std::vector<std::uint8_t> lists;
};

// A data descriptor of a command sent once.
struct Data {
    std::uint32_t length;
    std::uint32_t direction;
    const void* data;
};
using FrameFill = std::function<void(unsigned char* frame)>;
// A DCMD sent once: the entry line (unless `name` is null), the controller
// reference at frame byte 16 when `reference` is set, the frame parameters
// `fill` writes, data descriptors from 2; the record on failure when
// `writeRecord` is set.
int sendDcmd(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint32_t opcode, Route route, bool reference,
             const std::vector<Data>& data, const RecordWords& record, const FrameFill& fill = {},
             bool writeRecord = true);
// The same DCMD sent as the plain uncached commands are, with no entry
// line: its status is the status block's alone, and buffers the library
// supplied (those given as null) are released when the command fails.
int sendBuffers(_COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t opcode, Route route, bool reference,
                const std::vector<Data>& data, const RecordWords& record, const FrameFill& fill = {},
                bool writeRecord = true);
// The controller reference for a request of `opcode` built later; its
// status as Command::putControllerReference gives it.
int controllerReference(_COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t opcode, std::uint32_t* reference);

// A whole read whose list counts more than its buffer holds (the list
// grew since the read before it) is made again at the new size, up to
// ctlstore::LIST_READS whole reads; a list still past its buffer then
// fails the read. `prepare` may add parameters to the frame before the
// first send.
int cachedRead(_COMMAND_HELPER_8_PARAMETERS* params, const CachedRead& read, const FrameFill& prepare = {});

// Bytes of a drive bitmap as its valid-bit count gives them (8 for none).
std::uint32_t bitmapBytes(const void* bitmap);
// The query list of drives or logical drives: an 8-byte first reply, then
// the whole bitmap, allocated here, in result 0 (null on any failure); a
// whole bitmap that counts more bits than it was read with is read again
// as a cached read's lists are.
// With `plainStatus` the whole bitmap is handed out once read, whatever its
// firmware status said of the first reply.
int queryBitmap(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint8_t type, std::uint32_t qualifier,
                bool alwaysQualifier, bool clearResults, bool plainStatus = false);

// A request frame's parameter at `offset`.
void putByte(unsigned char* frame, std::uint32_t offset, std::uint8_t value);
void putWord(unsigned char* frame, std::uint32_t offset, std::uint16_t value);
void putLong(unsigned char* frame, std::uint32_t offset, std::uint32_t value);

// Inputs 0 (at 0) and 2 (at 4) of the parameter block.
std::uint8_t inputByte(const _COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t offset);
std::uint16_t inputWord(const _COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t offset);
std::uint32_t inputLong(const _COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t offset);

// The need of an array list in `data`: count x element size + 8.
std::uint32_t listNeed(const void* data);
std::uint16_t listCount(const void* data);

}  // namespace gen8

// Exported commands of the families that are in no slot of the table.
extern "C" {
int issueMPIMessagePassthru(_COMMAND_HELPER_8_PARAMETERS* params, void* request, void* reply, std::uint16_t function,
                            std::uint8_t direction, void* data, std::uint32_t dataLength);
int getDiagBufferPageInfo(_COMMAND_HELPER_8_PARAMETERS* params);
int getGen8LdLBAData(std::uint32_t controllerId, std::uint16_t targetId, void* out, std::uint64_t lba,
                     std::uint32_t blocks, std::uint32_t length, const char* serverId, const char* session);
}
