// The address operations of utils::LinuxSystem: the server's own address,
// the host's address sets, the private-range filter, the hardware address,
// address syntax tests and the resolver.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"

namespace utils {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr int kMaxAddresses = 64;

std::string dotted(const struct sockaddr* address)
{
    const auto* octets =
        reinterpret_cast<const unsigned char*>(&reinterpret_cast<const struct sockaddr_in*>(address)->sin_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
    return text;
}

struct QualifyingInterface {
    bool found = false;
    std::string address;
    unsigned char hardware[6] = {};
};

// The first configured IPv4 interface, in the kernel's order, that is not
// the loop-back and whose flags and hardware address can be read. The
// result is false when no socket could be opened.
bool walkInterfaces(QualifyingInterface& out)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    char buffer[1024];
    struct ifconf list;
    list.ifc_len = sizeof buffer;
    list.ifc_buf = buffer;
    if (ioctl(fd, SIOCGIFCONF, &list) == 0) {
        int count = list.ifc_len / static_cast<int>(sizeof(struct ifreq));
        const auto* entries = reinterpret_cast<const struct ifreq*>(buffer);
        for (int i = 0; i < count; ++i) {
            struct ifreq query;
            std::memcpy(&query, &entries[i], sizeof query);
            if (ioctl(fd, SIOCGIFFLAGS, &query) != 0) continue;
            if (query.ifr_flags & IFF_LOOPBACK) continue;
            if (ioctl(fd, SIOCGIFHWADDR, &query) != 0) continue;
            out.found = true;
            out.address = dotted(&entries[i].ifr_addr);
            std::memcpy(out.hardware, query.ifr_hwaddr.sa_data, sizeof out.hardware);
            break;
        }
    }
    close(fd);
    return true;
}

}  // namespace

int LinuxSystem::getServerIp(std::string& out) const
{
    formatted_log_t(FUNCTION_ENTRY, "getServerIp");
    QualifyingInterface chosen;
    if (!walkInterfaces(chosen)) return -1;
    if (!chosen.found) {
        out = kLoopback;
        return 1;
    }
    out = filterPrivateIPs(&chosen.address, 1).front();
    return 1;
}

int LinuxSystem::getServerIPSet(std::string* ipv4, std::string* ipv6, int* ipv4Count, int* ipv6Count) const
{
    formatted_log_t(FUNCTION_ENTRY, "getServerIPSet");
    struct ifaddrs* addresses = nullptr;
    if (getifaddrs(&addresses) != 0) return 0;

    int v4 = 0;
    int v6 = 0;
    for (struct ifaddrs* entry = addresses; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr) continue;
        if (entry->ifa_name != nullptr && std::strncmp(entry->ifa_name, "lo", 2) == 0) continue;
        char host[1025];
        int family = entry->ifa_addr->sa_family;
        if (family == AF_INET) {
            if (getnameinfo(entry->ifa_addr, sizeof(struct sockaddr_in), host, sizeof host, nullptr, 0,
                            NI_NUMERICHOST) != 0) {
                freeifaddrs(addresses);
                return 0;
            }
            if (v4 < kMaxAddresses) ipv4[v4++] = host;
        } else if (family == AF_INET6) {
            if (getnameinfo(entry->ifa_addr, sizeof(struct sockaddr_in6), host, sizeof host, nullptr, 0,
                            NI_NUMERICHOST) != 0)
                host[0] = '\0';
            std::string text = host;
            text = text.substr(0, text.find('%'));
            if (v6 < kMaxAddresses) ipv6[v6++] = text;
        }
    }
    *ipv4Count = v4;
    *ipv6Count = v6;
    formatted_log_t(DEBUG, "ipv4Cnt:%1%") % v4;
    formatted_log_t(DEBUG, "ipv6Cnt:%1%") % v6;

    std::vector<std::string> filtered = filterPrivateIPs(ipv4, v4);
    std::vector<std::string> kept;
    for (const std::string& address : filtered) {
        formatted_log_t(DEBUG, "Before checking for the loop back the IP Address is:%1%") % address;
        if (address == kLoopback) continue;
        formatted_log_t(DEBUG,
                        "After eliminating the loop back IP Address the IP Address that is getting "
                        "added is:%1%") %
            address;
        kept.push_back(address);
    }
    formatted_log_t(DEBUG, "nTempIPv4Cnt:%1%") % static_cast<int>(kept.size());
    if (kept.empty()) kept.push_back(kLoopback);
    // Never more than were stored or than fit the caller's array.
    int count = std::min(static_cast<int>(kept.size()), kMaxAddresses);
    for (int i = 0; i < count; ++i) ipv4[i] = kept[static_cast<std::size_t>(i)];
    *ipv4Count = count;
    freeifaddrs(addresses);
    return 1;
}

std::vector<std::string> LinuxSystem::filterPrivateIPs(std::string* addresses, int count) const
{
    std::vector<std::string> result(addresses, addresses + std::max(count, 0));
    std::vector<std::string> ranges;
    StringHelper::split(ranges, launcher::Preferences::get_instance()->getPrivateIPRangeDetails(), ",");

    std::vector<std::string> privateOnes;
    for (const std::string& address : result) {
        formatted_log_t(DEBUG, "strIP from the NICs for the private IP Filteration:%1%") % address;
        std::vector<std::string> octets;
        StringHelper::split(octets, address, ".");
        const std::string firstOctet = octets.empty() ? std::string() : octets.front();
        formatted_log_t(DEBUG, "strFirstOctet:%1%") % firstOctet;
        for (const std::string& range : ranges) {
            formatted_log_t(DEBUG, "strPrivateOctet:%1%") % range;
            if (firstOctet == range) {
                formatted_log_t(DEBUG, "It is falling under private IP range");
                privateOnes.push_back(address);
                break;
            }
        }
    }

    for (const std::string& removed : privateOnes) {
        formatted_log_t(DEBUG, "Removed IP:%1%") % removed;
        for (auto it = result.begin(); it != result.end();) {
            formatted_log_t(DEBUG, "strLocalIP:%1%") % *it;
            if (*it == removed) {
                formatted_log_t(DEBUG, "there is matching IP");
                it = result.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::string& left : result) formatted_log_t(DEBUG, "Left out IP which is valid:%1%") % left;
    if (result.empty()) result.push_back(kLoopback);
    return result;
}

// Session cookies name the server by this address on every request, the
// in-process ones included, so it is asked of the kernel until found once
// and then kept: a socket and an ioctl per interface each time cost more
// than the request around it.
std::string LinuxSystem::getMACAddress() const
{
    // Written once under the guard, before the flag; read without it after.
    static std::mutex guard;
    static char kept[18];
    static std::atomic<bool> found{false};
    if (found.load(std::memory_order_acquire)) return kept;
    QualifyingInterface chosen;
    if (!walkInterfaces(chosen) || !chosen.found) return "0";
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", chosen.hardware[0], chosen.hardware[1],
                  chosen.hardware[2], chosen.hardware[3], chosen.hardware[4], chosen.hardware[5]);
    std::lock_guard<std::mutex> lock(guard);
    if (!found.load(std::memory_order_relaxed)) {
        std::memcpy(kept, text, sizeof kept);
        found.store(true, std::memory_order_release);
    }
    return kept;
}

bool LinuxSystem::isIPv4Address(const std::string& text) const
{
    struct in_addr address;
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool LinuxSystem::isIPv6Address(const std::string& text) const
{
    struct in6_addr address;
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

hostent* LinuxSystem::getHostByName(const std::string& name) const
{
    formatted_log_t(FUNCTION_ENTRY, "getHostByName");
    hostent* entry = gethostbyname(name.c_str());
    if (entry == nullptr) formatted_log_t(CRITICAL, "Server Name could not recognized or gethostbyname() failed");
    return entry;
}

std::string LinuxSystem::getIPAddrs(const void*) const
{
    formatted_log_t(FUNCTION_ENTRY, "getIPAddrs");
    return "";
}

}  // namespace utils
