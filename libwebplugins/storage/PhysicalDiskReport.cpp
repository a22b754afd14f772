// An older drive's report: the drive's element widened by the fields a
// report shows, answered or written to a file of the report folder for
// download.

#include "libwebplugins/storage/PhysicalDiskPlugin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/HealthUtility.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/EnclosureRecords.h"
#include "libwebplugins/storage/PhysicalDiskShared.h"

namespace plugins {

namespace {

using namespace records;
using namespace physicaldisk;
// Return types of the out-of-line methods below are looked up before the class scope opens, so the
// nested Status needs this name at namespace level.
typedef PhysicalDiskPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

}  // namespace

// ---- the report ----

namespace {

// The text before the first "/operations/REPORT", letter case aside.
std::string beforeReportOperation(const std::string& uri)
{
    // The match is found in a lowered copy but the cut is made in the original, so the rest of the
    // URI keeps its letter case; this relies on both strings having the same length.
    // "/x/12/Operations/Report/y" gives "/x/12", and a URI without the operation comes back whole.
    std::string lower = uri;
    utils::StringHelper::to_lower(lower);
    const std::size_t at = lower.find("/operations/report");
    return at == std::string::npos ? uri : uri.substr(0, at);
}

// A name's place in the list is its bit number, counted from the lowest bit of the byte at offset
// and running on into the next bytes: the eleventh name (index 10) reads bit 2 of offset + 1.
// Inserting or dropping a name shifts every later flag; a null entry passes over a bit without
// writing a key.
json::Object flagsOf(const unsigned char* record, std::uint32_t offset, std::initializer_list<const char*> names)
{
    json::Object flags;
    unsigned b = 0;
    for (const char* name : names) {
        if (name != nullptr) flags[name] = (record[offset + b / 8] >> (b % 8)) & 1;
        ++b;
    }
    return flags;
}

// The drive answer of a report, with what the record holds beyond it.
void widenReport(json::Object& report, const _QX_PD_INFO& info)
{
    namespace pd = qx_pd_info;
    // The fields below are read by byte position, low byte first. 32-bit values go out as double,
    // which holds each of them exactly.
    const unsigned char* r = info.bytes;
    auto u16 = [&](std::uint32_t at) { return unsigned(r[at] | (r[at + 1] << 8)); };
    auto u32 = [&](std::uint32_t at) { return double(std::uint32_t(u16(at) | (u16(at + 2) << 16))); };
    auto bitOf = [&](std::uint32_t at, unsigned b) { return (r[at] >> b) & 1; };
    // A reference into the drive answer, so what is set through P lands in the report itself and
    // replaces a property of the same name.
    json::Object& P = report["value"]["properties"];
    P["connectedPortBitmap"] = r[166];
    P["lastPredFailEventSeqNum"] = u32(180);
    P["forcedPDGUID"] = bitOf(188, 0);
    P["inVD"] = bitOf(188, 1);
    P["isGlobalSpare"] = bitOf(188, 2);
    P["isSpare"] = bitOf(188, 3);
    const unsigned interfaceCode = r[189] >> 4;
    P["intf"] = interfaceCode;

    json::Object path;
    path["count"] = r[192];
    // One bit per path in the low four bits. The highest set bit decides the length of the list:
    // 0101 gives OK, BROKEN, OK, and 0001 gives a single OK. A clear bit above the highest set one
    // is therefore not listed.
    const unsigned paths = r[193] & 0x0F;
    json::Array status;
    if (paths == 0) {
        // With no path bit set, four OK entries are written instead of an empty list.
        for (int i = 0; i < 4; ++i) status.Insert(json::String("OK"));
    } else {
        for (unsigned b = 0; (paths >> b) != 0; ++b) status.Insert(json::String((paths >> b) & 1 ? "OK" : "BROKEN"));
    }
    path["connectionStatus"] = status;
    path["widePortCapable"] = bitOf(193, 7) != 0;
    // Placed at the top level of the report, beside "value" and not among the properties.
    report["pathInfo"] = path;

    const unsigned blockSize = u16(404);
    const std::uint64_t nonCoerced = get(&info, pd::nonCoercedBlocks);
    // The block count enters the conversion only for a block size of 512 or one above 1023; for
    // any other size, 0 included, a count of zero is converted instead.
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0,
                                                                     (blockSize > 1023 || blockSize == 512) ? nonCoerced
                                                                                                            : 0,
                                                                     value, unit, blockSize, true);
    json::Object size;
    size["value"] = value;
    // A zero size is shown in KB, whatever unit the conversion left.
    size["unit"] = value != 0 ? unit : "KB";
    size["512blocks"] = double(nonCoerced);
    P["size"]["nonCoercedSize"] = size;
    P["totalslots"] = r[259];

    json::Object progress;
    // Only set bits become keys, so a missing name means the operation is not running: 0x05 in
    // byte 260 gives rebuild and clear, each 1.
    const json::Object active = [&] {
        json::Object o;
        const char* names[] = {"rebuild", "patrol", "clear", "copyBack", "erase", "locate", "sanitize"};
        for (unsigned b = 0; b < 7; ++b)
            if (bitOf(260, b)) o[names[b]] = 1;
        return o;
    }();
    // The same bit order as above, but this byte is read for the first five operations only;
    // locate and sanitize have no paused state here.
    const json::Object paused = [&] {
        json::Object o;
        const char* names[] = {"rebuild", "patrol", "clear", "copyBack", "erase"};
        for (unsigned b = 0; b < 5; ++b)
            if (bitOf(276, b)) o[names[b]] = 1;
        return o;
    }();
    // An empty half is left out, while "progress" itself is written even when nothing runs or is
    // paused.
    if (active.Size() > 0) progress["active"] = active;
    if (paused.Size() > 0) progress["pause"] = paused;
    P["progress"] = progress;
    P["unusableInCurrentConfig"] = r[293];
    // These 31 names cover bits 0 to 30 of the four bytes from 360 on, so their order is the
    // record's layout and must not be sorted or regrouped.
    P["allowedOps"] = flagsOf(r, 360,
                              {"makeOnline",
                               "makeOffline",
                               "makeFailed",
                               "makeBad",
                               "makeUnconfigured",
                               "makeSpare",
                               "removeSpare",
                               "replaceMissing",
                               "markMissing",
                               "startRebuild",
                               "stopRebuild",
                               "locate",
                               "pdClear",
                               "foreignImportNotAllowed",
                               "startCopyBack",
                               "stopCopyBack",
                               "fwDownloadNotAllowed",
                               "reprovision",
                               "makeSystem",
                               "t10PowerModeSupported",
                               "suspendRebuild",
                               "resumeRebuild",
                               "suspendCopyback",
                               "resumeCopyback",
                               "startSecureEraseNonSED",
                               "stopSecureEraseNonSED",
                               "sMARTSupported",
                               "prepareForRemoval",
                               "enableSecurityonJBOD",
                               "sanitize",
                               "hardReset"});
    P["copyBackPartnerId"] = u16(364);
    P["enclPartnerDeviceId"] = u16(366);
    json::Object security = flagsOf(r, 368, {"fdeCapable", "fdeEnabled", "secured", "locked", "foreign", "needsEKM"});
    // This three-bit field crosses a byte border: its low two bits are the top of byte 368 and its
    // high bit is bit 0 of byte 369, hence the 16-bit read. Bytes C0 01 form 0x01C0, which shifted
    // by 6 gives 7.
    security["fdeType"] = (u16(368) >> 6) & 7;
    security["securityInfoValidHBA"] = bitOf(369, 1);
    security["thirdPartyLocked"] = bitOf(369, 4);
    security["makersAuthority"] = bitOf(369, 3);
    P["security"] = security;
    P["notCertified"] = r[371];
    if (interfaceCode == qx_pd_info::INTERFACE_NVME) {
        // Both widths share one byte, the maximum in the low half and the negotiated one in the
        // high half: 0x24 means a maximum of 4 and 2 negotiated. Other interfaces get neither key.
        P["maxWidth"] = r[406] & 0x0F;
        P["negotiatedWidth"] = r[406] >> 4;
    }
    P["satBridgeExists"] = r[400];
    P["piFormatted"] = bitOf(408, 3);
    P["piEligible"] = bitOf(408, 4);
    P["ineligibleForSSCD"] = bitOf(409, 1);
    P["ineligibleForLd"] = bitOf(409, 2);
    P["useSSEraseType"] = bitOf(409, 3);
    P["writeCacheUnChanged"] = bitOf(409, 4);
    P["supportT10RebuildAssist"] = bitOf(409, 6);
    P["isEPD"] = bitOf(409, 7);
    P["ISECapable"] = double(get(&info, pd::cryptoEraseCapable));
    const char* sanitize = "NotSupported";
    const char* SANITIZE_TYPES[] = {"CRYPTO-ERASE", "OVERWRITE", "BLOCK-ERASE", "FREEZE-LOCK", "ANTIFREEZE-LOCK"};
    const std::uint64_t sanitizeKinds = get(&info, pd::sanitizeType);
    // The report names one kind only, that of the lowest set bit: 00110 gives OVERWRITE, though
    // BLOCK-ERASE is set too. With none of the five bits set the text stays NotSupported.
    for (unsigned b = 0; b < 5; ++b) {
        if ((sanitizeKinds >> b) & 1) {
            sanitize = SANITIZE_TYPES[b];
            break;
        }
    }
    P["sanitizeType"] = sanitize;
    P["supportSSDWearGauge"] = get(&info, pd::ssdWearGauge) != 0;
    P["linkSpeedOther"] = r[421];
    json::Object bbm;
    PhysicalDiskPlugin::getPDBbmError(bbm, info);
    P["bbmErr"] = bbm;
    if (interfaceCode == qx_pd_info::INTERFACE_NVME) {
        json::Object pci;
        pci["vendorId"] = hex(u16(432));
        pci["deviceId"] = hex(u16(434));
        pci["subSystemVendorId"] = hex(u16(436));
        pci["subSystemDeviceId"] = hex(u16(438));
        pci["chipRevision"] = hex(r[440]);
        P["nvmePciConfig"] = pci;
    }
}

}  // namespace

// Builds no report: it answers with a descriptor of the REPORT operation that offers DOWNLOAD. The
// content is made by downloadPhysicalDiskReport.
Status PhysicalDiskPlugin::getPhysicalDiskReport(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        OpenSteps steps;
        steps.listed = false;
        std::uint32_t deviceId = 0;
        // The order matters: open fills deviceId, and listsDrive is asked only when open
        // succeeded. Either failure is answered by the same refusal.
        if (!access.open("{physical_device_id}", idwidth::DEVICE, deviceId, steps) ||
            !access.listsDrive(std::uint16_t(deviceId)))
            return access.refusal();
        _QX_PD_INFO info = {};
        // Only the status of this read is used; a drive whose record cannot be read gets an error
        // here rather than an offer to download.
        const int status = access.table().getPhysicalDeviceInfo(access.controllerId(), std::uint16_t(deviceId), &info,
                                                                access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "PDiskPl:getPDReport:getPDInfo:nRetVal:  %1% ");
        OperationDescriptor report(access.requestUri(), beforeReportOperation(access.requestUri()), "PHYSICAL-DEVICE",
                                   "REPORT");
        // Writing a report changes nothing, so every caller may.
        report.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = report.value();
        return OK;
    });
}

// Fetches the drive's own answer in-process, widens it from the raw record that the frame's read
// left in r.info, turns it into JSON text and hands that over as a file. A failure at any step
// ends in a failure answer.
Status PhysicalDiskPlugin::downloadPhysicalDiskReport(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe().readsDrive("PDiskPl:downloadPDReport:getPDInfo:nRetVal:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        http::HTTPCommand* command = getHTTPCommand();
        // Only the exact text "txt" selects .txt; any other value gives .log. The content is the
        // same JSON either way.
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";

        // The address is part of the file name, so without one the request fails before any report
        // is built.
        const std::string sasAddress = inprocess::sasAddressOf(*this, r.access.serverId(), r.access.controllerId());
        if (sasAddress.empty()) return answers::failure(response);
        json::Object report;
        // Cutting the operation off the request's URI leaves the drive's URI, so the report starts
        // from the same element a client gets for that drive.
        const Status driveStatus =
            inprocess::get(*this, utils::Conversion::trimPrefixURI(beforeReportOperation(r.access.requestUri())),
                           report, true);
        utils::formatted_log_t(DEBUG, "PDiskPl:downloadPDReport:httpStatus:%1%") % driveStatus;
        // Checked before widening, since widenReport writes into the "value" and "properties" of a
        // successful drive answer.
        if (driveStatus != OK) return answers::failure(response);
        widenReport(report, r.info);

        // Named from the numeric id, so that no text of the client's
        // becomes part of a file name.
        std::string fileName = "Json_" + sasAddress + "_PD_" + std::to_string(r.deviceId) + extension;
        // Lowers the whole name, prefix and address included: drive 12 gives a name starting with
        // "json_" and ending in "_pd_12.log" or "_pd_12.txt".
        utils::StringHelper::to_lower(fileName);
        std::ostringstream text;
        json::Writer::Write(report, text);
        const std::string content = text.str();
        const downloads::ReportAnswer offered(r.access.serverId(), fileName, r.access.requestUri(),
                                              uris::controller(r.access.serverId(), r.access.controllerText()));
        // The answer to the client is filled in here; on false the file name is logged and a
        // failure is answered instead.
        if (!downloads::offerReport(*command, offered, content, response)) {
            utils::formatted_log_t(ERROR, "PDiskPl:downloadPDReport:report not written:%1%") % fileName;
            return answers::failure(response);
        }
        return OK;
    });
}

}  // namespace plugins
