#pragma once
// The parser of failures that reached the controller: the command
// library's return code is 0 (it passed the controller's answer on) or at
// least 0x40000000. The status kind of the status block chooses how the
// failure is put into words:
//
//   FirmwareFailuresParser.cpp  the dispatch, the configuration-page and
//                               DCMD kinds, the template filler and the
//                               operation in progress
//   DcmdStatusHandlers.cpp      one handler per DCMD status
//   FirmwareStatusKinds.cpp     the ignore, no-task, SCSI, NVMe, PEL and
//                               download kinds and the I/O-controller status
//   InvalidParameterNames.cpp   the name of the field a DCMD rejected as an
//                               invalid parameter, per DCMD
//
// A parser keeps no state: every operation reads the error block and
// appends to the list of texts that the handler joins.

#include <cstdint>
#include <string>

#include "libwebplugins/gen8/ErrorHandler.h"

namespace plugins {

// One row of a structure's field map; a map ends with offset 0 and an
// empty name (a row with offset 0 and a name is an ordinary row).
struct __OFFSET_VARNAME_MAPS {
    std::uint32_t offset;
    const char* name;
};

class FirmwareFailuresParser : public ErrorParser {
public:
    typedef int (FirmwareFailuresParser::*Handler)(__ERROR_PARAMS*, json::Array&);

    int GetErrorStrings(__ERROR_PARAMS* error, json::Array& texts) override;

    int DcmdStatusParser(__ERROR_PARAMS* error, json::Array& texts);
    int ConfigPageInfoParser(__ERROR_PARAMS* error, json::Array& texts);
    int GetFunctionHandle(__ERROR_PARAMS* error, json::Array& texts, Handler& handler);
    static std::string createGenericErrorMessage(json::Array arguments, std::string text);
    int GetOperationDescription(__ERROR_PARAMS* error, json::Array& texts);

    // The other status kinds and the I/O controller.
    int IgnoreStatusParser(__ERROR_PARAMS* error, json::Array& texts);
    int NoTaskStatusParser(__ERROR_PARAMS* error, json::Array& texts);
    int HandleIOCStatus(__ERROR_PARAMS* error, json::Array& texts);
    int HandleIOCInfo(__ERROR_PARAMS* error, json::Array& texts);
    int ScsiStatusParser(__ERROR_PARAMS* error, json::Array& texts);
    void setSCSIStatusErrorMsg(std::uint16_t scsiStatus, std::uint16_t scsiState, json::Array& texts);
    int NvmeStatusParser(__ERROR_PARAMS* error, json::Array& texts);
    int PelStatusParser(__ERROR_PARAMS* error, json::Array& texts);
    int DownloadCIStatusParser(__ERROR_PARAMS* error, json::Array& texts);

    // The DCMD status handlers.
    int HandleStatOkWithInfo(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatOkWithAlert(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatHwError(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatFwError(__ERROR_PARAMS* error, json::Array& texts);
    int HandleInsufficientMemory(__ERROR_PARAMS* error, json::Array& texts);
    int HandleUnknownCmd(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatInvalidId(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatDeviceNotFound(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatInvalidSeqNum(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatInvalidParameter(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatPdUnsupportedCmd(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatLdUnsupportedCmd(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatCtrlUnsupportedCmd(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatFwInitNotComplete(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatMaxLimitExceeded(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatPdMixNotAllowed(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatGeneric(__ERROR_PARAMS* error, json::Array& texts);
    int HandleWaitForPIDerr(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatArrUnsupportedCmd(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatForeignConfigIncomplete(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatLockKeyAlreadyPresent(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatLockKeyNotPresent(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatInvalidLockKey(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatInvalidSecretKey(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatPsecExportError(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatPsecImportError(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatPsecInvldCertError(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatPsecSlotSealedError(__ERROR_PARAMS* error, json::Array& texts);
    int HandleStatRaidStatusExt(__ERROR_PARAMS* error, json::Array& texts);
    int GetMaxLimitTypeDescription(__ERROR_PARAMS* error, json::Array& texts);
    int GetPdMixTypeDescription(__ERROR_PARAMS* error, json::Array& texts);

    // The invalid-parameter field names.
    void GetUnitLocationString(__ERROR_PARAMS* error, std::uint32_t& index, std::string& unit,
                               std::string& location);
    void GetNearestOffset(__ERROR_PARAMS* error, const __OFFSET_VARNAME_MAPS* map, std::uint32_t offset,
                          std::uint32_t& nearest, std::uint16_t& bitOffset);
    static bool GetElementDescription(const __OFFSET_VARNAME_MAPS* map, std::uint32_t offset, std::string& text);
    void GetElementNameForHeader(__ERROR_PARAMS* error, const __OFFSET_VARNAME_MAPS* map, std::string& text);
    void InvParamNameForImportForeignConfig(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForSetDriveState(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForLdQueryList(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForDeleteLd(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForSuspendResumePdOps(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForSetCtrPersonality(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForSpanListGet(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForCfgMakeSpare(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForCfgAdd(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForSetCtrlProp(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForSetPrProp(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForSetCcProp(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForSetLdProp(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForStartOce(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForClearPinnedCache(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForApplyPdLockKey(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForApplyCtrlSecretKey(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForAutoCfgSet(__ERROR_PARAMS* error, json::Array& texts);
    void InvParamNameForAutoCfgSetImm(__ERROR_PARAMS* error, json::Array& texts);

    // The field-name mapper of a failed DCMD's opcode (and mailbox byte 0),
    // or null for an opcode without one.
    typedef void (FirmwareFailuresParser::*NameMapper)(__ERROR_PARAMS*, json::Array&);
    static NameMapper invalidParameterMapper(std::uint32_t opcode, std::uint8_t mailboxByte0);
    // The failed DCMD's request frame, when the failed command was a DCMD
    // whose record carries it.
    static const unsigned char* dcmdFrame(const __ERROR_PARAMS* error);
};

// The sentence of a download refused for a version mismatch, which the
// firmware flash answers too, and the least version it names.
extern const char* const DownloadVersionMismatchText;
extern const char* const MinimumVersionText;

// What the parser's files share.
namespace failure_words {
std::string text(const char* key);
std::string fill(const char* key, std::initializer_list<std::string> arguments);
std::string dec(std::uint64_t value);
std::string hex(std::uint64_t value);
void append(json::Array& texts, const std::string& text);
}  // namespace failure_words

}  // namespace plugins
