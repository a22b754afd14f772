// The configuration slots of the older table: the controller's RAID
// configuration record (read, add, clear), the changes it allows, the
// foreign configurations (scan, import, clear, and the configuration an
// import would give) and the reconstruction of a logical drive.
//
// Controllers that take the extended configuration layout are told so on
// every configuration command; whether they do is read from the
// controller information on each call, since a firmware update may change
// it. A failed read of that information only leaves the flag off.

#include <cstdlib>
#include <cstring>

#include "libctlstore/SlotCommand.h"
#include "libctlstore/SlotDeclarations.h"
#include "libctlstore/SlotRows.h"

namespace {

using ctlstore::Check;
using ctlstore::Path;
using ctlstore::Slot;
using ctlstore::SlotCommand;
using Row = ctlstore::SlotRow;
namespace op = opcodes;
namespace lib = opcodes::lib;

// The value the configuration commands carry for the extended layout.
constexpr uint8_t EXTENDED_CONFIGURATION = 2;

enum RowIndex { ADD, ALLOWED_OPTIONS, CLEAR, SCAN_FOREIGN, IMPORT_FOREIGN, CLEAR_FOREIGN, RECONSTRUCTION };

const Row ROWS[] = {
    {"addConfigurationData", op::ADD_CONFIG_DATA, 1, 0, lib::CONFIG_ADD, Path::SetDcmd, Check::Controller,
     "  CmdHlpr:addCfgData:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"getConfigurationAllowedOptions", op::GET_CONFIG_ALLOWED_OPTIONS, 2, records::qx_config_allowed_ops::SIZE,
     lib::CONFIG_ALLOWED_OPS, Path::Cached, Check::Controller,
     "  CmdHlpr:getCfgAllowedOps:getVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"clearConfiguration", op::CLEAR_CONFIG, 0, 0, lib::CONFIG_CLEAR, Path::SetDcmd, Check::Controller,
     "  CmdHlpr:clrCfg:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"scanForeignConfigCmd", op::SCAN_FOREIGN_CONFIG, 2, records::qx_foreign_scan::SIZE, lib::CONFIG_FOREIGN_SCAN,
     Path::GetCmd, Check::None, "  CmdHlpr:scanFrgnCfg:getVXCmd:rval=%d ctrlId=%d\n"},
    {"importForeignConfiguration", op::IMPORT_FOREIGN_CONFIG, 0, 0, lib::CONFIG_FOREIGN_IMPORT, Path::GetCmd,
     Check::Controller, "  CmdHlpr:importFrgnCfg:getVXCmd:rval=%d ctrlId=%d\n"},
    {"clearForeignConfiguration", op::CLEAR_FOREIGN_CONFIG, 0, 0, lib::CONFIG_FOREIGN_CLEAR, Path::SetDcmd,
     Check::Controller, "  CmdHlpr:clrFrgnCfg:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"performReconstruction", op::START_LD_RECONSTRUCTION, 1, records::qx_reconstruction::SIZE, ctlstore::DCMD_ONLY,
     Path::SetDcmdAlways, Check::Controller, "  CmdHlpr:startRecon:setVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
};

template <typename Fill>
int run(RowIndex index, uint32_t controllerId, void* data, const char* serverId, const char* session, Fill fill)
{
    return ctlstore::runRow(ROWS[index], controllerId, 0, data, serverId, session, fill);
}

// Whether the controller takes the extended configuration layout, with the
// status of the information read that tells.
bool takesExtendedConfiguration(uint32_t controllerId, const char* serverId, const char* session, int& status)
{
    _QX_CTRL_INFO info{};
    status = getControllerInfo(controllerId, &info, serverId, session);
    if (status != 0) return false;
    namespace ctrl = records::qx_ctrl_info;
    return records::get(info.bytes, ctrl::ctrlInfoExtSupported) != 0 &&
           records::get(info.bytes, ctrl::qxConfigExt2Supported) != 0;
}

// A configuration record read in two steps: its size first, then the whole.
struct ConfigurationRead {
    const char* name;
    opcodes::Opcode opcode;
    opcodes::LibraryCommand library;
    bool foreign;  // the configuration after importing foreign configuration `index`
    const char* infoLine;
    const char* errorLine;
    const char* sizeLine;
};

const ConfigurationRead CONFIGURATION_DATA{
    "getConfigurationData",
    op::GET_CONFIG_DATA,
    lib::CONFIG_READ,
    false,
    "  CmdHlpr:getCfgData:getCtrlInfo:rval=%d ctrlId=%d\n",
    "  CmdHlpr:getCfgData:getVXDPassthruCmd:rval=%d ctrlId=%d\n",
    "  CmdHlpr:getCfgData:getVXDPassthruCmd:ctrlId=%d cfgData->size=%d #array=%d #LD=%d \n"};
const ConfigurationRead CONFIGURATION_AFTER_IMPORT{
    "readConfigAfterImport",
    op::READ_CONFIG_AFTER_IMPORT,
    lib::CONFIG_AFTER_IMPORT,
    true,
    "  CmdHlpr:readCfgAfterImport:getCtrlInfo:rval=%d ctrlId=%d \n",
    "  CmdHlpr:readCfgAfterImport:getVXDPassthruCmd:rval=%d ctrlId=%d\n",
    " CmdHlpr:readCfgAfterImport:getVXDPassthruCmd: ctrlId=%d cfgData->size=%d #array=%d #LD=%d \n"};

// The record is the caller's from its allocation on, whatever the status;
// a growth that fails leaves it released and the caller's pointer null.
int readConfiguration(const ConfigurationRead& read, uint32_t controllerId, uint8_t index, _QX_CONFIG_DATA** out,
                      const char* serverId, const char* session)
{
    namespace config = records::qx_config_data;
    Slot slot(read.name, controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    int infoStatus = 0;
    const bool extended = takesExtendedConfiguration(controllerId, serverId, session, infoStatus);
    logMsg(DEBUG, read.infoLine, infoStatus, static_cast<int>(controllerId));

    const bool dcmd = slot.takesDcmd();
    const uint32_t first = dcmd ? records::qx_config_read::FIRST_DCMD : records::qx_config_read::FIRST_LIBRARY;
    void* record = std::calloc(1, first);
    if (record == nullptr) return LAYER_NO_MEMORY;
    *out = static_cast<_QX_CONFIG_DATA*>(record);

    SlotCommand command = ctlstore::commandOf(read.opcode, read.library, 2, first, record);
    command.ownKey = true;
    if (read.foreign) {
        command.key[0] = index;
        command.mailbox[0] = index;
        command.parameterByte(8, index);
    }
    if (extended) {
        command.parameterByte(16, EXTENDED_CONFIGURATION);
        // Byte 0 of the after-import DCMD names the foreign configuration;
        // the extended layout is asked for in the byte after it.
        command.mailbox[read.foreign ? 1 : 0] = EXTENDED_CONFIGURATION;
    }
    int status = slot.send(command, Path::Cached, nullptr, false);
    if (status != 0) return status;

    // A record claiming less than was read is read again at the first size.
    void* grown = record;
    uint32_t size = first;
    status = ctlstore::readWholeList(
        &grown, first, first, &size,
        [&](void* buffer, uint32_t length) {
            if (dcmd) std::memset(buffer, 0, length);
            command.length = length;
            command.data = buffer;
            return slot.send(command, Path::Cached, read.errorLine, true);
        },
        [](const void* held) { return uint32_t(records::get(held, config::totalSize)); });
    *out = static_cast<_QX_CONFIG_DATA*>(grown);
    if (grown == nullptr) return status;
    // A record shorter than its header holds no counts to log.
    auto count = [&](const records::Field& field) {
        return records::fits(field, size) ? static_cast<int>(records::get(grown, field)) : 0;
    };
    logMsg(DEBUG, read.sizeLine, static_cast<int>(controllerId), count(config::totalSize), count(config::arrayCount),
           count(config::ldCount));
    return status;
}

// Without a buffer of the caller's the scan is made for its effect alone.
int scanForeignConfigCmd(uint32_t controllerId, void* out196, const char* serverId, const char* session)
{
    unsigned char dropped[records::qx_foreign_scan::SIZE];
    void* buffer = out196 != nullptr ? out196 : dropped;
    return run(SCAN_FOREIGN, controllerId, buffer, serverId, session, ctlstore::noFill);
}

}  // namespace

extern "C" {

int getConfigurationData(uint32_t controllerId, struct _QX_CONFIG_DATA** out, const char* serverId, const char* session)
{
    return readConfiguration(CONFIGURATION_DATA, controllerId, 0, out, serverId, session);
}

int readConfigAfterImport(uint32_t controllerId, uint8_t index, struct _QX_CONFIG_DATA** out, const char* serverId,
                          const char* session)
{
    return readConfiguration(CONFIGURATION_AFTER_IMPORT, controllerId, index, out, serverId, session);
}

int addConfigurationData(uint32_t controllerId, const struct _QX_CONFIG_DATA* configuration, const char* serverId,
                         const char* session)
{
    return run(ADD, controllerId, nullptr, serverId, session, [&](SlotCommand& c) {
        if (configuration == nullptr) return int(LAYER_NULL_ARGUMENT);
        int infoStatus = 0;
        const bool extended = takesExtendedConfiguration(controllerId, serverId, session, infoStatus);
        logMsg(DEBUG, "  CmdHlpr:addCfgData:getCtrlInfo:rval=%d \n", infoStatus);
        c.data = const_cast<_QX_CONFIG_DATA*>(configuration);
        c.length = uint32_t(records::get(configuration, records::qx_config_data::totalSize));
        if (extended) {
            c.mailbox[0] = EXTENDED_CONFIGURATION;
            c.parameterByte(16, EXTENDED_CONFIGURATION);
        }
        return 0;
    });
}

int getConfigurationAllowedOptions(uint32_t controllerId, void* out4, const char* serverId, const char* session)
{
    return run(ALLOWED_OPTIONS, controllerId, out4, serverId, session, ctlstore::noFill);
}

int clearConfiguration(uint32_t controllerId, uint8_t force, const char* serverId, const char* session)
{
    // The library form takes no force.
    return run(CLEAR, controllerId, nullptr, serverId, session, [&](SlotCommand& c) {
        c.mailbox[0] = force;
        return 0;
    });
}

int scanForeignConfig(uint32_t controllerId, void* out196, const char* serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "scanForeignConfig");
    const int valid = validateControllerIdOnServer(controllerId, getServerId(serverId), session);
    if (valid != 0) return valid;
    return scanForeignConfigCmd(controllerId, out196, serverId, session);
}

int importForeignConfiguration(uint32_t controllerId, uint8_t index, const char* serverId, const char* session)
{
    return run(IMPORT_FOREIGN, controllerId, nullptr, serverId, session, [&](SlotCommand& c) {
        c.mailbox[0] = index;
        c.parameterByte(8, index);
        return 0;
    });
}

int clearForeignConfiguration(uint32_t controllerId, uint8_t index, const char* serverId, const char* session)
{
    return run(CLEAR_FOREIGN, controllerId, nullptr, serverId, session, [&](SlotCommand& c) {
        c.mailbox[0] = index;
        c.parameterByte(8, index);
        return 0;
    });
}

int performReconstruction(uint32_t controllerId, const void* request136, uint8_t option, const char* serverId,
                          const char* session)
{
    return run(RECONSTRUCTION, controllerId, const_cast<void*>(request136), serverId, session, [&](SlotCommand& c) {
        std::memcpy(c.mailbox, request136, 4);
        c.mailbox[4] = option;
        return 0;
    });
}

}  // extern "C"
