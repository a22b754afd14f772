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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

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
    // Whether the list's entry of this device id is a disk or a tape, the
    // devices a drive's routes answer (not an enclosure's SES, expander or
    // SGPIO device the controller lists beside them).
    bool holdsDrive(std::uint16_t deviceId) const;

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

// The drive list and the drive and virtual-drive records of one controller
// as one answer reads them: each is asked of the command layer the first
// time a part of the answer needs it and kept for the life of this object
// only, so that the parts of one answer that each walk the same drives
// read them once between them. Nothing is kept beyond the answer.
class DriveRecords {
public:
    DriveRecords(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, const char* server, const char* session)
        : m_table(table), m_controllerId(controllerId), m_server(server), m_session(session), m_list(table)
    {
    }
    DriveRecords(const DriveRecords&) = delete;
    DriveRecords& operator=(const DriveRecords&) = delete;

    _COMMAND_HELPER_INFO& table() const { return m_table; }
    std::uint32_t controllerId() const { return m_controllerId; }
    const char* server() const { return m_server; }
    const char* session() const { return m_session; }

    // Slot 71's status; the list is empty unless it is 0.
    int readList();
    const DriveList& list() const { return m_list; }

    // Slot 73's status for the device, with the record as the slot left it
    // (zeroed before the first read).
    int readDrive(std::uint16_t deviceId, _QX_PD_INFO& record);
    // The same record where it is kept, for a walk that only reads it; it
    // stays in place for the life of this object.
    const _QX_PD_INFO& drive(std::uint16_t deviceId, int& status);
    // Slot 112's status for the target, likewise.
    int readVirtualDrive(std::uint8_t targetId, _QX_LD_INFO& record);

private:
    template <typename Record>
    struct Kept {
        int status;
        Record record;
    };

    // The records kept so far, found by their id. An answer reads a few
    // dozen drives, each once, and looks them up many times: the ids are
    // kept sorted in a flat row beside their records, each record in an
    // allocation of its own (small enough for the allocator's quick path)
    // that never moves, so that a record handed out stays where it is while
    // later ones are added.
    template <typename Id, typename Record>
    class KeptRecords {
    public:
        Kept<Record>* find(Id id)
        {
            const auto at = lowerBound(id);
            return at != m_index.end() && at->id == id ? at->kept.get() : nullptr;
        }
        // A new entry for id (which find did not give), its record zeroed.
        Kept<Record>& add(Id id)
        {
            if (m_index.capacity() == 0) m_index.reserve(FIRST_ENTRIES);
            return *m_index.insert(lowerBound(id), Entry{id, std::unique_ptr<Kept<Record>>(new Kept<Record>()) })
                        ->kept;
        }

    private:
        struct Entry {
            Id id;
            std::unique_ptr<Kept<Record>> kept;
        };
        static const std::size_t FIRST_ENTRIES = 64;
        typename std::vector<Entry>::iterator lowerBound(Id id)
        {
            return std::lower_bound(m_index.begin(), m_index.end(), id,
                                    [](const Entry& e, Id wanted) { return e.id < wanted; });
        }

        std::vector<Entry> m_index;
    };

    _COMMAND_HELPER_INFO& m_table;
    std::uint32_t m_controllerId;
    const char* m_server;
    const char* m_session;
    DriveList m_list;
    bool m_listRead = false;
    int m_listStatus = 0;
    KeptRecords<std::uint16_t, _QX_PD_INFO> m_drives;
    KeptRecords<std::uint8_t, _QX_LD_INFO> m_virtualDrives;
};

// Lends an answer's drive records to the in-process requests made on this
// thread while the answer is built (the controller's health reads the same
// list and drives), and takes them back when it goes out of scope, so
// nothing read for one request outlives it. Lendings nest.
class LentDriveRecords {
public:
    explicit LentDriveRecords(DriveRecords& records);
    ~LentDriveRecords();
    LentDriveRecords(const LentDriveRecords&) = delete;
    LentDriveRecords& operator=(const LentDriveRecords&) = delete;

    // The lent records read through this table for this controller, server
    // and session, or nullptr.
    static DriveRecords* find(const _COMMAND_HELPER_INFO& table, std::uint32_t controllerId, const char* server,
                              const char* session);
    // The lent records find gives, or else records of the answer's own,
    // made in own.
    static DriveRecords& lentOr(std::optional<DriveRecords>& own, _COMMAND_HELPER_INFO& table,
                                std::uint32_t controllerId, const char* server, const char* session);

private:
    DriveRecords& m_records;
    LentDriveRecords* m_outer;
};

// The index that names every foreign configuration at once, for the
// after-import read and for the import and clear commands alike.
const std::uint8_t ALL_FOREIGN_CONFIGURATIONS = 0xFF;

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
    // The configuration an older controller's foreign elements are read
    // in, as it would be after their import: all foreign configurations at
    // once (allAtOnce: a RAID controller's library), else each the scan
    // reports in turn, the last one kept. A scan that reports none, foreign
    // drives that form no importable configuration, or no room left for
    // their drives leave the controller's own configuration, with 0.
    int readForeign(std::uint32_t controllerId, bool allAtOnce, const char* server, const char* session);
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

// The controller profile list of slot 63, given back with slot 64 (also
// when the read failed, as the slots pair up). The profiles are read as
// the command layer checked them against the buffer it read them into.
class ProfileList {
public:
    explicit ProfileList(_COMMAND_HELPER_INFO& table) : m_table(table) {}
    ~ProfileList() { m_table.freeControllerProfileInfo(m_list); }
    ProfileList(const ProfileList&) = delete;
    ProfileList& operator=(const ProfileList&) = delete;

    // Slot 63's status; no list unless it handed one out.
    int read(std::uint32_t controllerId, const char* server, const char* session);

    bool held() const { return m_list != nullptr; }
    // The list's header fields (current and pending profile).
    std::uint64_t header(const records::Field& field) const { return records::get(m_list, field); }
    const records::ListView& profiles() const { return m_profiles; }
    // The profile of this id, or nullptr.
    const unsigned char* find(std::uint64_t profileId) const;

private:
    _COMMAND_HELPER_INFO& m_table;
    void* m_list = nullptr;
    records::ListView m_profiles;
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
bool virtualDriveListed(const _COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint8_t targetId,
                        const char* server, const char* session, int& status);

// What an older controller's target id names, as every route of a virtual
// drive looks it up (its GET, its PUT, its operations and the legacy
// routes): a virtual drive of slot 111's list; an id the list does not
// hold; or the target behind an enhanced physical drive (one drive the
// host sees as itself, by slot 112's record), which is no virtual drive of
// its own: that drive's data is reached through its physical drive's
// routes. LIST_FAILED with the slot's status when the list cannot be read.
enum class TargetKind { VIRTUAL_DRIVE, UNLISTED, ENHANCED_DRIVE, LIST_FAILED };
TargetKind lookUpTarget(const _COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint8_t targetId,
                        const char* server, const char* session, int& status);

}  // namespace plugins
