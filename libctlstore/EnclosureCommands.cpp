// The enclosure, phy and lane slots of the older table: the SAS connectors,
// phys and mux modes and the phy link speed; the enclosure list, its
// extended records and the power of every slot (three entries of one
// cached opcode, told apart by mailbox byte 0), the enclosure status reads
// and SES pages, and slot power; the PCIe lanes and their speed. Plain
// slots are rows; the two-step lists and the status and SES reads are
// written out.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "libctlstore/ScsiFrame.h"
#include "libctlstore/SlotCommand.h"
#include "libctlstore/SlotDeclarations.h"
#include "libctlstore/SlotRows.h"

namespace {

using ctlstore::Check;
using ctlstore::DCMD_ONLY;
using ctlstore::noFill;
using ctlstore::Path;
using ctlstore::Slot;
using ctlstore::SlotCommand;
using Row = ctlstore::SlotRow;

namespace op = opcodes;
namespace lib = opcodes::lib;

enum RowIndex {
    SAS_CONNECTORS,
    PHY_LIST,
    MUX_MODES,
    PHY_CONNECTIONS,
    PHY_LINK_SPEED,
    ENCLOSURE_LIST,
    LANE_CONNECTIONS,
    LINK_CONFIG,
    LANE_SPEED
};

const Row ROWS[] = {
    {"getSASConnectors", op::GET_SAS_CONNECTORS, 2, records::qx_sas_connectors::SIZE, DCMD_ONLY, Path::Cached,
     Check::Controller, "  CmdHlpr:getSASConctrs:getVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"getSasPhyList", op::GET_SAS_PHY_LIST, 2, records::qx_sas_phy_list::SIZE, DCMD_ONLY, Path::Cached,
     Check::Controller, "  CmdHlpr:getSasPhyList:getVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
    {"getSasConfigMuxModeList", op::GET_SAS_MUX_MODE_LIST, 2, records::qx_mux_modes::SIZE, DCMD_ONLY, Path::Cached,
     Check::Controller, "  CmdHlpr:getSasCfgMuxModeList:getVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
    // The phy connections are the phy list's cache entry.
    {"getControllerPhyConnectionsInfo", op::GET_SAS_PHY_LIST, 2, records::qx_sas_phy_list::SIZE, DCMD_ONLY,
     Path::Cached, Check::Controller, "  CmdHlpr:getCtrlPhyConnInfo:getVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"setControllerPhyLinkSpeed", op::SET_CTRL_PHY_LINK_SPEED, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Controller,
     "  CmdHlpr:setCtrlPhyLinkSpd:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"getEnclosureList", op::GET_ENCL_LIST, 2, records::qx_encl_list::SIZE, lib::CTRL_ENCL_LISTS, Path::Cached,
     Check::Controller, "  CmdHlpr:getEnclList:getVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"getLaneConnections", op::GET_LANE_CONNECTIONS, 2, records::qx_lane_connections::SIZE, DCMD_ONLY, Path::Kept,
     Check::Controller, "  CmdHlpr:getLaneConn:getVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
    // A read without data: what the controller answers does not reach the caller.
    {"getLinkConfig", op::GET_LINK_CONFIG, 2, 0, DCMD_ONLY, Path::SetDcmdAlways, Check::Controller,
     "  CmdHlpr:getLnkCfg:setVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
    {"setLaneSpeed", op::SET_LANE_SPEED, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Controller,
     "  CmdHlpr:setLaneConn:setVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
};

template <typename Fill>
int run(RowIndex index, uint32_t controllerId, void* data, const char* serverId, const char* session, Fill fill)
{
    return ctlstore::runRow(ROWS[index], controllerId, 0, data, serverId, session, fill);
}

// Byte 0 of the enclosure lists' mailbox, and byte 16 of their library form.
enum ListSelector : uint8_t { ENCLOSURES = 0, EXTENDED = 1, SLOT_POWER_LIST = 2 };

// The two lists read twice: a first record whose header gives the full
// size, then the whole list, both through the cache under the list's key.
struct TwoStepList {
    const char* name;
    ListSelector selector;
    uint32_t dcmdFirst, libraryFirst;
    uint32_t (*fullSize)(const void* header);
    bool freeOnFailure;  // the slot-power list is never left with the caller after a failure
    const char* errorLine;
};

uint32_t extendedSize(const void* header)
{
    return uint32_t(records::get(header, records::qx_encl_list::extTotalSize));
}
uint32_t slotPowerSize(const void* header)
{
    namespace power = records::qx_encl_slot_power;
    return uint32_t(records::get(header, power::totalSize)) + power::LIST_HEADER;
}

const TwoStepList EXTENDED_LIST{"getEnclosureListExt",
                                EXTENDED,
                                records::qx_encl_info_ext::DCMD_FIRST_READ,
                                records::qx_encl_info_ext::LIBRARY_FIRST_READ,
                                extendedSize,
                                false,
                                "  CmdHlpr:getEnclListExt:getVXDPassthruCmd:rval=%d CtrlId=%d \n"};
const TwoStepList SLOT_POWER_INFO{"getEnclSlotDfcDevPowerInfoList",
                                  SLOT_POWER_LIST,
                                  records::qx_encl_slot_power::DCMD_FIRST_READ,
                                  records::qx_encl_slot_power::LIBRARY_FIRST_READ,
                                  slotPowerSize,
                                  true,
                                  "  CmdHlpr:getEnclSlotDfcDevPowerInfoList:getVXDPassthruCmd:rval=%d CtrlId=%d \n"};

void logListSizes(const TwoStepList& list, uint32_t controllerId, const void* header, uint32_t length,
                  uint32_t fullSize)
{
    if (list.selector == EXTENDED) {
        logMsg(DEBUG, "  CmdHlpr:getEnclListExt: CtrlId=%d, enclListExt->totalSize=%d EnclCount=%d \n",
               static_cast<int>(controllerId), static_cast<int>(fullSize),
               length >= 8 ? static_cast<int>(records::get(header, records::qx_encl_list::extCount)) : 0);
        return;
    }
    namespace power = records::qx_encl_slot_power;
    logMsg(DEBUG, "  CmdHlpr:getEnclSlotDfcDevPowerInfoList: CtrlId=%d, totalSize=%d totalSlotCount=%d fullSize=%d \n",
           static_cast<int>(controllerId), static_cast<int>(records::get(header, power::totalSize)),
           static_cast<int>(records::get(header, power::count)), static_cast<int>(fullSize));
}

int readTwoStepList(const TwoStepList& list, uint32_t controllerId, void** out, const char* serverId,
                    const char* session)
{
    Slot slot(list.name, controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    const bool dcmd = slot.takesDcmd();
    const uint32_t first = dcmd ? list.dcmdFirst : list.libraryFirst;
    *out = std::calloc(1, first);
    if (*out == nullptr) return LAYER_NO_MEMORY;
    SlotCommand command = ctlstore::commandOf(op::GET_ENCL_LIST, lib::CTRL_ENCL_LISTS, 2, first, *out);
    command.mailbox[0] = list.selector;
    command.parameterByte(16, list.selector);
    auto failed = [&](int status) {
        if (list.freeOnFailure) {
            std::free(*out);
            *out = nullptr;
        }
        return status;
    };
    int status = slot.send(command, Path::Cached, list.errorLine, true);
    if (status != 0) return failed(status);
    logListSizes(list, controllerId, *out, first, list.fullSize(*out));
    uint32_t length = first;
    status = ctlstore::readWholeList(
        out, first, first, &length,
        [&](void* buffer, uint32_t size) {
            command.length = size;
            command.data = buffer;
            return slot.send(command, Path::Cached, list.errorLine, true);
        },
        list.fullSize);
    if (*out == nullptr) return status;
    return status != 0 ? failed(status) : 0;
}

// The enclosure status reads: library commands only, cached under a
// pseudo-opcode and a key of the enclosure's device id, asking for the
// length the cache keeps for that enclosure.
int readEnclosureStatus(const char* name, uint32_t controllerId, uint16_t enclosureDeviceId, void* out,
                        const char* serverId, const char* session, uint32_t oemType, opcodes::LibraryCommand command,
                        uint32_t cacheOpcode, uint32_t defaultLength, const char* errorLine)
{
    constexpr uint32_t OEM_WITHOUT_STATUS = 3;
    constexpr int NOT_FOR_OEM = 15;
    constexpr int NO_CLEAN_ENTRY = 255;
    Slot slot(name, controllerId, serverId, session, false);
    if (oemType == OEM_WITHOUT_STATUS) return NOT_FOR_OEM;
    if (slot.check() != 0) return slot.check();
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    SlotCommand c = ctlstore::libraryCommand(command, defaultLength, out);
    c.ownKey = true;
    c.key[0] = uint8_t(enclosureDeviceId);
    c.key[1] = uint8_t(enclosureDeviceId >> 8);
    c.cacheOpcode = cacheOpcode;
    c.packetWord = true;
    c.word = enclosureDeviceId;
    // The caller's buffer holds the default length: a cached length above it,
    // or one of the cache's own failure codes, is not a length to ask for.
    const int cached =
        slot.table()->getDataSizeFromCache(uint16_t(controllerId), cacheOpcode, c.key, slot.serverNumber(), session);
    const bool layerFailure = cached >= LAYER_NO_REPOSITORY && cached <= LAYER_NO_CONTROLLER;
    if (cached != NO_CLEAN_ENTRY && !layerFailure && cached > 0 && uint32_t(cached) <= defaultLength)
        c.length = uint32_t(cached);
    return slot.send(c, Path::Cached, errorLine, true);
}

}  // namespace

extern "C" {

int getSASConnectors(uint32_t controllerId, struct _QX_SAS_CONNECTORS* out, const char* serverId, const char* session)
{
    return run(SAS_CONNECTORS, controllerId, out, serverId, session, noFill);
}

int getSasPhyList(uint32_t controllerId, void* out392, const char* serverId, const char* session)
{
    return run(PHY_LIST, controllerId, out392, serverId, session, noFill);
}

int getSasConfigMuxModeList(uint32_t controllerId, void* out5, const char* serverId, const char* session)
{
    return run(MUX_MODES, controllerId, out5, serverId, session, noFill);
}

int getControllerPhyConnectionsInfo(uint32_t controllerId, void* out392, const char* serverId, const char* session)
{
    return run(PHY_CONNECTIONS, controllerId, out392, serverId, session, noFill);
}

int setControllerPhyLinkSpeed(uint32_t controllerId, uint8_t phyId, uint8_t linkSpeed, const char* serverId,
                              const char* session)
{
    return run(PHY_LINK_SPEED, controllerId, nullptr, serverId, session, [&](SlotCommand& c) {
        c.mailbox[0] = phyId;
        c.mailbox[1] = linkSpeed;
        return 0;
    });
}

int getEnclosureList(uint32_t controllerId, struct _QX_ENCL_LIST* out, const char* serverId, const char* session)
{
    return run(ENCLOSURE_LIST, controllerId, out, serverId, session, [](SlotCommand& c) {
        c.mailbox[0] = ENCLOSURES;
        c.parameterByte(16, ENCLOSURES);
        return 0;
    });
}

int getEnclosureListExt(uint32_t controllerId, void** list, const char* serverId, const char* session)
{
    return readTwoStepList(EXTENDED_LIST, controllerId, list, serverId, session);
}

int getEnclSlotDfcDevPowerInfoList(uint32_t controllerId, void** list, const char* serverId, const char* session)
{
    return readTwoStepList(SLOT_POWER_INFO, controllerId, list, serverId, session);
}

int getEnclosureStatus(uint32_t controllerId, uint16_t enclosureDeviceId, void* out, const char* serverId,
                       const char* session, uint32_t oemType)
{
    return readEnclosureStatus("getEnclosureStatus", controllerId, enclosureDeviceId, out, serverId, session, oemType,
                               lib::ENCL_STATUS, op::ENCL_STATUS_KEY, records::qx_encl_status::DEFAULT_SIZE,
                               "  CmdHlpr:getEnclStatus:getVXDPassthruCmd:rval=%d CtrlId=%d \n");
}

int getEnclosureStatusExt(uint32_t controllerId, uint16_t enclosureDeviceId, void* out, const char* serverId,
                          const char* session, uint32_t oemType)
{
    return readEnclosureStatus("getEnclosureStatusExt", controllerId, enclosureDeviceId, out, serverId, session,
                               oemType, lib::ENCL_EXT_STATUS, op::ENCL_EXT_STATUS_KEY,
                               records::qx_encl_status_ext::DEFAULT_SIZE,
                               "  CmdHlpr:getEnclStatusExt:getVXDPassthruCmd:rval=%d CtrlId=%d \n");
}

int getEnclosureDiagPages(uint32_t controllerId, uint16_t deviceId, uint8_t pageCode, uint16_t allocationLength,
                          void* out, const char* serverId, const char* session)
{
    Slot slot("getEnclosureDiagPages", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    if (out == nullptr && allocationLength != 0) return LAYER_NULL_ARGUMENT;
    ctlstore::ScsiFrame frame(allocationLength);
    if (!frame.allocated()) return LAYER_NO_MEMORY;
    frame.target(deviceId, 1, 0);
    frame.cdb({records::ses_page::RECEIVE_DIAGNOSTIC_RESULTS, uint8_t(pageCode != 0 ? 1 : 0), pageCode,
               uint8_t(allocationLength >> 8), uint8_t(allocationLength), 0});
    SlotCommand command = frame.command();
    command.parameterWord(8, deviceId);
    // The pages an enclosure describes itself with change with its events.
    const int status = slot.send(command, Path::DriveKept, nullptr, false);
    if (status != 0) {
        logMsg(ERROR, "  CmdHlpr:getEnclDiagPages:getVXCmd:rval=%d CtrlId=%d \n", status,
               static_cast<int>(controllerId));
        return status;
    }
    if (allocationLength != 0) std::memcpy(out, frame.data(), allocationLength);
    return 0;
}

int setEnclSlotDfcDevPowerOp(uint32_t controllerId, uint16_t enclosureId, uint16_t slotIndex, uint8_t operation,
                             const char* serverId, const char* session)
{
    Slot slot("setEnclSlotDfcDevPowerOp", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    SlotCommand command = ctlstore::transfer(op::SET_ENCL_SLOT_POWER, 0, 0, nullptr);
    command.mailboxWord(0, enclosureId);
    command.mailboxWord(1, slotIndex);
    command.mailbox[4] = operation;
    const int status = slot.send(command, Path::SetDcmd, nullptr, false);
    if (status != 0)
        logMsg(ERROR, "  CmdHlpr:setEnclSlotDfcDevPowerOp:setVXDPassthruCmd:rval=%d CtrlId=%d EnclId=%d SlotIdx=%d \n",
               status, static_cast<int>(controllerId), enclosureId, slotIndex);
    return status;
}

int getLaneConnections(uint32_t controllerId, void* out392, const char* serverId, const char* session)
{
    return run(LANE_CONNECTIONS, controllerId, out392, serverId, session, noFill);
}

int getLinkConfig(uint32_t controllerId, void*, const char* serverId, const char* session)
{
    return run(LINK_CONFIG, controllerId, nullptr, serverId, session, noFill);
}

int setLaneSpeed(uint32_t controllerId, uint8_t laneId, uint8_t laneSpeed, const char* serverId, const char* session)
{
    return run(LANE_SPEED, controllerId, nullptr, serverId, session, [&](SlotCommand& c) {
        c.mailbox[0] = laneId;
        c.mailbox[1] = laneSpeed;
        return 0;
    });
}

}  // extern "C"
