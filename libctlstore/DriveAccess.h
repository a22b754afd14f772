#pragma once
// What the drive and logical-drive slots share beside the table: the two
// id validators and the logical-drive block read, which the operating-
// system probe of the drive slots uses.

#include <cstdint>

extern "C" {

// 0 when the controller lists a drive with this device id, 12 when not,
// else the status of the drive-list read.
int validatePDId(uint32_t controllerId, uint16_t deviceId, const char* serverId, const char* session);

// 0 when the controller has a logical drive with this target id, 12 when
// not, else the status of the logical-drive list read.
int validateLDTargetId(uint32_t controllerId, uint16_t targetId, const char* serverId, const char* session);

// Reads blockCount blocks from blockAddress of a logical drive into out
// (byteCount bytes, which must cover the blocks).
int getLdLBAData(uint32_t controllerId, uint16_t targetId, void* out, uint32_t blockAddress, uint16_t blockCount,
                 uint32_t byteCount, const char* serverId, const char* session);
}
