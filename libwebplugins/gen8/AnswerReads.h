#pragma once
// The records one Gen8 controller answer reads in two places, read once.
// The answer's health (asked in process, on the answer's own thread) and
// its device counts walk the same drive list, the same drives and their
// allocation units, and the same logical drives; the health, the
// enclosure count and the properties section look at the enclosure list
// and the controller's cached information and properties. While the
// answer runs, a scope on its thread keeps what the first read for the
// second. The scope ends with the answer, which gives every kept result
// back to the command layer; no other request or thread ever sees it. A
// read made outside such a scope is made and released on its own, as a
// single call.
//
//   gen8::AnswerReads scope(table, access.parameters());  // the answer
//   ...
//   gen8::DeviceRead drive(table, block, gen8::AnswerReads::DRIVE_INFO, id);
//   if (drive.status() > 1) continue;
//   const void* dynamic = drive.result(2);
//
// The kept buffers stay valid for the scope: each is either the caller's
// own or this thread's copy of a cache entry, which the cache changes
// only when this thread reads that entry again, and within the scope the
// thread reads these entries through the scope alone.

#include <cstdint>
#include <memory>
#include <vector>

#include "libctlstore/CommandHelper.h"

namespace plugins {
namespace gen8 {

// Gives a call's 16 result buffers back to the command layer; a buffer
// the call handed out twice is given back once.
void releaseResults(const _COMMAND_HELPER_INFO_8& table, void* const* results);

class AnswerReads {
public:
    enum Kind : std::uint8_t {
        DRIVE_LIST,          // every drive (query type 16)
        DRIVE_INFO,          // one drive's records
        DRIVE_UNITS,         // one drive's allocation units
        LOGICAL_DRIVE_LIST,  // every logical drive (query type 64)
        LOGICAL_DRIVE_INFO,  // one logical drive's records
        ENCLOSURE_LIST,      // the enclosure lists under the given id (0xFFFF: every enclosure)
        CONTROLLER_INFO,     // the controller's information as the cache keeps it
        CONTROLLER_PROPERTIES,  // the controller's properties as the cache keeps them
    };

    // What one call left: its status and results, and, for a call that
    // failed, its block as the call left it (for the failure report).
    struct Record {
        int status = 0;
        void* results[16] = {};
        std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> failure;
    };

    // Serves the requests of this thread that name the same controller,
    // server and session as `request`, until it goes.
    AnswerReads(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request);
    ~AnswerReads();
    AnswerReads(const AnswerReads&) = delete;
    AnswerReads& operator=(const AnswerReads&) = delete;

    // The scope of this thread that serves `request`, or none.
    static AnswerReads* serving(const _COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request);

    // The record of the kind and element, read at the first asking; the
    // reference holds until the next read.
    const Record& read(Kind kind, std::uint32_t id);

    // One call of the kind on `block` (its results emptied and the
    // element id set first); the request a unit read hands back beside its
    // answers is not the caller's and is taken out. Answers the status.
    static int call(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, Kind kind, std::uint32_t id);

private:
    struct Entry {
        Kind kind;
        std::uint32_t id;
        Record record;
    };

    _COMMAND_HELPER_INFO_8& m_table;
    _COMMAND_HELPER_8_PARAMETERS m_request;  // the ids served
    _COMMAND_HELPER_8_PARAMETERS m_block;    // the calls'
    // In the order of the first reads; the second walk asks in the same
    // order, so the search starts after the entry found last.
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
    AnswerReads* m_outer;
};

// One read of a record for a request: the answer's
// kept record when a scope serves the request on this thread, else a call
// on a block of the request's ids whose results go with this read.
class DeviceRead {
public:
    DeviceRead(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request, AnswerReads::Kind kind,
               std::uint32_t id = 0);
    ~DeviceRead();
    DeviceRead(const DeviceRead&) = delete;
    DeviceRead& operator=(const DeviceRead&) = delete;

    int status() const { return m_status; }
    const void* result(int index) const { return m_results[index]; }
    const unsigned char* bytes(int index) const { return static_cast<const unsigned char*>(m_results[index]); }
    void* const* results() const { return m_results; }
    // The block as the call left it: what a failure report reads.
    _COMMAND_HELPER_8_PARAMETERS* block() { return m_failure; }

private:
    _COMMAND_HELPER_INFO_8& m_table;
    bool m_kept = false;
    int m_status = 0;
    void* const* m_results = nullptr;
    void* m_keptResults[16];
    _COMMAND_HELPER_8_PARAMETERS* m_failure = nullptr;
    _COMMAND_HELPER_8_PARAMETERS m_own;  // filled only for a read of its own
};

}  // namespace gen8
}  // namespace plugins
