// The custom serial numbers of an older controller's VPD regions, answered
// with a report archive of them. Region 0 is read always, regions 1 and 2
// where the controller has the extended manufacturing regions; a region
// that cannot be read or parsed is left out.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ArchiveRun.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DiagnosticFileWriters.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"
#include "libwebplugins/storage/ControllerOperationsPlugin.h"
#include "libwebplugins/storage/VpdRegions.h"

namespace plugins {

namespace {

using namespace records;
using namespace operations;
typedef ControllerOperationsPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const std::size_t REGION_SIZE = 256;

// The regions parsed, each with the serial numbers found so far.
json::Array readRegions(ControllerAccess& access, bool extended)
{
    json::Array regions;
    std::vector<std::string> serials;
    for (std::uint8_t index = 0; index < (extended ? 3 : 1); ++index) {
        unsigned char region[REGION_SIZE] = {};
        if (access.table().getVPDData(access.controllerId(), region, index, access.server(), access.session()) != 0)
            continue;
        bool parsed = index == 0 && vpd::parseFixedLayout(region, sizeof region, serials);
        if (!parsed) parsed = vpd::parseResources(region, sizeof region, serials);
        if (!parsed) {
            utils::formatted_log_t(ERROR, "VPD information is not programmed on this controller");
            continue;
        }
        json::Array list;
        for (const std::string& s : serials) list.Insert(json::String(s));
        json::Object entry;
        entry["region"] = json::Number(index);
        entry["serialNumber"] = list;
        regions.Insert(entry);
    }
    return regions;
}

}  // namespace

Status ControllerOperationsPlugin::postControllerVPDReport(const RestParams& params, const json::Object& request,
                                                           json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postControllerVPDReport");
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForWrite(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string sas = inprocess::sasAddressOf(*this, access.serverId(), access.controllerId());
        if (sas.empty()) throw utils::InputException(__FILE__, __LINE__, "invalid controller id");
        std::string action;
        if (!readAction(access, request, {"DOWNLOAD"}, action, refusal)) return refusal;
        _QX_CTRL_INFO info;
        if (!readControllerInfo(access, info, "CtrlOpersPl:downloadVPD:getCtrlInfo:nRetValue:  %1% ", refusal))
            return refusal;
        const json::Array regions = readRegions(access, get(&info, qx_ctrl_info::supportExtMfgVPD) != 0);

        json::Object document;
        document["customSN"] = regions;
        std::string name = "json_" + sas + "_vpd_0.log";
        utils::StringHelper::to_lower(name);
        unsigned int size = 0;
        std::string packedRun;
        if (!DiagnosticFileWriter::older().writeServerDiag(document, name, size, &packedRun))
            return answers::operationFailed(response);
        const std::string archive = sas + "_reports.zip";
        std::string run;
        if (!downloads::packOffers({name}, {packedRun}, archive, &run))
            return answers::operationFailed(response);
        if (regions.Size() != 0) response["value"]["properties"]["customSN"] = regions;
        announceDownload(access, archive, run);
        return answers::success(response);
    });
}

}  // namespace plugins
