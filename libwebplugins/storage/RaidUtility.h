#pragma once
// Free space of one array (drive group) of an older-generation controller,
// computed from one snapshot of the controller's configuration record: the
// extents of the logical drives on the array and the free holes between
// and after them. Sizes count blocks on each drive of the array.
//
// One object per array examined: build it, read it, destroy it.

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct _COMMAND_HELPER_INFO;

namespace plugins {

class RaidUtility {
public:
    RaidUtility();
    // The last argument has no effect.
    RaidUtility(unsigned short arrayRef, _QX_CONFIG_DATA* config, unsigned int sectorSize, unsigned char unused);
    ~RaidUtility();

    RaidUtility(const RaidUtility&) = delete;
    RaidUtility& operator=(const RaidUtility&) = delete;

    // Builds the array-information record; 1 without a configuration, else
    // 0. The record is read no further than its own total size says.
    int setExistingArrayInfo(unsigned short arrayRef, _QX_CONFIG_DATA* config, unsigned int sectorSize,
                             unsigned char unused);
    // The same for a caller that knows the length of its buffer: the
    // record is read no further than the smaller of the two lengths.
    int setExistingArrayInfoFromBuffer(unsigned short arrayRef, const void* config, std::size_t length,
                                       unsigned int sectorSize);

    // The object keeps ownership; exactly one of them is non-null once a
    // record is built.
    _VX_ARRAY_INFO_T* getExistingArrayInfo();
    _VX_ARRAY_INFO_EXT_T* getExistingArrayInfoExt();

    // Free-space ids of the array are its hole indexes.
    void getDriveGroupFreeSpaceId(std::vector<int>& ids);
    // 0 for an index that names no hole.
    std::uint64_t getFreeHoleSize(unsigned short holeIndex);
    std::uint64_t getDriveGroupLastHoleBlock();
    // Usable blocks of the hole for the RAID level of the lowest logical
    // drive on the array.
    std::uint64_t getRaidSpecificSize(unsigned short holeIndex);

    // qsort comparator of two logical-drive entries of the record, by
    // start block.
    static int compareSBlk(const void* a, const void* b);

    // Writes out["storage"]["storage" | "configured" | "free"]. Asks the
    // command table (slot 73) for the block size of the array's first drive.
    void getStorageInfo(json::Object& out, const _COMMAND_HELPER_INFO* commandTable, unsigned short controllerId,
                        std::string serverId, std::string sessionId);

private:
    const records::ArrayInfoLayout& layout() const;
    unsigned char* record();
    std::uint64_t arrayDriveCount();
    void writeStorageInfo(json::Object& out, unsigned int blockSize);

    std::uint32_t m_holeCount;
    std::uint64_t m_lastHole;
    bool m_extended;
    _VX_ARRAY_INFO_T* m_arrayInfo;
    _VX_ARRAY_INFO_EXT_T* m_arrayInfoExt;
};

}  // namespace plugins
