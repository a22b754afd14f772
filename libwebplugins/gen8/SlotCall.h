#pragma once
// One Gen8 command-table call on a block of its own: the request's
// controller, server and session, the element id the call names, and
// result buffers that go back to the command layer when the call goes
// out of scope, so a handler that returns early frees them all the same.
//
//   gen8::SlotCall configuration(access);
//   const int status = access.table().getGen8ConfigurationData(configuration.block());
//   if (status != 0) return configuration.failed(status, "...%1%");
//   const records::ListView spares = records::gen8List(configuration.result(6), ...);

#include <cstdint>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"

namespace plugins {
namespace gen8 {

class SlotCall {
public:
    explicit SlotCall(ControllerAccess8& access, std::uint32_t elementId = 0);
    ~SlotCall()
    {
        if (!m_lent) release();
    }
    SlotCall(const SlotCall&) = delete;
    SlotCall& operator=(const SlotCall&) = delete;

    _COMMAND_HELPER_8_PARAMETERS* block() { return &m_block; }
    const unsigned char* result(int i) const { return static_cast<const unsigned char*>(m_block.results[i]); }
    // Gives the results back now, for a block that is called again.
    void release();
    // The result buffers are the caller's (records a write sends): the
    // command layer does not own them and they are not given back.
    void lend() { m_lent = true; }
    // The ids of the bitmap a list slot left in result 0.
    std::vector<std::uint32_t> ids() const;
    // The report of this call's failure, from the error this block records
    // (ControllerAccess8::commandFailed); answers 500.
    ControllerAccess8::Status failed(int status, const char* logText)
    {
        return m_access.commandFailed(status, logText, &m_block);
    }

private:
    ControllerAccess8& m_access;
    _COMMAND_HELPER_INFO_8& m_table;
    _COMMAND_HELPER_8_PARAMETERS m_block;
    bool m_lent = false;
};

// The drives of the controller that carry foreign configuration data, as
// the drive list and each drive's records say: what decides whether a
// foreign configuration is worth reading. A drive whose read fails is not
// counted; a failed list counts none.
std::uint32_t foreignDriveCount(ControllerAccess8& access);

}  // namespace gen8
}  // namespace plugins
