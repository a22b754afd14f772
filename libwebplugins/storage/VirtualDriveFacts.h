#pragma once
// Facts about an older controller's virtual drives that several plugins
// need alike: the drive's and the controller's records, the ids a drive
// list holds, the SSD cache's membership list and its write policy, and
// why a drive's access is blocked. Each is read one way only, so that the
// single-drive route, the lists and the operations agree.

#include <cstdint>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libwebplugins/kit/ControllerAccess.h"

namespace plugins {
namespace vdfacts {

// Slot 112 into a zero-filled record; the slot's status.
int readInfo(ControllerAccess& access, std::uint8_t target, _QX_LD_INFO& info);
// Slot 2 into a zero-filled record; the slot's status.
int readController(ControllerAccess& access, _QX_CTRL_INFO& info);

// The target ids of a slot-111 list, no more than the list can hold.
std::vector<std::uint8_t> listedTargets(const _QX_LD_LIST& list);

// The SSD cache's membership list of slot 138, given back with slot 140
// on every path.
class SsdCachedList {
public:
    explicit SsdCachedList(_COMMAND_HELPER_INFO& table) : m_table(table) {}
    ~SsdCachedList();
    SsdCachedList(const SsdCachedList&) = delete;
    SsdCachedList& operator=(const SsdCachedList&) = delete;

    int read(ControllerAccess& access);
    // The ids the list holds, no more than its own size says.
    std::vector<std::uint8_t> targets() const;

private:
    _COMMAND_HELPER_INFO& m_table;
    _QX_LD_TARGETID_LIST* m_list = nullptr;
};

// Whether an SSD-cache drive of the controller caches the drive: false
// when the controller keeps no such list or the list cannot be read.
bool isSsdCached(ControllerAccess& access, unsigned target, const char* logText);
// The same for a caller that has already seen that the controller keeps
// the list: only the list is read.
bool inSsdCachedList(ControllerAccess& access, unsigned target, const char* logText);

// 1 when the controller's SSD-cache drives cache writes, else 0. A drive
// list that cannot be read raises a PluginException with the slot's text.
int ssdCacheWritePolicy(ControllerAccess& access);

// Whether the drive's access is blocked for the given reason (1 the SSD
// cache is offline, 2 the peer is unavailable) rather than by its own
// configured policy.
bool blockedBecause(const unsigned char* ld, std::uint64_t reason);

// The texts of a cache-policy byte's bits and of an access-policy code,
// as the drive group's member drives show them: forced write-back reads
// as write-back, and a transport-ready drive's access as read-write (it
// has a flag of its own there).
const char* readPolicyText(std::uint64_t cacheBits);
const char* writePolicyText(std::uint64_t cacheBits);
const char* ioPolicyText(std::uint64_t cacheBits);
const char* accessPolicyText(std::uint64_t code);

// The text slot 186 gives for a status, empty when it gives none.
std::string errorText(ControllerAccess& access, int status);

}  // namespace vdfacts
}  // namespace plugins
