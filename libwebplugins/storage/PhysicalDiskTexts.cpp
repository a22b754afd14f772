// The texts of an older drive's record fields: its state, media,
// interface, device type, link speed and lane width, protection, power
// state and exposed behaviour.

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
typedef PhysicalDiskPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

}  // namespace

// ---- decoders ----

std::string PhysicalDiskPlugin::getPDState(const _QX_PD_INFO& info)
{
    switch (get(&info, qx_pd_info::fwState)) {
    case 0:
        return "UNCONFIGURED-GOOD";
    case 1:
        return "UNCONFIGURED-BAD";
    case 2:
        return bit(&info, qx_pd_info::ddfSpare) ? "DEDICATED-HOT-SPARE" : "GLOBAL-HOT-SPARE";
    case 4:
        return "SANITIZE";
    case 16:
        return "OFFLINE";
    case 17:
        return "FAILED";
    case 20:
        return "REBUILD";
    case 24:
        return "ONLINE";
    case 32:
        return "COPYBACK";
    case 64:
        return "JBOD";
    case 128:
        return "UNCONFIGURED-SHIELDED";
    case 130:
        return "HOT-SPARE-SHIELDED";
    case 144:
        return "CONFIGURED-SHIELDED";
    default:
        return std::string();
    }
}

std::string PhysicalDiskPlugin::getMediaType(const _QX_PD_INFO& info)
{
    switch (get(&info, qx_pd_info::mediaType)) {
    case 0:
        return "ROTATIONAL";
    case 1:
        return "SSD";
    case 2:
        return "SSMFLASH";
    default:
        return "UNKNOWN";
    }
}

std::string PhysicalDiskPlugin::getInterfaceType(const _QX_PD_INFO& info)
{
    static const char* const NAMES[] = {"UNKNOWN", "SCSI", "SAS", "SATA", "FC", "NVMe", "AHCI"};
    // A tape names its interface in a byte of its own.
    const std::uint64_t code = get(&info, qx_pd_info::deviceType) == 1 ? get(&info, qx_pd_info::tapeInterface)
                                                                       : get(&info, qx_pd_info::ddfInterface);
    return code < sizeof NAMES / sizeof NAMES[0] ? NAMES[code] : "";
}

std::string PhysicalDiskPlugin::getDeviceType(const _QX_PD_INFO& info)
{
    switch (get(&info, qx_pd_info::deviceType)) {
    case 0:
        return "DISK";
    case 1:
        return "TAPE";
    case 5:
        return "CDROM";
    case 13:
        return "ENCLOSURE";
    default:
        return std::string();
    }
}

std::string PhysicalDiskPlugin::getLinkSpeed(unsigned short code)
{
    static const char* const SERIAL[] = {"UNKNOWN", "1.5Gb", "3Gb", "6Gb", "12Gb", "22.5Gb"};
    static const char* const PCIE[] = {"2.5GT", "5GT", "8GT", "16GT", "32GT"};
    if (code < 6) return SERIAL[code];
    if (code >= 128 && code < 133) return PCIE[code - 128];
    return std::string();
}

std::string PhysicalDiskPlugin::getLaneWidth(unsigned char code)
{
    static const char* const WIDTHS[] = {"1", "2", "4", "8"};
    return code >= 1 && code <= 4 ? WIDTHS[code - 1] : "UNKNOWN";
}

std::string PhysicalDiskPlugin::getPIType(const _QX_PD_INFO& info)
{
    static const char* const TYPES[] = {"NONE", "TYPE-1", "TYPE2", "TYPE-3"};
    const std::uint64_t code = get(&info, qx_pd_info::piType);
    return code < 4 ? TYPES[code] : "NONE";
}

std::string PhysicalDiskPlugin::getPDPowerState(const _QX_PD_INFO& info)
{
    switch (get(&info, qx_pd_info::powerState)) {
    case 0:
        return "SPIN-UP";
    case 1:
        return "SPIN-DOWN";
    case 255:
        return "TRANSITIONING";
    default:
        return std::string();
    }
}

bool PhysicalDiskPlugin::isPDShileded(const _QX_PD_INFO& info)
{
    const std::uint64_t state = get(&info, qx_pd_info::fwState);
    return state == 128 || state == 130 || state == 144;
}

std::string PhysicalDiskPlugin::getPDExposedBehavior(const _QX_PD_INFO& info, unsigned int autoConfigOption)
{
    const bool online = get(&info, qx_pd_info::fwState) == 24;
    if (!bit(&info, qx_pd_info::isEPD)) return get(&info, qx_pd_info::fwState) == 64 ? "JBOD" : "PHYSICAL-DEVICE";
    switch (autoConfigOption) {
    case 5:
        return "EPD";
    case 6:
        return "JBOD";
    case 2:
        return online ? "JBOD" : "PHYSICAL-DEVICE";
    default:
        return online ? "JBOD" : "";
    }
}

namespace {

const recordjson::Member DDF_TYPE_MEMBERS[] = {
    {"intf", qx_pd_ddf_type::intf, recordjson::number},
    {"isForeign", qx_pd_ddf_type::isForeign, recordjson::number},
    {"isSpare", qx_pd_ddf_type::isSpare, recordjson::number},
    {"isGlobalSpare", qx_pd_ddf_type::isGlobalSpare, recordjson::number},
    {"inVD", qx_pd_ddf_type::inVD, recordjson::number},
    {"forcedPDGUID", qx_pd_ddf_type::forcedPDGUID, recordjson::number},
};

const recordjson::Member REF_MEMBERS[] = {
    {"deviceId", qx_pd_ref::deviceId, recordjson::number},
    {"sequenceNumber", qx_pd_ref::sequenceNumber, recordjson::number},
};

}  // namespace

void PhysicalDiskPlugin::getPDDDFType(json::Object& out, _QX_PD_DDF_TYPE type)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPDDDFType");
    recordjson::writeMembers(out, &type, sizeof type, DDF_TYPE_MEMBERS);
}

void PhysicalDiskPlugin::getPDRefInformation(json::Object& out, _QX_PD_REF ref)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPDRefInformation");
    recordjson::writeMembers(out, &ref, sizeof ref, REF_MEMBERS);
}

}  // namespace plugins
