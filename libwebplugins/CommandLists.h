#pragma once
// Owners of the lists that older command-table slots hand out and that a
// matching slot must give back. Each gives its list back in its destructor,
// so that a handler that returns early or throws in the middle of a walk
// frees it all the same:
//
//   DriveList drives(access.table());
//   const int status = drives.read(access.controllerId(), access.server(), access.session());
//   if (status != 0) return access.commandFailed(status, "...");
//   drives.forEachDisk([&](std::uint16_t deviceId) { ... });

#include <cstddef>
#include <cstdint>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"

namespace plugins {

// The physical-device list of slot 71, given back with slot 72.
class DriveList {
public:
    explicit DriveList(_COMMAND_HELPER_INFO& table) : m_table(table) {}
    ~DriveList() { release(); }
    DriveList(const DriveList&) = delete;
    DriveList& operator=(const DriveList&) = delete;

    // Slot 71's status; the list is empty unless it is 0.
    int read(std::uint32_t controllerId, const char* server, const char* session);

    std::uint32_t count() const;
    // Whether an entry of the list, of any device type, has this device id.
    bool contains(std::uint16_t deviceId) const;

    // Visits the device id of every entry that is a disk, in list order.
    template <typename Visit>
    void forEachDisk(Visit visit) const
    {
        namespace pd = records::qx_pd_list;
        for (std::uint32_t i = 0; i < count(); ++i) {
            const unsigned char* entry = records::at(m_list, pd::entryOffset(i));
            if (records::get(entry, pd::entry::deviceType) != DISK_DEVICE_TYPE) continue;
            visit(std::uint16_t(records::get(entry, pd::entry::deviceId)));
        }
    }

    // Visits the device id and SCSI device type of every entry, in list
    // order.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        namespace pd = records::qx_pd_list;
        for (std::uint32_t i = 0; i < count(); ++i) {
            const unsigned char* entry = records::at(m_list, pd::entryOffset(i));
            visit(std::uint16_t(records::get(entry, pd::entry::deviceId)),
                  unsigned(records::get(entry, pd::entry::deviceType)));
        }
    }

    // The same with the entry's enclosure device id.
    template <typename Visit>
    void forEachEntry(Visit visit) const
    {
        namespace pd = records::qx_pd_list;
        for (std::uint32_t i = 0; i < count(); ++i) {
            const unsigned char* entry = records::at(m_list, pd::entryOffset(i));
            visit(std::uint16_t(records::get(entry, pd::entry::deviceId)),
                  unsigned(records::get(entry, pd::entry::deviceType)),
                  std::uint16_t(records::get(entry, pd::entry::enclDeviceId)));
        }
    }

    // Visits every entry of the list, of any device type, in list order.
    template <typename Visit>
    void forEachRecord(Visit visit) const
    {
        for (std::uint32_t i = 0; i < count(); ++i)
            visit(records::at(m_list, records::qx_pd_list::entryOffset(i)));
    }

    static const unsigned DISK_DEVICE_TYPE = 0;
    static const unsigned TAPE_DEVICE_TYPE = 1;

private:
    void release();

    _COMMAND_HELPER_INFO& m_table;
    void* m_list = nullptr;
};

// A configuration record of slot 165 (in effect) or of slot 172 (after an
// import), given back with slot 166. The record is read no further than
// its own total size says.
class ConfigurationBuffer {
public:
    explicit ConfigurationBuffer(_COMMAND_HELPER_INFO& table) : m_table(table) {}
    ~ConfigurationBuffer() { release(); }
    ConfigurationBuffer(const ConfigurationBuffer&) = delete;
    ConfigurationBuffer& operator=(const ConfigurationBuffer&) = delete;

    // Each gives back a record held before; the record is empty unless the
    // slot's status is 0.
    int readCurrent(std::uint32_t controllerId, const char* server, const char* session);
    int readAfterImport(std::uint32_t controllerId, std::uint8_t index, const char* server, const char* session);
    void release();

    bool held() const { return m_record != nullptr; }
    const void* data() const { return m_record; }
    // The record's own total size; 0 without a record.
    std::size_t length() const;
    // An empty view without a record.
    records::ConfigDataView view() const;

private:
    _COMMAND_HELPER_INFO& m_table;
    _QX_CONFIG_DATA* m_record = nullptr;
};

// The energy pack's mode list of slot 161, given back with slot 162.
class ModeList {
public:
    explicit ModeList(_COMMAND_HELPER_INFO& table) : m_table(table) {}
    ~ModeList();
    ModeList(const ModeList&) = delete;
    ModeList& operator=(const ModeList&) = delete;

    _QX_BBU_MODE_LIST** out() { return &m_list; }
    const _QX_BBU_MODE_LIST* get() const { return m_list; }

private:
    _COMMAND_HELPER_INFO& m_table;
    _QX_BBU_MODE_LIST* m_list = nullptr;
};

// Slot 111's virtual-drive list (a record the caller owns): whether it
// holds this target id. False with the slot's status when it fails.
bool virtualDriveListed(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint8_t targetId,
                        const char* server, const char* session, int& status);

}  // namespace plugins
