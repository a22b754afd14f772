#pragma once
// Writes that send a controller record back whole: the record is read
// afresh, past the cache, and the record's lock is held from that read to
// the write, so that a second write in between, changing other members, is
// not lost and no member from a stale entry is sent back. The lock is held
// across the controller's answers, so it is waited for as they are, with
// the request's answer slot lent out (utils::WaitingLock).
//
//   const utils::WaitingLock<std::mutex> held(recordLock(Generation::OLDER, access.serverId(),
//                                               access.controllerId(), opcodes::GET_BBU_PROPS));
//   utils::FreshReads fresh;  // older reads; Gen8: gen8::FreshRead
//   ... read, change, write ...

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/OutsideWait.h"

namespace plugins {

// The generations number their controllers and opcodes each on their own.
enum class Generation { OLDER, GEN8 };

// The lock of one record of one controller: the record of `kind` (its read
// slot's opcode) of element `element` (a drive's or a function's id; 0 for
// the controller's own records), one lock whichever name of the host the
// server id is. Never destroyed.
std::mutex& recordLock(Generation generation, const std::string& serverId, std::uint32_t controllerId,
                       std::uint32_t kind, std::uint32_t element = 0);

namespace gen8 {

// A Gen8 read past the cache: `read` runs with the block's bypass set, on
// result pointers cleared first. Read so, the answer's buffers are the
// caller's; they are given back when this goes (and the block's results
// that still name them cleared), so they may be used, changed or cleared
// until then.
class FreshRead {
public:
    FreshRead(const _COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block,
              const std::function<int()>& read);
    ~FreshRead();

    FreshRead(const FreshRead&) = delete;
    FreshRead& operator=(const FreshRead&) = delete;

    int status() const { return m_status; }

private:
    const _COMMAND_HELPER_INFO_8& m_table;
    _COMMAND_HELPER_8_PARAMETERS& m_block;
    void* m_results[16];
    int m_status;
};

}  // namespace gen8
}  // namespace plugins
