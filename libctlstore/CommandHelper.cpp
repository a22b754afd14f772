// The older command table: its creation, the housekeeping slots, the
// status-code texts and the controller-id check every slot runs first.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "libctlstore/LockLog.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Repository.h"
#include "libctlstore/SlotDeclarations.h"
#include "libsysbase/Logger.h"

namespace {

using ctlstore::logLock;

struct StatusRow {
    const char* text;
    std::vector<std::pair<uint32_t, uint32_t>> keys;
};

// Never destroyed: a command sent from a library's event thread may read it
// while the process exits.
const std::vector<StatusRow>& statusRows()
{
    static const std::vector<StatusRow>& rows = *new std::vector<StatusRow>{
        {"0x1", {{0x8D, 0x8D}, {0x90, 0x90}}},
        {"0x11001",
         {{0x1, 0x2},
          {0x6, 0x6},
          {0x16, 0x16},
          {0x29, 0x2E},
          {0x37, 0x38},
          {0x3C, 0x3C},
          {0x5C, 0x5C},
          {0x60, 0x62},
          {0x7C, 0x7C},
          {0x84, 0x84},
          {0x404, 0x406},
          {0x40E, 0x40F},
          {0x800, 0x800},
          {0x6007, 0x6007},
          {0x8104, 0x8104},
          {0x821E, 0x821E}}},
        {"0x11002",
         {{0xC, 0xC},
          {0x23, 0x23},
          {0x8C, 0x8C},
          {0x91, 0x91},
          {0x95, 0x95},
          {0x40D, 0x40D},
          {0x410, 0x413},
          {0x600E, 0x600F},
          {0x800A, 0x800A},
          {0x820C, 0x820C}}},
        {"0x11003", {{0x22, 0x22}}},
        {"0x11004", {{0x1B, 0x1B}, {0x32, 0x32}, {0xFF, 0xFF}, {0x8005, 0x8005}, {0x8232, 0x8232}}},
        {"0x11005",
         {{0x5, 0x5},       {0x27, 0x27},    {0x33, 0x33}, {0x35, 0x35},     {0x39, 0x39},     {0x3E, 0x3E},
          {0x42, 0x4D},     {0x4F, 0x54},    {0x5E, 0x5E}, {0x64, 0x66},     {0x6B, 0x71},     {0x76, 0x76},
          {0x79, 0x7A},     {0x7D, 0x7D},    {0x7F, 0x83}, {0x88, 0x8B},     {0x93, 0x93},     {0x96, 0x98},
          {0x9C, 0x9D},     {0xA5, 0xA5},    {0xAA, 0xAA}, {0x600D, 0x600D}, {0x800D, 0x8014}, {0x8017, 0x8017},
          {0x8109, 0x8115}, {0x8117, 0x8117}}},
        {"0x11006", {{0xF, 0xF}, {0x36, 0x36}, {0x55, 0x56}, {0xA2, 0xA2}, {0xA6, 0xA7}, {0xAD, 0xAD}, {0xAF, 0xAF}}},
        {"0x11007",
         {{0x3, 0x4},       {0x9, 0x9},       {0x10, 0x15},     {0x19, 0x19},     {0x1E, 0x1E},     {0x24, 0x24},
          {0x26, 0x26},     {0x28, 0x28},     {0x30, 0x31},     {0x3B, 0x3B},     {0x40, 0x41},     {0x4E, 0x4E},
          {0x57, 0x58},     {0x67, 0x6A},     {0x87, 0x87},     {0x8E, 0x8F},     {0x94, 0x94},     {0x9A, 0x9A},
          {0xA0, 0xA0},     {0xA4, 0xA4},     {0xA9, 0xA9},     {0xAB, 0xAB},     {0x6008, 0x6008}, {0x800B, 0x800C},
          {0x8019, 0x8019}, {0x8101, 0x8101}, {0x8107, 0x8108}, {0x8116, 0x8116}, {0x8118, 0x8118}}},
        {"0x11008",
         {{0x17, 0x18},
          {0x1C, 0x1D},
          {0x25, 0x25},
          {0x3A, 0x3A},
          {0x3F, 0x3F},
          {0x73, 0x73},
          {0x75, 0x75},
          {0x77, 0x77},
          {0x85, 0x86},
          {0x6003, 0x6005},
          {0x600A, 0x600A},
          {0x801C, 0x801C},
          {0x8022, 0x8024},
          {0x8105, 0x8105}}},
        {"0x11009",
         {{0x1A, 0x1A},
          {0x1F, 0x1F},
          {0x5F, 0x5F},
          {0x72, 0x72},
          {0x7B, 0x7B},
          {0x9B, 0x9B},
          {0xAC, 0xAC},
          {0x6009, 0x6009},
          {0x801B, 0x801B},
          {0x8103, 0x8103},
          {0x821A, 0x821A}}},
        {"0x1100A", {{0x59, 0x59}, {0x74, 0x74}, {0x99, 0x99}, {0x8160, 0x8160}}},
        {"0x1100B", {{0x78, 0x78}, {0x92, 0x92}, {0xAE, 0xAE}}},
        {"0x11011", {{0x9E, 0x9F}}},
        {"0x11015", {{0xA1, 0xA1}, {0xA8, 0xA8}}},
        {"0x11016", {{0xA3, 0xA3}}},
        {"0x15001",
         {{0x7, 0x7},       {0xA, 0xB},       {0xD, 0xE},       {0x20, 0x21},     {0x2F, 0x2F},     {0x34, 0x34},
          {0x3D, 0x3D},     {0x5A, 0x5B},     {0x5D, 0x5D},     {0x63, 0x63},     {0x7E, 0x7E},     {0x407, 0x40C},
          {0x414, 0x415},   {0x6002, 0x6002}, {0x600B, 0x600C}, {0x8008, 0x8009}, {0x8015, 0x8016}, {0x8018, 0x8018},
          {0x801D, 0x801D}, {0x8020, 0x8020}, {0x8025, 0x8027}, {0x802C, 0x802C}, {0x8102, 0x8102}, {0x8106, 0x8106}}},
        {"0x15002", {{0x8007, 0x8007}}},
        {"0x15003",
         {{0x8, 0x8},
          {0x401, 0x403},
          {0x7FF, 0x7FF},
          {0x6001, 0x6001},
          {0x6006, 0x6006},
          {0x8002, 0x8004},
          {0x8006, 0x8006},
          {0x801A, 0x801A},
          {0x801E, 0x801F},
          {0x8021, 0x8021},
          {0x8028, 0x802B}}},
    };
    return rows;
}

Hashmap* gStatusCodeMap;

void fillStatusCodeMap()
{
    gStatusCodeMap = createHashmap(nullptr, nullptr);
    if (gStatusCodeMap == nullptr) return;
    for (const StatusRow& row : statusRows())
        for (const auto& range : row.keys)
            for (uint32_t status = range.first; status <= range.second; ++status) {
                char key[12];
                std::snprintf(key, sizeof key, "%x", status);
                setHashmap(gStatusCodeMap, key, const_cast<char*>(row.text));
            }
}

}  // namespace

extern "C" {

_COMMAND_HELPER_INFO* getCommandHelperInstance(void)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getCommandHelperInstance");
    // Every request asks for the table: once it is set up, readers share
    // the lock for the look.
    if (acquireRepoReadLock() == 0) {
        const bool ready = gStatusCodeMap != nullptr;
        releaseRepoReadLock();
        if (ready) return commandHelperTable();
    }
    if (acquireRepoLock() != 0) {
        if (initRepoMutex() != 0 || acquireRepoLock() != 0) return nullptr;
    }
    if (gStatusCodeMap == nullptr) {
        fillStatusCodeMap();
        if (initBrokerHandle(0) != 0) {
            destroyHashmap(gStatusCodeMap);
            gStatusCodeMap = nullptr;
            releaseRepoLock();
            return nullptr;
        }
        char mac[18] = {};
        copyVXBMacAddress(mac, sizeof mac);
        if (mac[0] == '\0') getMACAddress(mac);
        populateServerCache(mac);
    }
    releaseRepoLock();
    return commandHelperTable();
}

void destroyStatusCodeMap(void)
{
    destroyHashmap(gStatusCodeMap);
    gStatusCodeMap = nullptr;
}

// The same answer as looking the index up in slot 0's list, without
// copying the list: the index table does not change after start-up.
int validateControllerIdOnServer(uint32_t controllerId, uint32_t serverNumber, const char* session)
{
    BrokerFunction broker = getBrokerHandleFromList(serverNumber);
    if (broker == nullptr) return LAYER_NOT_FOUND;
    if (controllerId > 0xFFFF) return LAYER_NOT_IN_LIST;
    uint16_t index = static_cast<uint16_t>(controllerId);
    return broker(&index, serverNumber, session, BROKER_VALID_INDEX) == 1 ? 0 : LAYER_NOT_IN_LIST;
}

int validateControllerId(uint32_t controllerId, const char* serverId, const char* session)
{
    return validateControllerIdOnServer(controllerId, getServerId(serverId), session);
}

int getControllersList(uint16_t* indexes, uint8_t* count, const char* serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getControllersList");
    const TOVRIN_REPO_INFO* table = getTovrinRepoInfo();
    if (table == nullptr) return LAYER_NO_REPOSITORY;
    const int status = table->getControllerIndexList(indexes, count, getServerId(serverId), session);
    if (status != 0) logMsg(ERROR, "  CmdHlpr:getCtrlList:rval=%d \n", status);
    return status & 0xFFFF;
}

int getControllerGenName(uint32_t controllerId, char* kind, const char* serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getControllerGenName");
    const TOVRIN_REPO_INFO* table = getTovrinRepoInfo();
    if (table == nullptr) return LAYER_NO_REPOSITORY;
    const int valid = validateControllerId(controllerId, serverId, session);
    if (valid != 0) return valid;
    const int status =
        table->getControllerType(static_cast<uint16_t>(controllerId), kind, getServerId(serverId), session);
    if (status != 0) logMsg(ERROR, "  CmdHlpr:getCtrlType:rval=%d \n", status);
    return status & 0xFFFF;
}

int setRepositoryLogLevel(void)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "setRepositoryLogLevel");
    return 0;
}

const char* getErrorDesc(int status)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getErrorDesc");
    const char* format = "  CmdHlpr:getErrDesc: %s \n";
    const int locked = acquireRepoReadLock();
    logLock(format, locked, true);
    if (locked != 0) return "Failed to acquire Mutex";
    const char* text = nullptr;
    if (gStatusCodeMap != nullptr) {
        char key[12];
        std::snprintf(key, sizeof key, "%x", static_cast<unsigned>(status));
        text = static_cast<const char*>(getHashmap(gStatusCodeMap, key));
    }
    logLock(format, releaseRepoReadLock(), false);
    return text ? text : "Error";
}

int getRepositoryVersion(char** version)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getRepositoryVersion");
    const TOVRIN_REPO_INFO* table = getTovrinRepoInfo();
    if (table == nullptr) return LAYER_NO_REPOSITORY;
    if (version == nullptr) return LAYER_NULL_ARGUMENT;
    const char* text = table->repositoryVersion();
    *version = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    if (*version == nullptr) return LAYER_NO_MEMORY;
    std::strcpy(*version, text);
    return 0;
}

int getVXVersion(char* out32, int libraryType)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getVXVersion");
    if (out32 == nullptr) return LAYER_NULL_ARGUMENT;
    if (libraryType >= 0 && libraryType <= 5) std::memcpy(out32, getVXBLibVersionText() + 32 * libraryType, 32);
    return 0;
}

int getDriverVersion(uint32_t controllerId, void* out112, const char* serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getDriverVersion");
    const TOVRIN_REPO_INFO* table = getTovrinRepoInfo();
    if (table == nullptr) return LAYER_NO_REPOSITORY;
    if (out112 == nullptr) return LAYER_NULL_ARGUMENT;
    unsigned char packet[records::vx_packet::SIZE] = {};
    records::put(packet, records::vx_packet::type, opcodes::lib::CTRL_DRIVER_VERSION.type);
    records::put(packet, records::vx_packet::command, opcodes::lib::CTRL_DRIVER_VERSION.command);
    records::put(packet, records::vx_packet::controllerId, controllerId);
    records::put(packet, records::vx_packet::dataLength, 112);
    records::put(packet, records::vx_packet::dataPointer, reinterpret_cast<uintptr_t>(out112));
    const uint8_t mailbox[12] = {};
    const int status =
        table->getVXDPassthruCmd(packet, opcodes::DRIVER_VERSION_KEY, mailbox, getServerId(serverId), session);
    if (status != 0) logMsg(ERROR, "  CmdHlpr:getDrvVer:rval=%d \n", status);
    return status & 0xFFFF;
}

int cleanUp(const char* serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "cleanUp");
    const TOVRIN_REPO_INFO* table = getTovrinRepoInfo();
    if (table == nullptr) return LAYER_NO_REPOSITORY;
    if (acquireRepoLock() == 0) {
        destroyStatusCodeMap();
        releaseRepoLock();
    }
    return table->memoryCleanUp(getServerId(serverId)) & 0xFFFF;
}

int loadServer(_INDIRECT_SERVER_PARAMETERS* server)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "loadServer");
    if (server == nullptr) return LAYER_NULL_ARGUMENT;
    char serverText[sizeof server->serverId + 1] = {};
    std::memcpy(serverText, server->serverId, sizeof server->serverId);
    uint32_t serverNumber = getServerId(serverText);
    if (serverNumber == static_cast<uint32_t>(LAYER_NOT_FOUND)) {
        serverNumber = getPossibleServerId();
        if (addNodeToServerNameList(serverNumber, serverText) != 0) return LAYER_NO_MEMORY;
    }
    const int status = populateRemoteServerCache(server, serverNumber, server->sessionId);
    if (status != 0) logMsg(ERROR, "  CmdHlpr:loadServer:popRemoteSrvCache:rval=%d \n", status);
    return status & 0xFFFF;
}

int unLoadServer(_INDIRECT_SERVER_PARAMETERS* server)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "unLoadServer");
    if (server == nullptr) return LAYER_NULL_ARGUMENT;
    char serverText[sizeof server->serverId + 1] = {};
    std::memcpy(serverText, server->serverId, sizeof server->serverId);
    logMsg(DEBUG, "  CmdHlpr:unLoadServer: VMr srv: srvId=%s \n", serverText);
    const uint32_t serverNumber = getServerId(serverText);
    if (serverNumber == static_cast<uint32_t>(LAYER_NOT_FOUND)) return 0;
    const int status = logoutIndirectServerUser(server, serverNumber, server->sessionId);
    if (status != 0) logMsg(ERROR, "  CmdHlpr:unLoadServer:logoutIndrtSrvUsr:rval=%d \n", status);
    return status & 0xFFFF;
}

// The security-protocol flags are the firmware's to report; this layer
// reports none and leaves the caller's byte as it was.
int getSecurityProtocol(uint32_t, uint8_t*, const char*, const char*) { return 0; }
int getSecurityProtocolDetails(void) { return 0; }

int getOpCodeUpdateCounter(uint32_t controllerId, uint32_t opcode, uint16_t mailboxWord, uint32_t* counter,
                           const char* serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getOpCodeUpdateCounter");
    const uint32_t serverNumber = getServerId(serverId);
    const TOVRIN_REPO_INFO* table = getTovrinRepoInfo();
    if (table == nullptr) return LAYER_NO_REPOSITORY;
    const bool dcmd = table->isDcmdPassThruSupported(static_cast<uint16_t>(controllerId), serverNumber, session);
    uint8_t mailbox[12] = {};
    const uint16_t word = opcode == opcodes::READ_CONFIG_AFTER_IMPORT && !dcmd ? 0x00FF : mailboxWord;
    std::memcpy(mailbox, &word, sizeof word);
    return table->getCounterFromRepository(controllerId, opcode, mailbox, counter, serverNumber, session);
}

void setRepositoryCacheMode(uint8_t mode)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "setRepositoryCacheMode");
    setRepositoryCacheModeValue(mode);
}

void setRepositoryRetryCounter(uint16_t count)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "setRepositoryRetryCounter");
    setRepositoryRetryCountValue(count);
    logMsg(DEBUG, "  CmdHlpr:setRepoRtryCntr:gDcmdRtryCnt=%d nRtryCntr= %d \n", getRepositoryRetryCount(), count);
}

// The paired free slots release the one list they are given.
int freeControllerProfileInfo(void* list) { return freeMem(list); }
int freeImageCompListMem(void* list) { return freeMem(list); }
int freePhysicalDevicesListMem(void* list) { return freeMem(list); }
int freeLDQueryListMem(void* list) { return freeMem(list); }
int freeSSCDLDsMem(void* list) { return freeMem(list); }
int freeEnclosureListExtMem(void* list) { return freeMem(list); }
int freeBBUModes(void* list) { return freeMem(list); }
int freeConfigurationDataMem(void* record) { return freeMem(record); }
int freeReadConfigAfterImportMem(void* record) { return freeMem(record); }
int freeEventListMem(void* list) { return freeMem(list); }
int freeDEQUEUELogMem(void* log) { return freeMem(log); }
}
