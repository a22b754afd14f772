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

std::string fill(const char* key, std::initializer_list<std::string> arguments)
{
    json::Array list;
    for (const std::string& argument : arguments) list.Insert(json::String(argument));
    return ErrorSpecification::fill(list, ErrorSpecification::text(key));
}

}  // namespace

std::string kindText(unsigned code)
{
    const std::size_t known = sizeof KIND_NAMES / sizeof KIND_NAMES[0];
    const std::string kind = code < known ? ErrorSpecification::text(std::string("QX8_PDMIX_TYPE_") + KIND_NAMES[code])
                                          : std::to_string(code);
    return fill("PD_MIX_TYPE", {kind});
}

std::string refusal(const std::string& first, const std::string& second, unsigned code)
{
    return fill("QX8_DCMD_STAT_CMD_PD_MIX_NOT_ALLOWED", {first, second, kindText(code)});
}

unsigned olderMix(const _QX_CTRL_INFO& controller, const _QX_PD_INFO& a, const _QX_PD_INFO& b)
{
    using records::get;
    const std::uint64_t interfaceA = get(&a, pd::ddfInterface), interfaceB = get(&b, pd::ddfInterface);
    const bool nvmeA = interfaceA == pd::INTERFACE_NVME, nvmeB = interfaceB == pd::INTERFACE_NVME;
    if (nvmeA != nvmeB) return NVME;
    const bool ssdA = get(&a, pd::mediaType) == pd::MEDIA_SSD, ssdB = get(&b, pd::mediaType) == pd::MEDIA_SSD;
    if (ssdA != ssdB && get(&controller, ci::groupIgnoresMedia) == 0) return HDD_SSD;
    // Hard disks and solid-state drives each have their own leave to mix
    // interfaces; a pair needs the leave of each of its media.
    const bool hddsMix = get(&controller, ci::groupIgnoresInterface) != 0;
    const bool ssdsMix = get(&controller, ci::allowSSDMixInLD) != 0;
    if (!nvmeA && interfaceA != interfaceB) {
        if (!(ssdA ? ssdsMix : hddsMix)) return ssdA ? SSD_SAS_SATA : HDD_SAS_SATA;
        if (!(ssdB ? ssdsMix : hddsMix)) return ssdB ? SSD_SAS_SATA : HDD_SAS_SATA;
    }
    if (get(&a, pd::userDataBlockSize) != get(&b, pd::userDataBlockSize)) return BLOCK_SIZE;
    return NONE;
}

unsigned gen8Mix(const unsigned char* staticInfo, const Gen8Kind& a, const Gen8Kind& b)
{
    namespace si = records::qx8_ctrl_static_info;
    namespace pd8 = records::qx8_pd_static_info;
    const bool nvmeA = a.interface == pd8::INTERFACE_NVME, nvmeB = b.interface == pd8::INTERFACE_NVME;
    if (nvmeA != nvmeB) return NVME;
    if (a.media != b.media && records::get(staticInfo, si::ssdHddMixAllowed) == 0) return HDD_SSD;
    if (!nvmeA && a.interface != b.interface && records::get(staticInfo, si::sasSataMixAllowed) == 0)
        return a.media == pd8::MEDIA_SSD ? SSD_SAS_SATA : HDD_SAS_SATA;
    if (a.blockSize != b.blockSize) return BLOCK_SIZE;
    return NONE;
}

std::vector<std::uint16_t> drivesOf(const std::vector<std::vector<std::uint16_t>>& spans)
{
    std::vector<std::uint16_t> drives;
    for (const std::vector<std::uint16_t>& span : spans) drives.insert(drives.end(), span.begin(), span.end());
    return drives;
}

ControllerAccess::Status configurationRefused(ControllerAccess& access, int status, const char* logText,
                                              const std::vector<std::vector<std::uint16_t>>& newGroups)
{
    const ControllerAccess::Status answer = access.commandFailed(status, logText);
    _QX_CTRL_INFO controller = {};
    if (access.table().getControllerInfo(access.controllerId(), &controller, access.server(), access.session()) != 0)
        return answer;
    for (const std::vector<std::uint16_t>& group : newGroups) {
        _QX_PD_INFO first = {};
        if (group.empty() || access.table().getPhysicalDeviceInfo(access.controllerId(), group.front(), &first,
                                                                   access.server(), access.session()) != 0)
            continue;
        for (std::size_t i = 1; i < group.size(); ++i) {
            _QX_PD_INFO drive = {};
            if (access.table().getPhysicalDeviceInfo(access.controllerId(), group[i], &drive, access.server(),
                                                     access.session()) != 0)
                continue;
            const unsigned mix = olderMix(controller, first, drive);
            if (mix == NONE) continue;
            answers::additionalInfo(access.response(),
                                    refusal(std::to_string(group.front()), std::to_string(group[i]), mix));
            return answer;
        }
    }
    return answer;
}

}  // namespace drivemix
}  // namespace plugins
