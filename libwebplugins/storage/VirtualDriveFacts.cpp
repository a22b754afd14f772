#include "libwebplugins/storage/VirtualDriveFacts.h"

#include <algorithm>

#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"

namespace plugins {
namespace vdfacts {

using namespace records;
namespace ldc = records::qx_ld_config;
namespace ci = records::qx_ctrl_info;

namespace {
const std::uint64_t BLOCKED = 3;
}

int readInfo(ControllerAccess& access, std::uint8_t target, _QX_LD_INFO& info)
{
    info = _QX_LD_INFO();
    return access.table().getLogicalDriveInfo(access.controllerId(), target, &info, access.server(),
                                              access.session());
}

int readController(ControllerAccess& access, _QX_CTRL_INFO& info)
{
    info = _QX_CTRL_INFO();
    return access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
}

std::vector<std::uint8_t> listedTargets(const _QX_LD_LIST& list)
{
    std::vector<std::uint8_t> ids;
    const std::uint64_t count = std::min<std::uint64_t>(get(&list, qx_ld_list::count), qx_ld_list::entries.count);
    for (std::uint32_t i = 0; i < count; ++i)
        ids.push_back(std::uint8_t(get(&list, qx_ld_list::entries.at(i, qx_ld_list::entry::targetId))));
    return ids;
}

SsdCachedList::~SsdCachedList()
{
    if (m_list != nullptr) m_table.freeSSCDLDsMem(m_list);
}

int SsdCachedList::read(ControllerAccess& access)
{
    return m_table.getSSCDLDs(access.controllerId(), &m_list, access.server(), access.session());
}

std::vector<std::uint8_t> SsdCachedList::targets() const
{
    namespace list = qx_ld_targetid_list;
    std::vector<std::uint8_t> ids;
    if (m_list == nullptr) return ids;
    const std::uint64_t size = get(m_list, list::totalSize);
    const std::uint64_t room = size > list::TARGET_IDS_OFFSET ? size - list::TARGET_IDS_OFFSET : 0;
    const std::uint64_t count = std::min<std::uint64_t>(get(m_list, list::count), std::min<std::uint64_t>(room, 256));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m_list);
    for (std::uint64_t i = 0; i < count; ++i) ids.push_back(bytes[list::TARGET_IDS_OFFSET + i]);
    return ids;
}

bool isSsdCached(ControllerAccess& access, unsigned target, const char* logText)
{
    _QX_CTRL_INFO info;
    readController(access, info);
    if (get(&info, ci::supportSSCAssociation) == 0) return false;
    return inSsdCachedList(access, target, logText);
}

bool inSsdCachedList(ControllerAccess& access, unsigned target, const char* logText)
{
    SsdCachedList cached(access.table());
    const int status = cached.read(access);
    if (status != 0) {
        utils::formatted_log_t(ERROR, logText) % status;
        return false;
    }
    const std::vector<std::uint8_t> ids = cached.targets();
    return std::find(ids.begin(), ids.end(), target) != ids.end();
}

int ssdCacheWritePolicy(ControllerAccess& access)
{
    _QX_LD_LIST list = {};
    const int status =
        access.table().getLogicalDriveList(access.controllerId(), &list, access.server(), access.session());
    if (status != 0)
        throw utils::PluginException(ZSRC, __LINE__, errorText(access, status), static_cast<unsigned>(status));
    for (std::uint8_t target : listedTargets(list)) {
        _QX_LD_INFO info;
        readInfo(access, target, info);
        if (get(&info, ldc::ssdCacheType) != 0 && (get(&info, ldc::configuredCachePolicy) & 1) != 0) return 1;
    }
    return 0;
}

bool blockedBecause(const unsigned char* ld, std::uint64_t reason)
{
    return get(ld, ldc::currentAccessPolicy) == BLOCKED && get(ld, ldc::accessPolicy) != BLOCKED &&
           get(ld, ldc::accessPolicyStatus) == reason;
}

const char* readPolicyText(std::uint64_t cacheBits)
{
    return (cacheBits & 0x04) != 0 ? "READ-AHEAD" : "NO-READ-AHEAD";
}

const char* writePolicyText(std::uint64_t cacheBits)
{
    return (cacheBits & 0x01) != 0 ? "WRITE-BACK" : "WRITE-THRU";
}

const char* ioPolicyText(std::uint64_t cacheBits)
{
    return (cacheBits & 0x60) == 0x60 ? "CACHED-IO" : "DIRECT-IO";
}

const char* accessPolicyText(std::uint64_t code)
{
    switch (code) {
    case 2: return "READ-ONLY";
    case BLOCKED: return "BLOCKED";
    case 15: return "HIDDEN";
    default: return "READ-WRITE";
    }
}

std::string errorText(ControllerAccess& access, int status)
{
    const char* text = access.table().getErrorDesc == nullptr ? nullptr : access.table().getErrorDesc(status);
    return text == nullptr ? std::string() : std::string(text);
}

}  // namespace vdfacts
}  // namespace plugins
