#pragma once
// What the handler groups of the Gen8 controller operations plugin share:
// the function-number and list helpers, the descriptor pieces and the
// query types of the exposed-device lists.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ErrorHandler.h"

namespace plugins {
namespace gen8ops {

typedef http::HTTPCommand::HTTPStatus_ Status;

// The property, map and reporting-order slots read the function number
// as one byte: a wider number would name another function.
const unsigned FUNCTION_NUMBER_BITS = 8;
// A map write indexes its elements with one byte.
const std::size_t MOST_MAPPED_DEVICES = 255;
const std::uint8_t ALL_DRIVES = 16, ALL_LOGICAL_DRIVES = 64;
const std::uint8_t LD_EXPOSED_TO_HOST = 66, LD_FUNCTION_EXPOSED_TO_HOST = 70;
const std::uint8_t PD_EXPOSED_TO_HOST = 18, PD_FUNCTION_EXPOSED_TO_HOST = 31;
const std::uint8_t ASSIGN = 0, REMOVE = 1;
const std::uint16_t NO_FIRST_DEVICE = records::qx8_ctrl_func_properties::NO_FIRST_DEVICE;
const char* const PHYSICAL_FUNCTION = "Physical Function";

void setFunctionNumber(_COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t number);

// The controller, then the path's function number.
bool openFunction(gen8::ControllerAccess8& access, std::uint32_t& function,
                  Status badId = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);

// Whether the controller's function list (its in-process GET) holds the
// function; false also when the list cannot be read.
bool functionListed(BasePlugin& plugin, const std::string& controllerPath, std::uint32_t function);
// The answer to a failed read of a function's properties: a function the
// controller does not list is not found (69634, 400, as a Gen8 element
// the controller does not list), any other the read's failure report.
Status functionReadFailed(BasePlugin& plugin, gen8::ControllerAccess8& access, std::uint32_t function, int status,
                          const char* logText);

// The element's own URI: the request URI lower-cased, cut at the operation.
std::string uponUri(const std::string& requestUri, const char* operationTail);

std::string controllerBase(const gen8::ControllerAccess8& access);

// The URI cut at the first occurrence of tail, compared letter for letter;
// the whole URI when tail is absent.
std::string uriCutAt(const std::string& uri, const char* tail);

// The part of a download name made of a controller's text: its letters,
// digits, "-", "_" and "." only, never two dots in a row, so that no text
// of the controller places a file anywhere but the report folder.
std::string downloadNamePart(const std::string& text);

// The ids the bitmap of a list slot sets, ascending.
std::vector<std::uint32_t> idsOf(_COMMAND_HELPER_INFO_8& table, void* bitmap);

// The ids of a query list (drives or logical drives), empty when it fails.
std::vector<std::uint32_t> listed(gen8::ControllerAccess8& access, bool drives, std::uint8_t queryType,
                                  std::uint32_t qualifier, int* status = nullptr);

// Whether a drive is locked, from its unit information (slot 53's
// results): its unit list is not empty and says so, the mark valid.
bool lockedDrive(const _COMMAND_HELPER_8_PARAMETERS& lun);
// How many of the controller's drives are locked, read on blocks of its
// own; 0 also when the drive list cannot be read.
std::uint32_t lockedDriveCount(gen8::ControllerAccess8& access);

// The answer to a settings change the controller refused with `report`:
// a change done that needs a host reboot (2) or a controller reset (3),
// and where `noticeCounts` one done with a notice (34), answers 200 with
// the success entry, the report's entry and "value" {"isRebootRequired"};
// any other report is the failure it is, 500.
Status doneWithNotice(json::Object& response, const ErrorHandler::Report& report, bool noticeCounts);

// The buffers of an execute-once change: the devices to act on, a sized
// record holding a bitmap of `bits` bits with each id's bit set (every id
// must be below `bits`), and room of the same size for those acted on.
struct ExecuteOnceBuffers {
    std::vector<unsigned char> wanted, done;
    // The bit count of the devices acted on, as the controller answered.
    std::uint32_t doneCount() const;
};
ExecuteOnceBuffers executeOnceBuffers(std::uint32_t bits, const std::vector<std::uint32_t>& ids);

// A body member that must be a number that is a whole value in [0, most].
bool wholeNumber(const json::UnknownElement& element, double most, std::uint32_t& value);

// Whether the body's "reportingOrder" "firstDevicePersistentId", when it
// is a number other than none, names a virtual drive or drive the function
// exposes to its host. Other values are left to the write's own checks.
bool firstDeviceExposed(gen8::ControllerAccess8& access, const json::Object& request, std::uint32_t function);

struct FunctionRecords {
    bool found = false;
    std::uint32_t reference = 0;
};

// The function's records through slot 165; both results are freed here.
FunctionRecords findFunction(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t function,
                             int* status = nullptr);

// The device numbers of a function's map: the assigned ones of that
// function (result 0) and the free ones (result 1).
void mapDevices(const void* assigned, const void* free, std::uint32_t function, std::vector<std::uint16_t>& mine,
                std::vector<std::uint16_t>& unassigned);

// The descriptors of operations that have no state.
void withoutState(json::Object& value);

// One {code, description} entry of an answer's status list.
json::Object statusEntry(long long code, const std::string& text);

// The allowed list of an operation that offers no choice.
json::Object noChoice();

json::Array uriList(const std::string& base, const char* collection, const std::vector<std::uint16_t>& ids);

}  // namespace gen8ops
}  // namespace plugins
