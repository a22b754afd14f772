// The firmware-maintenance slots of the older table: flashing an image
// (with the library's own flash command, or by DCMD frames in four steps),
// the image component list, the drive-security key (its id, a suggested
// key, creation, change, authentication and removal) and the certificate
// slots (signing request, slot action, import). Keys, passphrases and
// certificates pass through as the caller's records: nothing here reads
// them or writes them to the log.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "libctlstore/FirmwareFlash.h"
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

enum RowIndex {
    KEY_ID,
    SUGGESTED_KEY,
    CREATE_KEY,
    CHANGE_KEY,
    AUTHENTICATE_KEY,
    DELETE_KEY,
    EXPORT_CSR,
    MANAGE_SLOT,
    IMPORT_CERT
};

const Row ROWS[] = {
    {"getKeyIDForDevice", op::GET_CTRL_LOCK_KEY, 2, records::qx_key_id::SIZE, ctlstore::DCMD_ONLY, Path::GetCmd,
     Check::Controller, "  CmdHlpr:getKeyIDForDevice:rval=%d ctrlId=%d\n"},
    {"getControllerSuggestedScurityKey", op::GET_CTRL_SUGGESTED_SECURITY_KEY, 2, records::qx_suggested_key::SIZE,
     ctlstore::DCMD_ONLY, Path::GetCmd, Check::Controller, "  CmdHlpr:getCtrlSuggSecKey:getVXCmd:rval=%d \n"},
    {"createKeyController", op::CREATE_CTRL_LOCK_KEY, 1, records::qx_key_create::SIZE, ctlstore::DCMD_ONLY,
     Path::SetDcmd, Check::Controller, "  CmdHlpr:createKeyCtrl:setVXDPassthruCmd:rval=%d ctrl_id=%d\n"},
    {"changeKeyController", op::CHANGE_CTRL_LOCK_KEY, 1, records::qx_key_change::SIZE, ctlstore::DCMD_ONLY,
     Path::SetCmd, Check::Controller, "  CmdHlpr:chngKeyCtl:setVXCmd:rval=%d ctrlId=%d\n"},
    {"authenticateKeyController", op::AUTHENTICATE_CTRL_LOCK_KEY, 1, records::qx_key_authenticate::SIZE,
     ctlstore::DCMD_ONLY, Path::SetCmd, Check::Controller, "  CmdHlpr:authKeyCtrl:setVXCmd:rval=%d ctrlId=%d\n"},
    {"deleteKeyController", op::DELETE_CTRL_LOCK_KEY, 0, 0, ctlstore::DCMD_ONLY, Path::SetCmd, Check::Controller,
     "  CmdHlpr:delKeyCtrl:setVXCmd:rval=%d ctrlId=%d\n"},
    {"exportCSR", op::EXPORT_CSR, 3, records::qx_csr_exchange::SIZE, ctlstore::DCMD_ONLY, Path::SetCmd,
     Check::Controller, "  CmdHlpr:exportCSR:getVXDPassthruCmd:rval=%d ctrlId= %d \n"},
    {"manageSlot", op::MANAGE_CERT_SLOT, 1, records::qx_cert_slot_request::SIZE, ctlstore::DCMD_ONLY, Path::SetCmd,
     Check::Controller, "  CmdHlpr:manageSlot:setVXCmd:rval=%d ctrlId= %d \n"},
    {"importCert", op::IMPORT_CERT, 1, records::qx_cert_import::SIZE, ctlstore::DCMD_ONLY, Path::SetCmd, Check::None,
     "  CmdHlpr:importCert:getVXDPassthruCmd:rval=%d ctrlId= %d \n"},
};

template <typename Fill>
int run(RowIndex index, uint32_t controllerId, const void* data, const char* serverId, const char* session, Fill fill)
{
    return ctlstore::runRow(ROWS[index], controllerId, 0, const_cast<void*>(data), serverId, session, fill);
}

using ctlstore::noFill;

// The device id that names the controller itself rather than a drive.
constexpr uint16_t CONTROLLER_ITSELF = 0xFFFF;

// An image the caller handed in: at least one byte, and somewhere to read it.
bool hasImage(const void* image, uint32_t imageSize) { return image != nullptr && imageSize != 0; }

// The selector of the image components that wait for a reset.
constexpr uint16_t PENDING_IMAGES = 2;

// A flashed image waits for the next reset: the cached list of waiting
// components is stale from the moment the flash succeeds, before the
// controller's event about it arrives.
int afterFlash(const Slot& slot, int status)
{
    if (status == 0)
        markCachedEntryStale(slot.controllerId(), op::GET_IMAGE_COMPONENTS, PENDING_IMAGES, slot.serverNumber(),
                             slot.session());
    return status;
}

// One flash step: a DCMD through setVXDPassthruCmd for the server number given.
int sendStep(const char* name, uint32_t controllerId, int serverNumber, const char* session, SlotCommand command,
             const char* errorLine)
{
    Slot slot(name, controllerId, Slot::ServerNumber{static_cast<uint32_t>(serverNumber)}, session);
    if (slot.check() != 0) return slot.check();
    return slot.send(command, Path::SetDcmd, errorLine, true);
}

}  // namespace

extern "C" {

int flashFirmware(uint32_t controllerId, const void* image, uint32_t imageSize, uint8_t flashOption, uint8_t imageKind,
                  const char* serverId, const char* session)
{
    if (ctlstore::repositoryMissing("flashFirmware")) return LAYER_NO_REPOSITORY;
    Slot slot("flashFirmware", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (!hasImage(image, imageSize)) return LAYER_NULL_ARGUMENT;
    SlotCommand command = ctlstore::libraryCommand(lib::CTRL_FLASH, imageSize, const_cast<void*>(image));
    command.parameterByte(24, flashOption);  // the low byte of the u32 at 24
    command.parameterByte(16, slot.takesDcmd() ? 0 : imageKind);
    return afterFlash(slot,
                      slot.send(command, Path::SetCmd, "  CmdHlpr:flashFirmware:setVXCmd:rval=%d CtrlId=%d \n", true));
}

int openFwFlashDcmd(uint32_t controllerId, const void*, uint32_t imageSize, uint8_t, uint8_t, int serverNumber,
                    const char* session)
{
    if (imageSize == 0) {
        logMsg(FUNCTION_ENTRY, "%s \n", "openFwFlashDcmd");
        return LAYER_NULL_ARGUMENT;
    }
    SlotCommand command = ctlstore::transfer(op::OPEN_FW_FLASH, 0, 0, nullptr);
    command.mailboxLong(0, imageSize);
    return sendStep("openFwFlashDcmd", controllerId, serverNumber, session, command,
                    "  CmdHlpr:openFwFlashDcmd:setVXDPassthruCmd:rval=%d CtrlId=%d \n");
}

// Whole chunks first, then what remains of the image in a chunk of its own
// length, so that the controller receives every byte the open announced.
int downloadFwFlashDcmd(uint32_t controllerId, const void* image, uint32_t imageSize, uint8_t, uint8_t,
                        int serverNumber, const char* session)
{
    Slot slot("downloadFwFlashDcmd", controllerId, Slot::ServerNumber{static_cast<uint32_t>(serverNumber)}, session);
    if (slot.check() != 0) return slot.check();
    if (!hasImage(image, imageSize)) return LAYER_NULL_ARGUMENT;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[records::FLASH_CHUNK_SIZE]);
    if (!chunk) return LAYER_NO_MEMORY;
    const auto* bytes = static_cast<const unsigned char*>(image);
    for (uint32_t offset = 0; offset < imageSize; offset += records::FLASH_CHUNK_SIZE) {
        const uint32_t length =
            imageSize - offset < records::FLASH_CHUNK_SIZE ? imageSize - offset : records::FLASH_CHUNK_SIZE;
        std::memcpy(chunk.get(), bytes + offset, length);
        SlotCommand command = ctlstore::transfer(op::DOWNLOAD_FW_CHUNK, 1, length, chunk.get());
        command.mailboxLong(0, offset);
        const int status = slot.send(command, Path::SetDcmd,
                                     "  CmdHlpr:downloadFwFlashDcmd:setVXDPassthruCmd:rval=%d CtrlId=%d \n", true);
        if (status != 0) return status;
        if (imageSize - offset <= records::FLASH_CHUNK_SIZE) break;  // the offset would pass 4 GiB
    }
    return 0;
}

int flashFwFlashDcmd(uint32_t controllerId, uint8_t flashOption, int serverNumber, const char* session)
{
    SlotCommand command = ctlstore::transfer(op::FLASH_FW, 0, 0, nullptr);
    command.mailbox[0] = flashOption;
    return sendStep("flashFwFlashDcmd", controllerId, serverNumber, session, command,
                    "  CmdHlpr:flashFwFlashDcmd:setVXDPassthruCmd:rval=%d CtrlId=%d \n");
}

int closeFwFlashDcmd(uint32_t controllerId, int serverNumber, const char* session)
{
    return sendStep("closeFwFlashDcmd", controllerId, serverNumber, session,
                    ctlstore::transfer(op::CLOSE_FW_FLASH, 0, 0, nullptr),
                    "  CmdHlpr:closeFwFlashDcmd:setVXDPassthruCmd:rval=%d CtrlId=%d \n");
}

int flashFirmwareUsingDCMD(uint32_t controllerId, const void* image, uint32_t imageSize, uint8_t flashOption,
                           uint8_t imageKind, const char* serverId, const char* session)
{
    if (ctlstore::repositoryMissing("flashFirmwareUsingDCMD")) return LAYER_NO_REPOSITORY;
    Slot slot("flashFirmwareUsingDCMD", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (!hasImage(image, imageSize)) return LAYER_NULL_ARGUMENT;
    const int server = static_cast<int>(slot.serverNumber());
    int status = openFwFlashDcmd(controllerId, image, imageSize, flashOption, imageKind, server, session);
    if (status != 0) return status;
    status = downloadFwFlashDcmd(controllerId, image, imageSize, flashOption, imageKind, server, session);
    if (status == 0) status = flashFwFlashDcmd(controllerId, flashOption, server, session);
    // The close only ends a sequence that failed; its own status is logged by it.
    if (status != 0) closeFwFlashDcmd(controllerId, server, session);
    return afterFlash(slot, status);
}

// A two-step list read through the cache, one entry per selector: the
// header gives the list's whole size, then the whole list is read.
int getImageComponentInfo(uint32_t controllerId, _QX_FLASH_COMP_INFO** list, uint8_t selector, const char* serverId,
                          const char* session)
{
    namespace header = records::qx_image_components;
    const char* const errorLine = "  CmdHlpr:getImgCompInfo:getVXDPassthruCmd:rval=%d CtrlId=%d \n";
    Slot slot("getImageComponentInfo", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    if (list == nullptr) return LAYER_NULL_ARGUMENT;
    void* record = std::calloc(1, header::HEADER_SIZE);
    *list = static_cast<_QX_FLASH_COMP_INFO*>(record);
    if (record == nullptr) return LAYER_NO_MEMORY;
    SlotCommand command = ctlstore::transfer(op::GET_IMAGE_COMPONENTS, 2, header::HEADER_SIZE, record);
    command.mailbox[0] = selector;
    int status = slot.send(command, Path::Cached, errorLine, true);
    if (status != 0) return status;
    if (uint32_t(records::get(record, header::totalSize)) <= header::HEADER_SIZE) return 0;
    uint32_t length = header::HEADER_SIZE;
    status = ctlstore::readWholeList(
        &record, header::HEADER_SIZE, header::HEADER_SIZE, &length,
        [&](void* buffer, uint32_t size) {
            command.length = size;
            command.data = buffer;
            return slot.send(command, Path::Cached, errorLine, true);
        },
        [](const void* held) { return uint32_t(records::get(held, header::totalSize)); });
    *list = static_cast<_QX_FLASH_COMP_INFO*>(record);
    return status;
}

int getKeyIDForDevice(uint32_t controllerId, uint8_t keySelector, uint16_t deviceId, void* out256, const char* serverId,
                      const char* session)
{
    return run(KEY_ID, controllerId, out256, serverId, session, [&](SlotCommand& c) {
        c.mailboxWord(0, deviceId);
        if (deviceId == CONTROLLER_ITSELF) c.mailbox[2] = keySelector == 1 ? 1 : 0;
        return 0;
    });
}

int getControllerSuggestedScurityKey(uint32_t controllerId, void* out32, const char* serverId, const char* session)
{
    return run(SUGGESTED_KEY, controllerId, out32, serverId, session, noFill);
}

int createKeyController(uint32_t controllerId, const void* record364, uint8_t mailboxValue, uint8_t select0A,
                        uint8_t select04, uint8_t select10, const char* serverId, const char* session)
{
    namespace key = records::qx_key_create;
    return run(CREATE_KEY, controllerId, record364, serverId, session, [&](SlotCommand& c) {
        c.mailbox[0] = select10 == 1   ? key::MODE_EXTERNAL
                       : select0A == 1 ? key::MODE_TPM
                       : select04 == 1 ? key::MODE_CHANGE
                                       : mailboxValue;
        return 0;
    });
}

int changeKeyController(uint32_t controllerId, const void* record104, const char* serverId, const char* session)
{
    return run(CHANGE_KEY, controllerId, record104, serverId, session, noFill);
}

int authenticateKeyController(uint32_t controllerId, const void* record36, const char* serverId, const char* session)
{
    return run(AUTHENTICATE_KEY, controllerId, record36, serverId, session, noFill);
}

int deleteKeyController(uint32_t controllerId, const char* serverId, const char* session)
{
    return run(DELETE_KEY, controllerId, nullptr, serverId, session, noFill);
}

int exportCSR(uint32_t controllerId, void* exchange1312, uint32_t, const char* serverId, const char* session)
{
    return run(EXPORT_CSR, controllerId, exchange1312, serverId, session, noFill);
}

int manageSlot(uint32_t controllerId, const void* request8, uint32_t, const char* serverId, const char* session)
{
    namespace request = records::qx_cert_slot_request;
    return run(MANAGE_SLOT, controllerId, request8, serverId, session, [&](SlotCommand&) {
        logMsg(DEBUG, "  CmdHlpr:manageSlot:setVXCmd:slot =%d group = %d  action = %d\n",
               static_cast<int>(records::get(request8, request::slot)),
               static_cast<int>(records::get(request8, request::group)),
               static_cast<int>(records::get(request8, request::action)));
        return 0;
    });
}

int importCert(uint32_t controllerId, const void* certificate4104, const char* serverId, const char* session)
{
    if (ctlstore::repositoryMissing("importCert")) return LAYER_NO_REPOSITORY;
    return run(IMPORT_CERT, controllerId, certificate4104, serverId, session, noFill);
}

}  // extern "C"
