// The list owners of the older command table.

#include "libwebplugins/kit/CommandLists.h"

#include <cstring>

namespace plugins {

int DriveList::read(std::uint32_t controllerId, const char* server, const char* session)
{
    release();
    const int status = m_table.getPhysicalDevicesList(controllerId, &m_list, server, session);
    // A failing slot may still have handed out a list.
    if (status != 0) release();
    return status;
}

std::uint32_t DriveList::count() const
{
    namespace pd = records::qx_pd_list;
    if (m_list == nullptr) return 0;
    const std::uint32_t listed = std::uint32_t(records::get(m_list, pd::count));
    const std::uint32_t size = std::uint32_t(records::get(m_list, pd::totalSize));
    // Never past the size the list gives itself.
    const std::uint32_t room = size < pd::HEADER_SIZE ? 0 : (size - pd::HEADER_SIZE) / pd::ENTRY_SIZE;
    return listed < room ? listed : room;
}

bool DriveList::contains(std::uint16_t deviceId) const
{
    namespace pd = records::qx_pd_list;
    for (std::uint32_t i = 0; i < count(); ++i)
        if (records::get(records::at(m_list, pd::entryOffset(i)), pd::entry::deviceId) == deviceId) return true;
    return false;
}

bool DriveList::holdsDrive(std::uint16_t deviceId) const
{
    namespace pd = records::qx_pd_list;
    for (std::uint32_t i = 0; i < count(); ++i) {
        const unsigned char* entry = records::at(m_list, pd::entryOffset(i));
        if (records::get(entry, pd::entry::deviceId) == deviceId)
            return records::get(entry, pd::entry::deviceType) <= TAPE_DEVICE_TYPE;
    }
    return false;
}

void DriveList::release()
{
    if (m_list != nullptr && m_table.freePhysicalDevicesListMem != nullptr) m_table.freePhysicalDevicesListMem(m_list);
    m_list = nullptr;
}

int ProfileList::read(std::uint32_t controllerId, const char* server, const char* session)
{
    if (m_list != nullptr) m_table.freeControllerProfileInfo(m_list);
    m_list = nullptr;
    const int status = m_table.getControllerProfileInfo(controllerId, &m_list, server, session);
    m_profiles = records::ListView::handedOut(m_list, records::lists::PROFILES, records::qx_profile_list::PROFILE_SIZE);
    return status;
}

const unsigned char* ProfileList::find(std::uint64_t profileId) const
{
    for (std::uint32_t i = 0; i < m_profiles.size(); ++i)
        if (records::get(m_profiles[i], records::qx_profile_list::entry::profileId) == profileId) return m_profiles[i];
    return nullptr;
}

int DriveRecords::readList()
{
    if (!m_listRead) {
        m_listStatus = m_list.read(m_controllerId, m_server, m_session);
        m_listRead = true;
    }
    return m_listStatus;
}

int DriveRecords::readDrive(std::uint16_t deviceId, _QX_PD_INFO& record)
{
    int status = 0;
    record = drive(deviceId, status);
    return status;
}

const _QX_PD_INFO& DriveRecords::drive(std::uint16_t deviceId, int& status)
{
    Kept<_QX_PD_INFO>* kept = m_drives.find(deviceId);
    if (kept == nullptr) {
        // Read in place: the record is kept where the walks find it.
        kept = &m_drives.add(deviceId);
        kept->status = m_table.getPhysicalDeviceInfo(m_controllerId, deviceId, &kept->record, m_server, m_session);
    }
    status = kept->status;
    return kept->record;
}

int DriveRecords::readVirtualDrive(std::uint8_t targetId, _QX_LD_INFO& record)
{
    Kept<_QX_LD_INFO>* kept = m_virtualDrives.find(targetId);
    if (kept == nullptr) {
        kept = &m_virtualDrives.add(targetId);
        kept->status = m_table.getLogicalDriveInfo(m_controllerId, targetId, &kept->record, m_server, m_session);
    }
    record = kept->record;
    return kept->status;
}

namespace {
thread_local LentDriveRecords* innermostLending = nullptr;

bool sameText(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}
}  // namespace

LentDriveRecords::LentDriveRecords(DriveRecords& records) : m_records(records), m_outer(innermostLending)
{
    innermostLending = this;
}

LentDriveRecords::~LentDriveRecords() { innermostLending = m_outer; }

DriveRecords* LentDriveRecords::find(const _COMMAND_HELPER_INFO& table, std::uint32_t controllerId, const char* server,
                                     const char* session)
{
    for (LentDriveRecords* lending = innermostLending; lending != nullptr; lending = lending->m_outer) {
        DriveRecords& records = lending->m_records;
        if (&records.table() == &table && records.controllerId() == controllerId &&
            sameText(records.server(), server) && sameText(records.session(), session))
            return &records;
    }
    return nullptr;
}

DriveRecords& LentDriveRecords::lentOr(std::optional<DriveRecords>& own, _COMMAND_HELPER_INFO& table,
                                      std::uint32_t controllerId, const char* server, const char* session)
{
    if (DriveRecords* lent = find(table, controllerId, server, session)) return *lent;
    own.emplace(table, controllerId, server, session);
    return *own;
}

int ConfigurationBuffer::readCurrent(std::uint32_t controllerId, const char* server, const char* session)
{
    release();
    const int status = m_table.getConfigurationData(controllerId, &m_record, server, session);
    if (status != 0) release();
    return status;
}

int ConfigurationBuffer::readAfterImport(std::uint32_t controllerId, std::uint8_t index, const char* server,
                                         const char* session)
{
    release();
    const int status = m_table.readConfigAfterImport(controllerId, index, &m_record, server, session);
    // The slot may hand out a buffer also when it fails.
    if (status != 0) release();
    return status;
}

int ConfigurationBuffer::readForeign(std::uint32_t controllerId, bool allAtOnce, const char* server,
                                     const char* session)
{
    // The firmware's answers that the foreign drives form no importable
    // configuration, and that the controller has no room for their drives.
    const int INCOMPLETE = 59, NO_ROOM = 26;
    int status = 0;
    if (allAtOnce) {
        status = readAfterImport(controllerId, ALL_FOREIGN_CONFIGURATIONS, server, session);
    } else {
        unsigned char scan[records::qx_foreign_scan::SIZE] = {};
        status = m_table.scanForeignConfig(controllerId, scan, server, session);
        const std::uint64_t count = status == 0 ? records::get(scan, records::qx_foreign_scan::count) : 0;
        if (count == 0 && status == 0) status = INCOMPLETE;
        for (std::uint64_t j = 0; j < count && j < 256; ++j) {
            status = readAfterImport(controllerId, std::uint8_t(j), server, session);
            if (status != 0) return status;
        }
    }
    if (status == INCOMPLETE || status == NO_ROOM) {
        readCurrent(controllerId, server, session);
        return 0;
    }
    return status;
}

void ConfigurationBuffer::release()
{
    // Either free slot gives back a record of either read.
    if (m_record != nullptr && m_table.freeConfigurationDataMem != nullptr) m_table.freeConfigurationDataMem(m_record);
    m_record = nullptr;
}

std::size_t ConfigurationBuffer::length() const
{
    if (m_record == nullptr) return 0;
    return std::size_t(records::get(m_record, records::qx_config_data::totalSize));
}

records::ConfigDataView ConfigurationBuffer::view() const { return records::ConfigDataView(m_record, length()); }

ModeList::~ModeList()
{
    // Nothing to give back when the read handed out no list.
    if (m_list != nullptr && m_table.freeBBUModes != nullptr) m_table.freeBBUModes(m_list);
}

bool virtualDriveListed(const _COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint8_t targetId,
                        const char* server, const char* session, int& status)
{
    namespace ld = records::qx_ld_list;
    _QX_LD_LIST list = {};
    status = table.getLogicalDriveList(controllerId, &list, server, session);
    if (status != 0) return false;
    const std::uint32_t count = std::uint32_t(records::get(&list, ld::count));
    for (std::uint32_t i = 0; i < count && i < ld::entries.count; ++i)
        if (records::get(&list, ld::entries.at(i, ld::entry::targetId)) == targetId) return true;
    return false;
}

TargetKind lookUpTarget(const _COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint8_t targetId,
                        const char* server, const char* session, int& status)
{
    if (!virtualDriveListed(table, controllerId, targetId, server, session, status))
        return status != 0 ? TargetKind::LIST_FAILED : TargetKind::UNLISTED;
    // A record that cannot be read tells nothing against the list: the
    // route's own read of it answers that failure.
    _QX_LD_INFO info = {};
    if (table.getLogicalDriveInfo(controllerId, targetId, &info, server, session) == 0 &&
        records::get(&info, records::qx_ld_config::isEPD) != 0)
        return TargetKind::ENHANCED_DRIVE;
    return TargetKind::VIRTUAL_DRIVE;
}

}  // namespace plugins
