// Drive mixes and their refusals: see DriveMix.h.

#include "libwebplugins/kit/DriveMix.h"

#include "libctlstore/Records.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ErrorSpecification.h"

namespace plugins {
namespace drivemix {

namespace {

namespace ci = records::qx_ctrl_info;
namespace pd = records::qx_pd_info;

// The error texts' names of the kinds, by code.
const char* const KIND_NAMES[] = {
    "NONE", "HDD_SSD", "NVME", "HDD_SAS_SATA", "SSD_SAS_SATA", "SED", "SED_TYPE", "4K_512", "UNMAP", "WSUNMAP",
    "AU_COUNT", "WR_UNCOR_NOT_SUP", "PRP_SGL",
};

// The array keeps the order of the arguments, so each caller must list them in the order its text
// expects.
std::string fill(const char* key, std::initializer_list<std::string> arguments)
{
    json::Array list;
    for (const std::string& argument : arguments) list.Insert(json::String(argument));
    return ErrorSpecification::fill(list, ErrorSpecification::text(key));
}

}  // namespace

std::string kindText(unsigned code)
{
    // A code is the index of its name in the table, so entries must keep their places: code 7,
    // BLOCK_SIZE, reads "4K_512". The table holds 13 names, so 12 is the last code with a text and
    // 13 shows as "13".
    const std::size_t known = sizeof KIND_NAMES / sizeof KIND_NAMES[0];
    const std::string kind = code < known ? ErrorSpecification::text(std::string("QX8_PDMIX_TYPE_") + KIND_NAMES[code])
                                          : std::to_string(code);
    return fill("PD_MIX_TYPE", {kind});
}

std::string refusal(const std::string& first, const std::string& second, unsigned code)
{
    return fill("QX8_DCMD_STAT_CMD_PD_MIX_NOT_ALLOWED", {first, second, kindText(code)});
}

unsigned mixOf(const Leave& leave, const DriveKind& a, const DriveKind& b)
{
    const bool nvmeA = a.interface == NVME_INTERFACE, nvmeB = b.interface == NVME_INTERFACE;
    // No leave covers NVMe beside another interface, so this is decided before any leave is read.
    if (nvmeA != nvmeB) return NVME;
    // Media is judged before interfaces: a SAS hard disk beside a SATA solid-state drive gives
    // HDD_SSD without the media leave, whatever the interface leaves say.
    if (a.ssd != b.ssd && !leave.media) return HDD_SSD;
    // A pair of interfaces needs the leave of each drive's media.
    if (!nvmeA && a.interface != b.interface) {
        // With the media leave given, that same pair needs both interface leaves. If only
        // hddInterfaces is set, the hard disk passes here and the next check returns SSD_SAS_SATA.
        // If neither is set, the media of the first drive names the mix, so swapping the drives
        // changes the code but not the refusal.
        if (!(a.ssd ? leave.ssdInterfaces : leave.hddInterfaces)) return a.ssd ? SSD_SAS_SATA : HDD_SAS_SATA;
        if (!(b.ssd ? leave.ssdInterfaces : leave.hddInterfaces)) return b.ssd ? SSD_SAS_SATA : HDD_SAS_SATA;
    }
    // Block sizes must match under any leave, for two NVMe drives too: 512 beside 4096 is refused.
    if (a.blockSize != b.blockSize) return BLOCK_SIZE;
    return NONE;
}

// Maps the record's codes to the shared Interface values, so that mixOf serves both generations.
// Unrecognised interfaces all become OTHER_INTERFACE and so count as equal to one another, but
// differ from SAS and SATA.
DriveKind olderKind(const _QX_PD_INFO& drive)
{
    using records::get;
    DriveKind kind;
    switch (get(&drive, pd::ddfInterface)) {
    case pd::INTERFACE_SAS:
        kind.interface = SAS;
        break;
    case pd::INTERFACE_SATA:
        kind.interface = SATA;
        break;
    case pd::INTERFACE_NVME:
        kind.interface = NVME_INTERFACE;
        break;
    default:
        kind.interface = OTHER_INTERFACE;
    }
    // Any media code other than MEDIA_SSD counts as a hard disk.
    kind.ssd = get(&drive, pd::mediaType) == pd::MEDIA_SSD;
    kind.blockSize = unsigned(get(&drive, pd::userDataBlockSize));
    return kind;
}

Leave olderLeave(const _QX_CTRL_INFO& controller)
{
    using records::get;
    Leave leave;
    leave.media = get(&controller, ci::groupIgnoresMedia) != 0;
    leave.hddInterfaces = get(&controller, ci::groupIgnoresInterface) != 0;
    leave.ssdInterfaces = get(&controller, ci::allowSSDMixInLD) != 0;
    return leave;
}

unsigned olderMix(const _QX_CTRL_INFO& controller, const _QX_PD_INFO& a, const _QX_PD_INFO& b)
{
    return mixOf(olderLeave(controller), olderKind(a), olderKind(b));
}

// Falls back as olderKind does: an unknown interface becomes OTHER_INTERFACE, and media other than
// solid state a hard disk.
DriveKind kindOf(const Gen8Kind& kind)
{
    namespace pd8 = records::qx8_pd_static_info;
    DriveKind out;
    switch (kind.interface) {
    case pd8::INTERFACE_SAS:
        out.interface = SAS;
        break;
    case pd8::INTERFACE_SATA:
        out.interface = SATA;
        break;
    case pd8::INTERFACE_NVME:
        out.interface = NVME_INTERFACE;
        break;
    default:
        out.interface = OTHER_INTERFACE;
    }
    out.ssd = kind.media == pd8::MEDIA_SSD;
    out.blockSize = kind.blockSize;
    return out;
}

Leave gen8Leave(const unsigned char* staticInfo)
{
    namespace si = records::qx8_ctrl_static_info;
    Leave leave;
    leave.media = records::get(staticInfo, si::ssdHddMixAllowed) != 0;
    // One leave covers the interfaces of both media.
    leave.hddInterfaces = leave.ssdInterfaces = records::get(staticInfo, si::sasSataMixAllowed) != 0;
    return leave;
}

unsigned gen8Mix(const unsigned char* staticInfo, const Gen8Kind& a, const Gen8Kind& b)
{
    return mixOf(gen8Leave(staticInfo), kindOf(a), kindOf(b));
}

// Duplicates are kept and empty spans add nothing: {{5, 9}, {12}} gives 5, 9, 12. The front drive,
// here 5, is the one configurationRefused compares the others with.
std::vector<std::uint16_t> drivesOf(const std::vector<std::vector<std::uint16_t>>& spans)
{
    std::vector<std::uint16_t> drives;
    for (const std::vector<std::uint16_t>& span : spans) drives.insert(drives.end(), span.begin(), span.end());
    return drives;
}

ControllerAccess::Status configurationRefused(ControllerAccess& access, int status, const char* logText,
                                              const std::vector<std::vector<std::uint16_t>>& newGroups)
{
    // The failure is recorded first because the text added below joins its entry. The reads that
    // follow only look for an explanation, and their failures leave this answer as it is.
    const ControllerAccess::Status answer = access.commandFailed(status, logText);
    _QX_CTRL_INFO controller = {};
    if (access.table().getControllerInfo(access.controllerId(), &controller, access.server(), access.session()) != 0)
        return answer;
    for (const std::vector<std::uint16_t>& group : newGroups) {
        _QX_PD_INFO first = {};
        // The empty test must come first, since front() needs an element. A group whose first
        // drive cannot be read is passed over and the next one is still tried.
        if (group.empty() || access.table().getPhysicalDeviceInfo(access.controllerId(), group.front(), &first,
                                                                   access.server(), access.session()) != 0)
            continue;
        // Drives are compared with the first alone: in 5, 9, 12 the pair 9 and 12 is not tested.
        for (std::size_t i = 1; i < group.size(); ++i) {
            _QX_PD_INFO drive = {};
            if (access.table().getPhysicalDeviceInfo(access.controllerId(), group[i], &drive, access.server(),
                                                     access.session()) != 0)
                continue;
            const unsigned mix = olderMix(controller, first, drive);
            if (mix == NONE) continue;
            answers::additionalInfo(access.response(),
                                    refusal(std::to_string(group.front()), std::to_string(group[i]), mix));
            // Stops at the first pair found, so at most one mix is named over all the groups.
            return answer;
        }
    }
    return answer;
}

}  // namespace drivemix
}  // namespace plugins
