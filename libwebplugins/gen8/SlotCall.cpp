// Calls on blocks of their own, and the foreign-drive count that the
// scan, the spares and the foreign configuration all start from.

#include "libwebplugins/gen8/SlotCall.h"

#include "libctlstore/Records.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/PersistentIds.h"

namespace plugins {
namespace gen8 {

using namespace records;

SlotCall::SlotCall(ControllerAccess8& access, std::uint32_t elementId) : m_access(access), m_table(access.table())
{
    m_block = access.parameters();
    for (void*& result : m_block.results) result = nullptr;
    m_block.secondId = elementId;
}

void SlotCall::release()
{
    // A buffer a call hands out twice goes back once.
    releaseResults(m_table, m_block.results);
    for (void*& result : m_block.results) result = nullptr;
}

std::vector<std::uint32_t> SlotCall::ids() const { return persistentIds(m_table, m_block.results[0]); }

std::uint32_t foreignDriveCount(ControllerAccess8& access)
{
    std::uint32_t count = 0;
    _COMMAND_HELPER_INFO_8& table = access.table();
    std::vector<std::uint32_t> ids;
    {
        const DeviceRead list(table, access.parameters(), AnswerReads::DRIVE_LIST);
        if (list.status() != 0) return 0;
        ids = persistentIds(table, list.result(0));
    }
    for (std::uint32_t id : ids) {
        const DeviceRead drive(table, access.parameters(), AnswerReads::DRIVE_INFO, id);
        // 1 is a read that answered with part of the records.
        if (drive.status() != 0 && drive.status() != 1) continue;
        const unsigned char* capabilities = drive.bytes(1);
        const unsigned char* dynamic = drive.bytes(2);
        if ((capabilities != nullptr && get(capabilities, qx8_pd_capabilities::foreign) != 0) ||
            (dynamic != nullptr && get(dynamic, qx8_pd_dynamic_info::foreign) != 0))
            ++count;
    }
    return count;
}

}  // namespace gen8
}  // namespace plugins
