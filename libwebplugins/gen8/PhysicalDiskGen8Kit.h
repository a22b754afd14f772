#pragma once
// What the handler groups of the Gen8 physical-disk plugin share: the
// drive records' result buffers and what their fields hold when unknown,
// a record read with its validity copy, and the code tables' lookup.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"
#include "libwebplugins/kit/CodeTexts.h"

namespace plugins {
namespace gen8 {
namespace pd8 {

using namespace records;

typedef PhysicalDiskGen8Plugin::Status Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

const std::uint8_t DEVICE_DISK = 0, DEVICE_TAPE = 1, DEVICE_ZONED = 20;
const std::uint16_t UNUSABLE_STATE = 6;
const std::int16_t TEMPERATURE_UNKNOWN = 255;
const std::uint32_t HOURS_UNKNOWN = 0xFFFFFFFF;
const std::uint8_t PERCENT_UNKNOWN = 255;
const std::uint32_t LONGEST_LIFE_DAYS = 7300;

using codetexts::Code;
using codetexts::textOf;

// The element type a drive's "self" names: a tape is no physical device
// to the configuration service, which leaves tapes out by this type.
inline const char* driveSelfType(bool typeValid, std::uint8_t deviceType)
{
    return typeValid && deviceType == DEVICE_TAPE ? "TAPE" : "PHYSICAL-DEVICE";
}

// The result buffers of the drive and LUN information slots.
const int PD_STATIC = 0, PD_CAPABILITIES = 1, PD_DYNAMIC = 2, PD_PATHS = 4, PD_STATIC_VALID = 5,
          PD_DYNAMIC_VALID = 6;
const int LUN_UNITS = 1, LUN_INQUIRY = 3, LUN_IDENTIFY = 4, LUN_UNITS_VALID = 6;
const int SCSI_RETRY = 8;

// A record with its validity copy: a field is read only when filled in.
struct Checked {
    const void* record;
    const void* validity;
    bool valid(const Field& f) const { return record != nullptr && validity != nullptr && get(validity, f) != 0; }
    std::uint64_t operator[](const Field& f) const { return record == nullptr ? 0 : get(record, f); }
};

// A member built beside the object and moved into place rather than
// copied: the drive objects are most of what a list answers.
template <typename T>
void place(json::Object& out, const char* name, T&& value)
{
    using Kind = typename std::remove_reference<T>::type;
    static_cast<Kind&>(out[name]) = std::move(value);
}

json::Object selfOf(const std::string& uri, const char* type);

// The request's server, controller and drive, the block naming the
// controller; false with the refusal ready (ControllerAccess8::refusal).
bool openDrive(ControllerAccess8& access, std::uint32_t& id);

}  // namespace pd8
}  // namespace gen8
}  // namespace plugins
