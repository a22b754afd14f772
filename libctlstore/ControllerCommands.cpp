// The controller-level slots of the older table: each turns its arguments
// into one controller command and hands the firmware's record back whole.

#include <cstdlib>
#include <cstring>

#include "libctlstore/LiveLooks.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/SlotCommand.h"
#include "libctlstore/SlotDeclarations.h"
#include "libctlstore/SlotRows.h"

namespace {

namespace op = opcodes;
using ctlstore::lookedOnce;
using ctlstore::lookKey;
using ctlstore::Path;
using ctlstore::Slot;
using ctlstore::SlotCommand;
using ctlstore::transfer;

// A configuration page goes both ways through the same command. `absent`
// is the status by which the firmware says the page asked is not there
// yet (0: none does): no failure, so its line is Debug.
int exchangeConfigPage(Slot& slot, void* data, uint32_t length, int absent = 0)
{
    SlotCommand command = transfer(op::EXT_MFG_PAGE, 3, length, data);
    logMsg(PERF, " v2 CmdHlpr:getConfigPage:getting ");
    const int status = slot.send(command, Path::GetCmd,
                                 "  CmdHlpr:getConfigPage:getting :getVXCmd:rval=%d ctrlId= %d \n", true, absent);
    logMsg(PERF, " v2 CmdHlpr:getConfigPage:recived ");
    return status;
}

struct ReadRow {
    const char* name;
    uint32_t opcode;
    uint32_t length;
    op::LibraryCommand library;  // the same read for controllers without DCMD frames
    const char* errorLine;
    bool errorWithId;
    // The status by which a library says its kind of controller has no
    // such read (0: none does): no failure, so its line is Debug.
    int notHad = 0;
};

// The cached reads, by slot.
enum ReadIndex {
    CTRL_INFO,
    PROP,
    EXT_PROP,
    TIME,
    PERSONALITY,
    ALARM,
    PCI,
    PCI_OEM,
    BIOS,
    MFC_DEFAULTS,
    MFC_MFG2,
    MFC_MFG,
    LOCK_KEY,
    HOST_INFO
};
const ReadRow READS[] = {
    {"getControllerInfo", op::GET_CTRL_INFO, 2488, op::lib::CTRL_INFO,
     "  CmdHlpr:getCtrlInfo:getVXDPassthruCmd:rval=%d \n", false},
    {"getControllerProp", op::GET_CTRL_PROPS, 64, op::lib::CTRL_PROPS,
     "  CmdHlpr:getCtrlProp:getVXDPassthruCmd:rval=%d \n", false},
    {"getControllerExtProp", op::GET_CTRL_PROPS, 128, op::lib::CTRL_PROPS,
     "  CmdHlpr:getCtrlExtProp:getVXDPassthruCmd:rval=%d \n", false},
    {"getControllerTime", op::GET_CTRL_TIME, 8, op::lib::DCMD_ONLY,
     "  CmdHlpr:getCtrlTime:getVXDPassthruCmd:rval=%d \n", false, records::qx_time_stamp::NOT_TAKEN},
    {"getControllerPersonalityInfo", op::GET_CTRL_PERSONALITY_INFO, 24, op::lib::DCMD_ONLY,
     "  CmdHlpr:getCtrlPersInfo:getVXDPassthruCmd:rval=%d CTRL_ID = %d \n", true},
    {"getAlarmState", op::GET_ALARM_STATE, 1, op::lib::CTRL_ALARM_STATE,
     "  CmdHlpr:getlAlarmState:getVXDPassthruCmd:rval=%d CtrlId=%d \n", true},
    {"getPCIInfo", op::PCI_INFO_KEY, 112, op::lib::CTRL_PCI_INFO,
     "  CmdHlpr:getPciInfo:getVXDPassthruCmd:rval=%d ctrlId=%d\n", true},
    {"getControllerPCIOEMInfo", op::GET_CTRL_PCI_OEM_INFO, 18, op::lib::DCMD_ONLY,
     "  CmdHlpr:getCtrlPciOemInfo:getVXDPassthruCmd:rval=%d CTRL_ID = %d \n", true,
     records::qx_pci_oem_info::NOT_TAKEN},
    {"getControllerBIOSData", op::GET_CTRL_BIOS_DATA, 64, op::lib::DCMD_ONLY,
     "  CmdHlpr:getCtrlBiosData:getVXDPassthruCmd:rval=%d CTRL_ID = %d \n", true},
    {"getMfcDefaults", op::GET_MFC_DEFAULTS, 80, op::lib::DCMD_ONLY,
     "  CmdHlpr:getMfcDef:getVXDPassthruCmd:rval=%d ctrlId=%d\n", true},
    {"getMfcMfg2", op::GET_MFC_MFG2, 32, op::lib::DCMD_ONLY,
     "  CmdHlpr:getMfcMfg2:getVXDPassthruCmd:rval=%d CtrlId=%d \n", true},
    {"getControllerMFCMFG", op::GET_CTRL_MFC_MFG, 32, op::lib::DCMD_ONLY,
     "  CmdHlpr:getCtrlMfcMfg:getVXDPassthruCmd:rval=%d CTRL_ID = %d \n", true},
    {"getControllerLockKey", op::GET_CTRL_LOCK_KEY, 256, op::lib::DCMD_ONLY,
     "  CmdHlpr:getCtrlLockKey:getVXDPassthruCmd:rval=%d CTRL_ID = %d \n", true},
    {"getHostInformation", op::GET_HOST_INFO, 64, op::lib::DCMD_ONLY,
     "  CmdHlpr:getHostInfo:getVXDPassthruCmd:rval=%d ctrlId= %d \n", true},
};

int cachedRead(ReadIndex index, uint32_t controllerId, void* out, const char* serverId, const char* session,
               const uint8_t* mailbox = nullptr, size_t mailboxBytes = 0)
{
    const ReadRow& row = READS[index];
    Slot slot(row.name, controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    SlotCommand command = transfer(row.opcode, 2, row.length, out);
    if (mailbox != nullptr) std::memcpy(command.mailbox, mailbox, mailboxBytes);
    if (row.opcode == op::PCI_INFO_KEY) {
        // Always the library's own command, cached under its internal key.
        command.libraryOnly = true;
        std::memset(command.mailbox, 0, sizeof command.mailbox);
    }
    if (!(row.library == op::lib::DCMD_ONLY)) {
        command.libraryForm = !command.libraryOnly;
        command.libType = row.library.type;
        command.libCommand = row.library.command;
    }
    return slot.send(command, Path::Cached, row.errorLine, row.errorWithId, row.notHad);
}

struct WriteRow {
    const char* name;
    uint32_t opcode;
    op::LibraryCommand library;  // the same write for controllers without DCMD frames
    const char* errorLine;
    bool errorWithId;
};

enum WriteIndex {
    MOD_PROP,
    MOD_EXT_PROP,
    SET_TIME,
    TEST_ALARM,
    SILENCE_ALARM,
    ENABLE_ALARM,
    DISABLE_ALARM,
    RESET,
    SET_PERSONALITY,
    SET_BEHAVIOR,
    SET_PROFILE,
    FACTORY_REPURPOSE
};
const WriteRow WRITES[] = {
    {"modifyControllerProp", op::MODIFY_CTRL_PROPS, op::lib::CTRL_SET_PROPS,
     "  CmdHlpr:modCtrlProp:setVXDPassthruCmd:rval=%d \n", false},
    {"modifyControllerExtProp", op::MODIFY_CTRL_PROPS, op::lib::CTRL_SET_PROPS,
     "  CmdHlpr:modCtrlPropExt:setVXDPassthruCmd:rval=%d \n", false},
    {"setControllerTime", op::SET_CTRL_TIME, op::lib::DCMD_ONLY, "  CmdHlpr:setCtrlTime:setVXDPassthruCmd:rval=%d \n",
     false},
    {"testAlarm", op::TEST_ALARM, op::lib::DCMD_ONLY, "  CmdHlpr:testAlarm:setVXDPassthruCmd:rval=%d CtrlId=%d \n",
     true},
    {"silenceAlarm", op::SILENCE_ALARM, op::lib::CTRL_ALARM_SILENCE,
     "  CmdHlpr:silenceAlarm:setVXDPassthruCmd:rval=%d CtrlId=%d \n", true},
    {"enableAlarm", op::ENABLE_ALARM, op::lib::CTRL_ALARM_ENABLE,
     "  CmdHlpr:enblAlarm:setVXDPassthruCmd:rval=%d CtrlId=%d \n", true},
    {"disableAlarm", op::DISABLE_ALARM, op::lib::CTRL_ALARM_DISABLE,
     "  CmdHlpr:dsblAlarm:setVXDPassthruCmd:rval=%d CtrlId=%d \n", true},
    {"resetController", 0, op::lib::CTRL_RESET, "  CmdHlpr:resetCtrl:setVXCmd:rval=%d CtrlId=%d \n", true},
    {"setControllerPersonalityInfo", op::SET_CTRL_PERSONALITY_INFO, op::lib::DCMD_ONLY,
     "  CmdHlpr:setCtrlPersnltyInfo:setVXDPassthruCmd:rval=%d ctrlId=%d\n", true},
    {"setControllerBehaviorMode", op::CTRL_BEHAVIOR_MODE, op::lib::DCMD_ONLY,
     "  CmdHlpr:setCtrlBhvMode:setVXDPassthruCmd:rval=%d ctrlId=%d\n", true},
    {"setControllerProfileInfo", op::SET_CTRL_PERSONALITY_INFO, op::lib::DCMD_ONLY,
     "  CmdHlpr:setCtrlPersnltyInfo:getVXDPassthruCmd:rval=%d ctrlId=%d\n", true},
    {"setControllerFactoryRepurpose", op::SET_CTRL_FACTORY_REPURPOSE, op::lib::DCMD_ONLY,
     "  CmdHlpr:setControllerFactoryRepurpose:getVXDPassthruCmd:rval=%d ctrlId=%d\n", true},
};

int write(WriteIndex index, uint32_t controllerId, const void* data, uint32_t length, const char* serverId,
          const char* session, const uint8_t* mailbox = nullptr, size_t mailboxBytes = 0, bool packetWord = false,
          uint16_t word = 0)
{
    const WriteRow& row = WRITES[index];
    Slot slot(row.name, controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (length != 0 && data == nullptr) return LAYER_NULL_ARGUMENT;
    SlotCommand command = transfer(row.opcode, length ? 1 : 0, length, const_cast<void*>(data));
    if (mailbox != nullptr) std::memcpy(command.mailbox, mailbox, mailboxBytes);
    command.packetWord = packetWord;
    command.word = word;
    if (!(row.library == op::lib::DCMD_ONLY)) {
        command.libraryForm = true;
        command.libraryOnly = row.opcode == 0;
        command.libType = row.library.type;
        command.libCommand = row.library.command;
    }
    return slot.send(command, row.opcode == 0 ? Path::SetCmd : Path::SetDcmd, row.errorLine, row.errorWithId);
}

}  // namespace

extern "C" {

int getControllerInfo(uint32_t controllerId, struct _QX_CTRL_INFO* out, const char* serverId, const char* session)
{
    return cachedRead(CTRL_INFO, controllerId, out, serverId, session);
}

int getControllerProp(uint32_t controllerId, struct _QX_CTRL_PROP* out, const char* serverId, const char* session)
{
    return cachedRead(PROP, controllerId, out, serverId, session);
}

int getControllerExtProp(uint32_t controllerId, void* out128, const char* serverId, const char* session)
{
    const uint8_t mailbox[1] = {1};
    return cachedRead(EXT_PROP, controllerId, out128, serverId, session, mailbox, sizeof mailbox);
}

int getControllerTime(uint32_t controllerId, void* out8, const char* serverId, const char* session)
{
    return cachedRead(TIME, controllerId, out8, serverId, session);
}

int getCurrentControllerTime(uint32_t controllerId, void* out8, const char* serverId, const char* session)
{
    Slot slot("getCurrentControllerTime", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (out8 == nullptr) return LAYER_NULL_ARGUMENT;
    // The clock is read live, once for all the descriptors of one answer.
    return lookedOnce(lookKey("getCurrentControllerTime", serverId, controllerId, 0), controllerId, out8, 8, [&] {
        SlotCommand command = transfer(op::GET_CTRL_TIME, 2, 8, out8);
        return slot.send(command, Path::LiveRead, "  CmdHlpr:getCurrCtrlTime:getVXCmd:rval=%d \n", false,
                         records::qx_time_stamp::NOT_TAKEN);
    });
}

int getControllerPersonalityInfo(uint32_t controllerId, void* out24, const char* serverId, const char* session)
{
    return cachedRead(PERSONALITY, controllerId, out24, serverId, session);
}

int getAlarmState(uint32_t controllerId, uint8_t* state, const char* serverId, const char* session)
{
    return cachedRead(ALARM, controllerId, state, serverId, session);
}

int getPCIInfo(uint32_t controllerId, void* out112, const char* serverId, const char* session)
{
    return cachedRead(PCI, controllerId, out112, serverId, session);
}

int getControllerPCIOEMInfo(uint32_t controllerId, void* out18, const char* serverId, const char* session)
{
    return cachedRead(PCI_OEM, controllerId, out18, serverId, session);
}

int getControllerBIOSData(uint32_t controllerId, void* out64, const char* serverId, const char* session)
{
    return cachedRead(BIOS, controllerId, out64, serverId, session);
}

int getMfcDefaults(uint32_t controllerId, struct _QX_MFC_DEFAULTS* out, const char* serverId, const char* session)
{
    return cachedRead(MFC_DEFAULTS, controllerId, out, serverId, session);
}

int getMfcMfg2(uint32_t controllerId, void* out32, const char* serverId, const char* session)
{
    return cachedRead(MFC_MFG2, controllerId, out32, serverId, session);
}

int getControllerMFCMFG(uint32_t controllerId, void* out32, uint8_t page, const char* serverId, const char* session)
{
    const uint8_t mailbox[1] = {page};
    return cachedRead(MFC_MFG, controllerId, out32, serverId, session, mailbox, sizeof mailbox);
}

int getControllerLockKey(uint32_t controllerId, void* out256, const char* serverId, const char* session)
{
    const uint8_t mailbox[2] = {0xFF, 0xFF};
    return cachedRead(LOCK_KEY, controllerId, out256, serverId, session, mailbox, sizeof mailbox);
}

int getHostInformation(uint32_t controllerId, void* out64, const char* serverId, const char* session)
{
    return cachedRead(HOST_INFO, controllerId, out64, serverId, session);
}

int modifyControllerProp(uint32_t controllerId, const struct _QX_CTRL_PROP* props, uint16_t word, const char* serverId,
                         const char* session)
{
    return write(MOD_PROP, controllerId, props, 64, serverId, session, nullptr, 0, true, word);
}

int modifyControllerExtProp(uint32_t controllerId, const void* props128, uint16_t word, const char* serverId,
                            const char* session)
{
    const uint8_t mailbox[1] = {1};
    return write(MOD_EXT_PROP, controllerId, props128, 128, serverId, session, mailbox, sizeof mailbox, true, word);
}

int setControllerTime(uint32_t controllerId, const void* time8, const char* serverId, const char* session)
{
    return write(SET_TIME, controllerId, time8, 8, serverId, session);
}

int testAlarm(uint32_t controllerId, const char* serverId, const char* session)
{
    return write(TEST_ALARM, controllerId, nullptr, 0, serverId, session);
}

int silenceAlarm(uint32_t controllerId, const char* serverId, const char* session)
{
    return write(SILENCE_ALARM, controllerId, nullptr, 0, serverId, session);
}

int enableAlarm(uint32_t controllerId, const char* serverId, const char* session)
{
    return write(ENABLE_ALARM, controllerId, nullptr, 0, serverId, session);
}

int disableAlarm(uint32_t controllerId, const char* serverId, const char* session)
{
    return write(DISABLE_ALARM, controllerId, nullptr, 0, serverId, session);
}

int resetController(uint32_t controllerId, const char* serverId, const char* session)
{
    return write(RESET, controllerId, nullptr, 0, serverId, session);
}

int setControllerPersonalityInfo(uint32_t controllerId, uint16_t personality, const char* serverId, const char* session)
{
    uint8_t mailbox[2];
    std::memcpy(mailbox, &personality, sizeof personality);
    return write(SET_PERSONALITY, controllerId, nullptr, 0, serverId, session, mailbox, sizeof mailbox);
}

int setControllerBehaviorMode(uint32_t controllerId, const void* record16, const char* serverId, const char* session)
{
    const uint32_t selector = 1;
    uint8_t mailbox[4];
    std::memcpy(mailbox, &selector, sizeof selector);
    return write(SET_BEHAVIOR, controllerId, record16, 16, serverId, session, mailbox, sizeof mailbox);
}

int setControllerProfileInfo(uint32_t controllerId, const char* serverId, const char* session, uint16_t personality,
                             uint16_t profileId)
{
    const uint8_t zeros[24] = {};
    uint8_t mailbox[4];
    std::memcpy(mailbox, &personality, 2);
    std::memcpy(mailbox + 2, &profileId, 2);
    return write(SET_PROFILE, controllerId, zeros, sizeof zeros, serverId, session, mailbox, sizeof mailbox);
}

int setControllerFactoryRepurpose(uint32_t controllerId, const char* serverId, const char* session)
{
    return write(FACTORY_REPURPOSE, controllerId, nullptr, 0, serverId, session);
}

int enablePerfInfo(uint32_t controllerId, uint16_t mode, uint16_t value, const char* serverId, const char* session)
{
    Slot slot("enablePerfInfo", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    // No command is defined for modes other than 0 and 1.
    if (mode > 1) return LAYER_NOT_AVAILABLE;
    uint32_t work = 0;
    SlotCommand command = transfer(op::START_CACHE_FLUSH, 0, sizeof work, &work);
    if (mode == 0) {
        command.mailbox[0] = 1;
    } else {
        command.mailbox[4] = static_cast<uint8_t>(value);
        command.mailbox[5] = static_cast<uint8_t>(value >> 8);
        command.mailbox[6] = 6;
    }
    return slot.send(command, Path::GetCmd, "  CmdHlpr:enblPrfInfo:setVXDPassthruCmd:rval=%d ctrlId=%d\n", true);
}

int getControllerAutoConfig(uint32_t controllerId, void* out16, const char* serverId, const char* session,
                            uint32_t modeGiven, uint8_t behaviorMode, uint32_t flagA, uint32_t flagB)
{
    Slot slot("getControllerAutoConfig", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (out16 == nullptr) return LAYER_NULL_ARGUMENT;
    SlotCommand command = transfer(op::CTRL_BEHAVIOR_MODE, 2, 16, out16);
    command.ownKey = true;
    uint16_t keyWord;
    if (modeGiven == 0) {
        keyWord = 0xFF;
    } else {
        keyWord = behaviorMode;
        command.mailbox[4] = flagB == 0 ? behaviorMode : 0;
        command.mailbox[5] = flagA != 0 && behaviorMode == 0 ? 1 : 0;
    }
    std::memcpy(command.key, &keyWord, sizeof keyWord);
    logMsg(DEBUG, "   CmdHlpr:getCtrlAutoCfg:mbox.b[0]=%d nSupportedBehaviorMode=%d \n", command.key[0],
           modeGiven == 0 ? 0xFF : behaviorMode);
    return slot.send(command, Path::Cached, "  CmdHlpr:getCtrlAutoCfg:getVXDPassthruCmd:rval=%d ctrlId=%d\n", true);
}

int getControllerPersonalityModeSupportedParams(uint32_t controllerId, void* out16, const char* serverId,
                                                const char* session, uint8_t behaviorMode, uint32_t flag)
{
    Slot slot("getControllerPersonalityModeSupportedParams", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (out16 == nullptr) return LAYER_NULL_ARGUMENT;
    SlotCommand command = transfer(op::CTRL_BEHAVIOR_MODE, 2, 16, out16);
    command.mailbox[0] = 3;
    command.mailbox[4] = behaviorMode;
    command.mailbox[5] = flag != 0 ? 1 : 0;
    command.ownKey = true;
    command.key[0] = static_cast<uint8_t>(behaviorMode | 0x30);
    logMsg(DEBUG, "  CmdHlpr:getCtrlPersnltySuppParam:mbox.b[0]=%d nSupportedBehaviorMode=%d \n", command.key[0],
           behaviorMode);
    return slot.send(command, Path::Cached, "  CmdHlpr:getCtrlPersnltySuppParam :getVXDPassthruCmd:rval=%d ctrlId=%d\n",
                     true);
}

int getControllerProfileInfo(uint32_t controllerId, void** list, const char* serverId, const char* session)
{
    Slot slot("getControllerProfileInfo", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (list == nullptr) return LAYER_NULL_ARGUMENT;
    logMsg(DEBUG, "  CmdHlpr:getCtrlProfInfo:nOffsetVal=%d \n", 6);
    namespace profiles = records::qx_profile_list;
    constexpr uint32_t FIRST = profiles::FIRST_READ, HEADER = profiles::HEADER_SIZE, PROFILE = profiles::PROFILE_SIZE;
    *list = std::calloc(1, FIRST);
    if (*list == nullptr) return LAYER_NO_MEMORY;
    SlotCommand command = transfer(op::GET_CTRL_PROFILE_LIST, 2, FIRST, *list);
    const char* errorLine = "  CmdHlpr:getCtrlProfInfo:getVXDPassthruCmd:rval=%d ctrlId=%d\n";
    int status = slot.send(command, Path::Kept, nullptr, false);
    const unsigned char* header = static_cast<const unsigned char*>(*list);
    const uint16_t size = static_cast<uint16_t>(records::get(header, profiles::profileSize));
    const uint16_t count = static_cast<uint16_t>(records::get(header, profiles::profileCount));
    logMsg(DEBUG, "  CmdHlpr:getCtrlProfInfo:getVXDPassthruCmd:rval=%d profCount = %d ProfileSize=%d \n", status, count,
           size);
    if (status != 0) {
        logMsg(ERROR, errorLine, status, static_cast<int>(controllerId));
        return status;
    }
    const uint32_t whole = static_cast<uint32_t>(count) * PROFILE + HEADER;
    logMsg(DEBUG, "  CmdHlpr:getCtrlProfInfo:size is =%d \n", whole);
    void* grown = std::realloc(*list, whole);
    if (grown == nullptr) {
        std::free(*list);
        *list = nullptr;
        return LAYER_NO_MEMORY;
    }
    std::memset(grown, 0, whole);
    *list = grown;
    command.length = whole;
    command.data = grown;
    status = slot.send(command, Path::Kept, errorLine, true);
    // The second answer is read only as far as the first one sized it, and
    // only as profiles of their full size.
    const records::ListView read(grown, whole, records::lists::PROFILES, PROFILE);
    if (status == 0 && !read.sound()) {
        logMsg(ERROR, "  CmdHlpr:getCtrlProfInfo:profCount = %d ProfileSize=%d past %d bytes\n", int(read.claimed()),
               int(read.stride()), int(whole));
        std::free(grown);
        *list = nullptr;
        return LAYER_NO_MEMORY;
    }
    return status;
}

int getCacheDetails(uint32_t controllerId, void** out, const char* serverId, const char* session)
{
    Slot slot("getCacheDetails", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    *out = std::calloc(1, 312);
    if (*out == nullptr) return LAYER_NO_MEMORY;
    SlotCommand command = transfer(op::GET_CACHE_DETAILS, 2, 312, *out);
    command.mailbox[0] = 2;
    return slot.send(command, Path::LiveRead, "  CmdHlpr:getCacheDetls:getVXCmd:rval=%d ctrlId=%d\n", true);
}

int getConfigPage(uint32_t controllerId, void* request, uint32_t length, const char* serverId, const char* session)
{
    Slot slot("getConfigPage", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (request == nullptr) {
        logMsg(ERROR, "configPage request is NULL");
        return -1;
    }
    // A certificate slot never written is read as empty.
    return exchangeConfigPage(slot, request, length, records::certificate_page::NOT_YET_WRITTEN);
}

int getExtenedManPage(uint32_t controllerId, void* out, uint32_t pageLength, uint8_t pageNumber, const char* serverId,
                      const char* session)
{
    constexpr uint32_t HEADER = records::ext_mfg_page_request::DATA_OFFSET;
    if (pageLength > records::ext_mfg_page_request::MAX_PAGE_LENGTH) return -1;
    unsigned char* work = static_cast<unsigned char*>(std::calloc(1, pageLength + HEADER));
    Slot slot("getExtenedManPage", controllerId, serverId, session);
    if (slot.check() != 0) {
        std::free(work);
        return slot.check();
    }
    if (work == nullptr || out == nullptr) {
        std::free(work);
        return -1;
    }
    namespace request = records::ext_mfg_page_request;
    records::put(work, request::action, 1);
    records::put(work, request::flags, 1);
    records::put(work, request::extPageLength, pageLength / 4);
    records::put(work, request::extPageType, 0x1A);
    records::put(work, request::pageVersion, 5);
    records::put(work, request::pageNumber, pageNumber);
    records::put(work, request::pageType, 0x0F);
    records::put(work, request::pageAddress, 0);
    const int status = exchangeConfigPage(slot, work, pageLength + HEADER);
    std::memcpy(out, work + HEADER, pageLength);
    std::free(work);
    return status;
}
}
