#pragma once
// A live read taken once per answer: within a utils::SameLooks scope of
// the calling thread (libsysbase/SameLooks.h), the first look of a read's
// key is given again, its status and the bytes it wrote, to every repeat;
// so within a utils::RequestReads scope (libsysbase/RequestReads.h) until
// the request's first write, or until an event or a write of the
// controller marks its entries.

#include <cstdint>
#include <cstring>
#include <string>

#include "libctlstore/Repository.h"
#include "libsysbase/RequestReads.h"
#include "libsysbase/SameLooks.h"

namespace ctlstore {

// The key of a live read: what it reads and of which element.
inline std::string lookKey(const char* what, const char* serverId, uint32_t controllerId, uint32_t elementId)
{
    return std::string(what) + '/' + (serverId != nullptr ? serverId : "") + '/' + std::to_string(controllerId) + '/' +
           std::to_string(elementId);
}

// `look` writes `size` bytes at `out` and answers a status; the look is
// of the controller of index `controllerId`.
template <typename Look>
int lookedOnce(const std::string& key, uint32_t controllerId, void* out, std::size_t size, Look look)
{
    std::string seen;
    int status = 0;
    if (utils::SameLooks::find(key, seen) && seen.size() == sizeof status + size) {
        std::memcpy(&status, seen.data(), sizeof status);
        std::memcpy(out, seen.data() + sizeof status, size);
        return status;
    }
    // The request's look, behind the controller's marks when it was taken.
    const std::string requestKey = "look/" + key;
    const uint64_t marks = olderEntryMarks(controllerId);
    uint64_t taken = 0;
    if (utils::RequestReads::find(requestKey, seen) && seen.size() == sizeof taken + sizeof status + size) {
        std::memcpy(&taken, seen.data(), sizeof taken);
        if (taken == marks) {
            std::memcpy(&status, seen.data() + sizeof taken, sizeof status);
            std::memcpy(out, seen.data() + sizeof taken + sizeof status, size);
            return status;
        }
    }
    status = look();
    seen.assign(reinterpret_cast<const char*>(&status), sizeof status);
    seen.append(static_cast<const char*>(out), size);
    utils::SameLooks::keep(key, seen);
    if (utils::RequestReads::active())
        utils::RequestReads::keep(requestKey, std::string(reinterpret_cast<const char*>(&marks), sizeof marks) + seen);
    return status;
}

}  // namespace ctlstore
