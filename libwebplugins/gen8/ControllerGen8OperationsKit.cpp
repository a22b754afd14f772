// The helpers the Gen8 controller operations handler groups share.

#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {
namespace gen8ops {

namespace {
namespace fi = records::qx8_ctrl_func_info;
}  // namespace

void setFunctionNumber(_COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t number)
{
    std::memcpy(block.inputs, &number, sizeof number);
}

// The controller, then the path's function number.
bool openFunction(gen8::ControllerAccess8& access, std::uint32_t& function, Status badId)
{
    return access.open("{physicalfunctions_id}", FUNCTION_NUMBER_BITS, function, badId);
}

bool functionListed(BasePlugin& plugin, const std::string& controllerPath, std::uint32_t function)
{
    const json::UnknownElement functions = inprocess::valuesOf(plugin, controllerPath + "/physicalfunctions", true);
    if (!functions.is<json::Array>()) return false;
    const json::Array& list = functions;
    for (json::Array::const_iterator it = list.Begin(); it != list.End(); ++it) {
        if (!it->is<json::Object>()) continue;
        const json::Object& element = *it;
        auto properties = element.Find("properties");
        if (properties == element.End() || !properties->element.is<json::Object>()) continue;
        const json::Object& props = properties->element;
        auto id = props.Find("physicalFunctionId");
        std::uint32_t number = 0;
        if (id != props.End() && wholeNumber(id->element, 0xFFFF, number) && number == function) return true;
    }
    return false;
}

Status functionReadFailed(BasePlugin& plugin, gen8::ControllerAccess8& access, std::uint32_t function, int status,
                          const char* logText)
{
    if (!functionListed(plugin, access.controllerPath(), function)) {
        utils::formatted_log_t(DEBUG, "CtrlG8Ops: physical function %1% is not listed") % function;
        return answers::notFound(access.response(), access.requestUri(),
                                 http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
    }
    return access.commandFailed(status, logText);
}

// The element's own URI: the request URI lower-cased, cut at the operation.
std::string uponUri(const std::string& requestUri, const char* operationTail)
{
    std::string lower = requestUri;
    utils::StringHelper::to_lower(lower);
    return lower.substr(0, lower.find(operationTail));
}

std::string controllerBase(const gen8::ControllerAccess8& access)
{
    return uris::prefix() + access.controllerPath();
}

std::string uriCutAt(const std::string& uri, const char* tail)
{
    return uri.substr(0, uri.find(tail));
}

std::string downloadNamePart(const std::string& text)
{
    std::string kept;
    for (char c : text) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        if (plain || (c == '.' && (kept.empty() || kept.back() != '.'))) kept += c;
    }
    return kept;
}

// The ids the bitmap of a list slot sets, ascending.
std::vector<std::uint32_t> idsOf(_COMMAND_HELPER_INFO_8& table, void* bitmap)
{
    return gen8::persistentIds(table, bitmap);
}

// The ids of a query list (drives or logical drives), empty when it fails.
std::vector<std::uint32_t> listed(gen8::ControllerAccess8& access, bool drives, std::uint8_t queryType,
                                  std::uint32_t qualifier, int* status)
{
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    block.results[0] = nullptr;
    const int result = drives ? table.getGen8PhysicalDrivesList(&block, queryType, qualifier)
                              : table.getGen8LogicalDriveList(&block, queryType, qualifier);
    if (status != nullptr) *status = result;
    void* bitmap = block.results[0];
    block.results[0] = nullptr;
    std::vector<std::uint32_t> ids;
    if (result == 0) ids = idsOf(table, bitmap);
    if (bitmap != nullptr) table.freeGen8HelperMem(bitmap);
    return ids;
}

bool lockedDrive(const _COMMAND_HELPER_8_PARAMETERS& lun)
{
    namespace au = records::qx8_pd_au_info;
    const void* units = lun.results[1];
    return units != nullptr && records::get(units, records::vx8_array_header::count) != 0 && lun.results[6] != nullptr &&
           records::get(lun.results[6], au::lunLocked) != 0 && records::get(units, au::lunLocked) != 0;
}

std::uint32_t lockedDriveCount(gen8::ControllerAccess8& access)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getNoOfLockedDrives");
    _COMMAND_HELPER_INFO_8& table = access.table();
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block = gen8::blockLike(access.parameters());
    if (table.getGen8PhysicalDrivesList(block.get(), ALL_DRIVES, 0) != 0) {
        table.freeHelperAllocatedMemory(block.get(), 1);
        return 0;
    }
    void* bitmap = block->results[0];
    block->results[0] = nullptr;
    const std::vector<std::uint32_t> drives = idsOf(table, bitmap);
    if (bitmap != nullptr) table.freeGen8HelperMem(bitmap);
    std::uint32_t locked = 0;
    for (std::uint32_t d : drives) {
        block->secondId = d;
        // A unit read that fails beyond its warnings leaves the drive uncounted.
        if (table.getGen8PhysicalDriveLunsInfo(block.get()) <= 2 && lockedDrive(*block)) ++locked;
    }
    return locked;
}

Status doneWithNotice(json::Object& response, const ErrorHandler::Report& report, bool noticeCounts)
{
    const long long HOST_REBOOT_REQUIRED = 2, CONTROLLER_RESET_REQUIRED = 3, DONE_WITH_NOTICE = 34;
    const bool reboot = report.code == HOST_REBOOT_REQUIRED || report.code == CONTROLLER_RESET_REQUIRED;
    if (!reboot && !(noticeCounts && report.code == DONE_WITH_NOTICE)) {
        answers::setStatus(response, report.code, report.text);
        return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
    }
    answers::success(response);
    answers::addStatus(response, report.code, report.text);
    response["value"]["isRebootRequired"] = reboot;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

ExecuteOnceBuffers executeOnceBuffers(std::uint32_t bits, const std::vector<std::uint32_t>& ids)
{
    namespace eo = records::qx8_execute_once;
    namespace ah = records::vx8_array_header;
    ExecuteOnceBuffers b;
    const std::uint32_t size = eo::size(bits);
    b.wanted.assign(size, 0);
    b.done.assign(size, 0);
    for (std::vector<unsigned char>* buffer : {&b.wanted, &b.done}) {
        records::put(buffer->data(), ah::kind, ah::REGULAR);
        records::put(buffer->data(), ah::recordSize, size);
    }
    unsigned char* bitmap = b.wanted.data() + eo::BITMAP;
    records::put(bitmap, records::qx8_bitmap::validBits, bits);
    unsigned char* words = bitmap + records::qx8_bitmap::WORDS;
    for (std::uint32_t id : ids) {
        if (id >= bits) continue;
        std::uint32_t word = 0;
        std::memcpy(&word, words + 4 * (id / 32), 4);
        word |= 1u << (id % 32);
        std::memcpy(words + 4 * (id / 32), &word, 4);
    }
    return b;
}

std::uint32_t ExecuteOnceBuffers::doneCount() const
{
    return std::uint32_t(records::get(done.data() + records::qx8_execute_once::BITMAP, records::qx8_bitmap::validBits));
}

// A body member that must be a number that is a whole value in [0, most].
bool wholeNumber(const json::UnknownElement& element, double most, std::uint32_t& value)
{
    if (!element.is<json::Number>()) return false;
    const double number = static_cast<const json::Number&>(element).Value();
    if (!(number >= 0) || number > most || std::floor(number) != number) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

// Whether the body's "reportingOrder" "firstDevicePersistentId", when it
// is a number other than none, names a virtual drive or drive the function
// exposes to its host. Other values are left to the write's own checks.
bool firstDeviceExposed(gen8::ControllerAccess8& access, const json::Object& request, std::uint32_t function)
{
    auto order = request.Find("reportingOrder");
    if (order == request.End() || !order->element.is<json::Object>()) return true;
    const json::Object& members = order->element;
    auto first = members.Find("firstDevicePersistentId");
    std::uint32_t value = 0;
    if (first == members.End() || !wholeNumber(first->element, NO_FIRST_DEVICE, value) || value == NO_FIRST_DEVICE)
        return true;
    for (bool drives : {false, true}) {
        const std::vector<std::uint32_t> exposed =
            listed(access, drives, drives ? PD_FUNCTION_EXPOSED_TO_HOST : LD_FUNCTION_EXPOSED_TO_HOST, function);
        if (std::find(exposed.begin(), exposed.end(), value) != exposed.end()) return true;
    }
    return false;
}

// The function's records through slot 165; both results are freed here.
FunctionRecords findFunction(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t function,
                             int* status)
{
    FunctionRecords out;
    setFunctionNumber(block, function & 0xFFFF);
    block.results[0] = block.results[1] = nullptr;
    const int result = table.getGen8ControllerFunctionsInfo(&block);
    if (status != nullptr) *status = result;
    void* info = block.results[0];
    void* second = block.results[1];
    block.results[0] = block.results[1] = nullptr;
    if (result == 0 && info != nullptr && second != nullptr && static_cast<const unsigned char*>(second)[8] != 0 &&
        records::get(info, fi::functionId) == function) {
        out.found = true;
        out.reference = std::uint32_t(records::get(info, records::u32(8, "functionReference")));
    }
    if (info != nullptr) table.freeGen8HelperMem(info);
    if (second != nullptr) table.freeGen8HelperMem(second);
    return out;
}

// The device numbers of a function's map: the assigned ones of that
// function (result 0) and the free ones (result 1).
void mapDevices(const void* assigned, const void* free, std::uint32_t function, std::vector<std::uint16_t>& mine,
                std::vector<std::uint16_t>& unassigned)
{
    namespace fm = records::qx8_func_device_map;
    const records::ListView mapped = records::gen8List(assigned, fm::assigned::device.end());
    for (std::uint32_t i = 0; i < records::gen8Present(mapped); ++i) {
        const unsigned char* e = mapped[i];
        if (records::get(e, fm::assigned::functionId) == (function & 0xFF) &&
            records::get(e, fm::assigned::isAssigned) != 0)
            mine.push_back(std::uint16_t(records::get(e, fm::assigned::device)));
    }
    const records::ListView spare = records::gen8List(free, fm::unassigned::device.end());
    for (std::uint32_t i = 0; i < records::gen8Present(spare); ++i)
        unassigned.push_back(std::uint16_t(records::get(spare[i], fm::unassigned::device)));
}

// The descriptors of operations that have no state.
void withoutState(json::Object& value)
{
    json::Object& properties = value["properties"];
    auto state = properties.Find("state");
    if (state != properties.End()) properties.Erase(state);
}

// One {code, description} entry of an answer's status list.
json::Object statusEntry(long long code, const std::string& text)
{
    json::Object entry;
    entry["code"] = code;
    entry["description"] = text;
    return entry;
}

// The allowed list of an operation that offers no choice.
json::Object noChoice()
{
    json::Object none;
    none["mode"] = "NONE";
    return none;
}

json::Array uriList(const std::string& base, const char* collection, const std::vector<std::uint16_t>& ids)
{
    json::Array list;
    for (std::uint16_t id : ids) list.Insert(json::String(base + "/" + collection + "/" + std::to_string(id)));
    return list;
}

}  // namespace gen8ops
}  // namespace plugins
