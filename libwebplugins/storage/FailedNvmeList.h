#pragma once
// The older command table's list of failed NVMe devices (slot 223), owned
// here and given back with free(). The command layer allocates the size the
// list's header gives and never less than its first read, so the walk stops
// at whichever ends first: the count the list claims, the records its
// allocation holds, or the record's own table of devices.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"

namespace plugins {

class FailedNvmeList {
public:
    FailedNvmeList() = default;
    ~FailedNvmeList() { std::free(m_list); }
    FailedNvmeList(const FailedNvmeList&) = delete;
    FailedNvmeList& operator=(const FailedNvmeList&) = delete;

    int read(const _COMMAND_HELPER_INFO& table, std::uint32_t controllerId, const char* server, const char* session)
    {
        return table.getFailedNVMeDetails(controllerId, &m_list, server, session);
    }

    // Calls visit with each device record until it answers false.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        namespace failed = records::qx_failed_nvme_list;
        if (m_list == nullptr) return;
        const std::uint64_t allocated =
            std::max<std::uint64_t>(records::get(m_list, failed::totalSize), failed::FIRST_READ);
        const std::uint64_t room =
            allocated < failed::devices.offset
                ? 0
                : std::min<std::uint64_t>((allocated - failed::devices.offset) / failed::devices.stride,
                                          failed::devices.count);
        std::uint64_t count = records::get(m_list, failed::count);
        if (count > room) {
            utils::formatted_log_t(WARNING, "failed-NVMe list counts %1% records, holds %2%") % count % room;
            count = room;
        }
        for (std::uint64_t i = 0; i < count; ++i)
            if (!visit(static_cast<const unsigned char*>(m_list) + failed::devices.entry(std::uint32_t(i)))) return;
    }

private:
    void* m_list = nullptr;
};

} // namespace plugins
