// A Gen8 physical function: its properties, device map, reporting order
// and report.
//
// A function's properties are changed by reading the record, changing a
// copy and sending the copy back; two such writes on one function are
// serialised, and the read goes past the cache, so that a write never
// sends back a record older than the one the controller holds.

#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"

#include <algorithm>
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
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

using namespace gen8ops;

namespace {
namespace fp = records::qx8_ctrl_func_properties;
namespace ah = records::vx8_array_header;
namespace JC = constants::JsonConstants;
}  // namespace

// ------------------------------------------------------------ properties

Status ControllerGen8OperationsPlugin::getGen8ControllerFunctionProperties(const RestParams& params,
                                                                           const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops:getGen8CtrlPFProp::getGen8CtrlInfo: failed:nRetValue:%1%"))
            return access.refusal();
        const bool supported = gen8::multifunction(block.results[0]);
        setFunctionNumber(block, function);
        int status = table.getGen8ControllerFunctionProperty(&block);
        if (status != 0)
            return functionReadFailed(*this, access, function, status,
                                      "CtrlG8Ops:getGen8CtrlPFProp::getGen8CtrlFuncProp: failed:nRetValue:%1%");
        bool enable = false, disable = false;
        if (supported && fullAccess(*this) && block.results[0] != nullptr && block.results[1] != nullptr &&
            block.results[2] != nullptr) {
            const std::uint32_t populated = records::get(block.results[1], fp::isEnabled);
            const std::uint32_t changeable = records::get(block.results[2], fp::isEnabled);
            utils::formatted_log_t(DEBUG,
                                   "CtrlG8Ops:getGen8CtrlPFProp::FunctionId=%1%  isEnabled[FW Populated]=%2% "
                                   "isEnabled[modifiable]=%3%") %
                function % populated % changeable;
            if (populated != 0 && changeable != 0) {
                const bool enabled = records::get(block.results[0], fp::isEnabled) != 0;
                enable = !enabled;
                disable = enabled;
            }
        }
        OperationDescriptor modify(access.requestUri(), uponUri(access.requestUri(), "/operations/modify"),
                                   "PHYSICAL-FUNCTION", "MODIFY");
        modify.actions = {{"ENABLE", enable}, {"DISABLE", disable}};
        answers::success(response);
        response["value"] = modify.value();
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::setGen8ControllerFunctionProperties(const RestParams& params,
                                                                           const json::Object& request,
                                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function)) return access.refusal();
        // Nothing is written for a caller who may not change the function.
        if (!fullAccess(*this))
            return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, JC::INVALID_ACTION);
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops:setCtrlFuncProp::getGen8CtrlInfo: failed:nRetValue:%1%"))
            return access.refusal();
        if (!gen8::multifunction(block.results[0]))
            return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, JC::INVALID_ACTION);

        // The record is read afresh and sent back whole: a second write in
        // between would be lost.
        const utils::WaitingLock<std::mutex> serialised(recordLock(Generation::GEN8, access.serverId(),
                                                                   access.controllerId(),
                                                                   opcodes::gen8::GET_CTRL_FUNCTION_PROPS, function));
        // A first device the function does not expose would have it report
        // a device its host cannot see: only the exposed ones (and none)
        // are sent, as the reporting-order descriptor offers them.
        if (!firstDeviceExposed(access, request, function)) return answers::invalidUriParameter(response);
        setFunctionNumber(block, function);
        const gen8::FreshRead fresh(table, block, [&] { return table.getGen8ControllerFunctionProperty(&block); });
        int status = fresh.status();
        if (status != 0)
            return functionReadFailed(*this, access, function, status,
                                      "CtrlG8Ops:setCtrlFuncProp::getGen8CtrlFuncProp: failed:nRetValue:%1%");
        if (block.results[0] == nullptr || block.results[1] == nullptr || block.results[2] == nullptr)
            return answers::failure(response);
        unsigned char copy[fp::SIZE];
        std::memcpy(copy, block.results[0], sizeof copy);
        unsigned char changeable[fp::SIZE];
        std::memcpy(changeable, block.results[2], sizeof changeable);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops:setCtrlFuncProp:pQx8CtrlFuncProp->status.isEnabled:%1% ") %
            records::get(copy, fp::isEnabled);

        auto name = request.Find("name");
        if (name != request.End() && changeable[fp::name.offset] != 0) {
            const std::string& text = static_cast<const json::String&>(name->element).Value();
            const std::size_t length = strnlen(text.c_str(), text.size());
            if (length >= fp::name.width) return answers::missingParameters(response);
            std::memcpy(copy + fp::name.offset, text.c_str(), length + 1);
        }
        auto state = request.Find("status");
        if (state != request.End() && records::get(changeable, fp::isEnabled) != 0) {
            const json::Object& members = state->element;
            auto enabled = members.Find("isEnabled");
            if (enabled == members.End())
                return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST,
                                          JC::INVALID_ACTION);
            std::uint32_t value = 0;
            if (!wholeNumber(enabled->element, 1, value)) return answers::schemaValidation(response);
            records::put(copy, fp::isEnabled, value);
        }
        auto order = request.Find("reportingOrder");
        if (order != request.End() && records::get(changeable, fp::firstDevicePersistentId) != 0) {
            const json::Object& members = order->element;
            auto first = members.Find("firstDevicePersistentId");
            const std::uint32_t current = records::get(copy, fp::firstDevicePersistentId);
            if (first != members.End() && current != 0) {
                std::uint32_t value = 0;
                if (!wholeNumber(first->element, NO_FIRST_DEVICE, value)) return answers::schemaValidation(response);
                records::put(copy, fp::firstDevicePersistentId, value);
                utils::formatted_log_t(DEBUG,
                                       "ControllerGen8OperationsPlugin::setGen8ControllerFunctionProperties: "
                                       "firstDevicePersistentId=%1% \n") %
                    value;
            } else if (current == 0) {
                utils::formatted_log_t(DEBUG,
                                       "ControllerGen8OperationsPlugin::setGen8ControllerFunctionProperties: "
                                       "firstDevicePersistentId = %1%  !! Not Modifiable \n") %
                    0;
                if (first == members.End())
                    return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST,
                                              JC::INVALID_ACTION);
            }
        }

        block.results[0] = copy;
        setFunctionNumber(block, std::uint32_t(records::get(copy, fp::selector)));
        status = table.setGen8ControllerFunctionProperty(&block);
        if (status > 2) return access.commandFailed(status, "CtrlG8Ops:setCtrlFuncProp:nRetValue:%1%");
        answers::success(response);
        if (status != 0) {
            const ErrorHandler::Report notice = ErrorHandler::failureReport(&block, status);
            json::Array& entries = response["status"];
            entries.Insert(statusEntry(notice.code, notice.text));
            if (!isThisHostId(access.serverId())) entries.Insert(statusEntry(status, JC::LOGOUT_REQUIRED));
        }
        // The cached record follows the write, so that the next read shows it.
        std::memset(block.results, 0, sizeof block.results);
        setFunctionNumber(block, function);
        const gen8::FreshRead refreshed(table, block, [&] { return table.getGen8ControllerFunctionProperty(&block); });
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// ------------------------------------------------------------ device map

Status ControllerGen8OperationsPlugin::getGen8ControllerFunctionDeviceMap(const RestParams& params, const json::Object&,
                                                                          json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops:getGen8CtrlPFMap::getGen8CtrlInfo: failed:nRetValue:%1%"))
            return access.refusal();
        const bool supported = gen8::multifunction(block.results[0]);
        const std::string base = controllerBase(access);
        OperationDescriptor map(access.requestUri(),
                                base + "/physicalFunctions/" + pathParameter(params, "{physicalfunctions_id}"),
                                "PHYSICAL-FUNCTION", "DEVICE-MAP");
        std::vector<std::uint16_t> drives, freeDrives, virtualDrives, freeVirtualDrives;
        if (supported && fullAccess(*this)) {
            if (!isValidPhysicalFunction(access.controllerId(), std::uint16_t(function), access.server(),
                                         access.session()))
                return answers::elementNotFound(response, PHYSICAL_FUNCTION);
            for (bool logical : {false, true}) {
                setFunctionNumber(block, function);
                block.results[0] = block.results[1] = nullptr;
                const int status = logical ? table.getGen8ControllerFunctionLdMap(&block)
                                           : table.getGen8ControllerFunctionPdAUMap(&block);
                void* assigned = block.results[0];
                void* free = block.results[1];
                block.results[0] = block.results[1] = nullptr;
                if (status == 0)
                    mapDevices(assigned, free, function, logical ? virtualDrives : drives,
                               logical ? freeVirtualDrives : freeDrives);
                if (assigned != nullptr) table.freeGen8HelperMem(assigned);
                if (free != nullptr) table.freeGen8HelperMem(free);
                if (status != 0)
                    return access.commandFailed(status,
                                                logical
                                                    ? "CtrlG8Ops:getGen8CtrlPFMap::getGen8CtrlPfLDMap: nRetValue:%1%"
                                                    : "CtrlG8Ops:getGen8CtrlPFMap::getGen8CtrlPfAuMap: nRetValue:%1%");
            }
            // Only drives its ASSIGN takes: those the drive rule lets be exposed.
            gen8::DriveFit fit(access);
            fit.readMapsOf(function);
            std::vector<std::uint16_t> exposable;
            for (std::uint16_t id : freeDrives) {
                drivefit::Drive facts;
                if (!fit.read(id, facts)) return fit.failure();
                if (drivefit::judgeExposure(facts).fits()) exposable.push_back(id);
            }
            freeDrives.swap(exposable);
        }
        map.actions = {{"ASSIGN", !freeDrives.empty() || !freeVirtualDrives.empty()},
                       {"REMOVE", !drives.empty() || !virtualDrives.empty()}};
        json::Object value =
            map.value({"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        json::Object parameters;
        if (supported) {
            json::Object& unassigned = parameters["unAssignedDevices"];
            unassigned["physicalDevices"] = uriList(base, "physicalDevices", freeDrives);
            unassigned["virtualDrives"] = uriList(base, "virtualDrives", freeVirtualDrives);
            json::Object& assigned = parameters["assignedDevices"];
            assigned["physicalDevices"] = uriList(base, "physicalDevices", drives);
            assigned["virtualDrives"] = uriList(base, "virtualDrives", virtualDrives);
        }
        withoutState(value);
        value["parameters"] = parameters;
        response["value"] = value;
        return answers::success(response);
    });
}

Status ControllerGen8OperationsPlugin::postGen8ControllerFunctionDeviceMap(const RestParams& params,
                                                                           const json::Object& request,
                                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST)) return access.refusal();
        const Status refused = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        if (!fullAccess(*this)) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        // The body is read whole, and every device checked, before anything is sent.
        const std::string& actionText = static_cast<const json::String&>(request["action"]).Value();
        const json::Object& lists = request["parameters"];
        std::uint8_t action;
        if (actionText == "ASSIGN")
            action = ASSIGN;
        else if (actionText == "REMOVE")
            action = REMOVE;
        else
            return answers::invalidId(response, refused, JC::INVALID_ACTION);
        for (const char* member : {"virtualDrives", "physicalDevices"}) {
            auto found = lists.Find(member);
            if (found != lists.End() && static_cast<const json::Array&>(found->element).Size() > MOST_MAPPED_DEVICES)
                return answers::schemaValidation(response);
        }
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops:getGen8CtrlPFDevMapOps::getGen8CtrlInfo: failed:nRetValue:%1%"))
            return access.refusal();
        int status = 0;
        if (!gen8::multifunction(block.results[0])) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        std::vector<std::uint16_t> ids[2];  // logical drives, then drives
        const struct {
            const char* member;
            ElementKind kind;
            bool drives;
            std::uint8_t query;
        } KINDS[] = {{"virtualDrives", ELEMENT_VIRTUAL_DRIVE, false, ALL_LOGICAL_DRIVES},
                     {"physicalDevices", ELEMENT_DRIVE, true, ALL_DRIVES}};
        for (int k = 0; k < 2; ++k) {
            auto member = lists.Find(KINDS[k].member);
            if (member == lists.End()) continue;
            const json::Array& uris = member->element;
            if (uris.Empty()) continue;
            const std::vector<std::uint32_t> offered = listed(access, KINDS[k].drives, KINDS[k].query, 0);
            const std::set<std::uint32_t> known(offered.begin(), offered.end());
            for (const json::UnknownElement& uri : uris) {
                ElementRef ref;
                if (!uri.is<json::String>() ||
                    !parseGen8ElementUri(static_cast<const json::String&>(uri).Value(), access.serverId(),
                                         access.controllerId(), KINDS[k].kind, ref) ||
                    known.count(ref.id) == 0)
                    return answers::invalidUriParameter(response);
                ids[k].push_back(std::uint16_t(ref.id));
            }
        }
        if (ids[0].empty() && ids[1].empty()) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops:getGen8CtrlPFDevMapOps:: phyciaclFunction:%1%") % function;
        const FunctionRecords found = findFunction(table, block, function);
        if (!found.found) return answers::elementNotFound(response, PHYSICAL_FUNCTION);
        // A device belongs to one function's map at most, and only the
        // drives the drive rule lets be exposed are mapped: every device
        // named is judged by the maps before anything is sent. An ASSIGN
        // takes what the descriptor lists as unassigned, a REMOVE what it
        // lists as the function's own.
        {
            gen8::DriveFit fit(access);
            fit.readMapsOf(function);
            for (std::uint16_t id : ids[0]) {
                std::uint16_t holder = drivefit::NO_FUNCTION;
                if (!fit.virtualDriveMappedTo(id, holder)) return fit.failure();
                if (action == ASSIGN && holder != drivefit::NO_FUNCTION)
                    return drivefit::refuseMappedVirtualDrive(response, id, holder);
                if (action == REMOVE && holder != function)
                    return drivefit::refuseUnmapped(response, true, id, std::uint16_t(function));
            }
            for (std::uint16_t id : ids[1]) {
                if (action == REMOVE) {
                    std::uint16_t holder = drivefit::NO_FUNCTION;
                    if (!fit.driveMappedTo(id, holder)) return fit.failure();
                    if (holder != function)
                        return drivefit::refuseUnmapped(response, false, id, std::uint16_t(function));
                    continue;
                }
                drivefit::Drive facts;
                if (!fit.read(id, facts)) return fit.failure();
                const drivefit::Verdict verdict = drivefit::judgeExposure(facts);
                if (!verdict.fits()) return drivefit::refuse(response, id, verdict, drivefit::Place());
            }
        }

        std::vector<json::Object> warnings;
        for (int k = 0; k < 2; ++k) {
            if (ids[k].empty()) continue;
            const bool drives = KINDS[k].drives;
            const std::uint32_t size = drives ? 16 : 4;
            std::vector<unsigned char> map(ah::SIZE + size * ids[k].size(), 0);
            records::put(map.data(), ah::kind, ah::ARRAY);
            records::put(map.data(), ah::count, ids[k].size());
            records::put(map.data(), ah::countCopy, ids[k].size());
            records::put(map.data(), ah::elementSize, size);
            for (std::size_t i = 0; i < ids[k].size(); ++i) {
                unsigned char* entry = map.data() + ah::SIZE + size * i;
                std::memset(block.results, 0, sizeof block.results);
                block.secondId = ids[k][i];
                if (!drives) {
                    if (table.getGen8LogicalDriveInfo(&block) != 0 || block.results[0] == nullptr) {
                        utils::formatted_log_t(ERROR,
                                               "CtrlG8Ops:getGen8CtrlPFDevMapOps::getGen8LogicalDriveInfo: failed");
                        return answers::invalidUriParameter(response);
                    }
                    const std::uint32_t reference = records::get(block.results[0], records::qx8_ld_info::mapReference);
                    if (!gen8::referenceNames(reference, ids[k][i])) {
                        utils::formatted_log_t(ERROR, "CtrlG8Ops:getGen8CtrlPFDevMapOps:LD info of another drive");
                        return answers::invalidUriParameter(response);
                    }
                    std::memcpy(entry, &reference, 4);
                    continue;
                }
                status = table.getGen8PhysicalDriveLunsInfo(&block);
                if (status > 2)
                    return access.commandFailed(status, "CtrlG8Ops:getGen8CtrlPFDevMapOps:getLuns:nRetValue:%1%");
                if (status != 0) {
                    utils::formatted_log_t(
                        ERROR, "CtrlG8Ops:getGen8CtrlPFDevMapOps:getLuns:warning:device:%1%, nRetValue:%2%") %
                        ids[k][i] % status;
                    const ErrorHandler::Report warning = ErrorHandler::failureReport(&block, status);
                    warnings.push_back(statusEntry(warning.code, warning.text));
                }
                // A drive whose reading left no list, or an empty one, has
                // no reference to map: reference 0 would map another device.
                if (block.results[0] == nullptr || records::get(block.results[0], ah::count) == 0) {
                    utils::formatted_log_t(ERROR, "CtrlG8Ops:getGen8CtrlPFDevMapOps:getLuns:no list:device:%1%") %
                        ids[k][i];
                    return answers::invalidUriParameter(response);
                }
                const std::uint32_t reference =
                    records::get(block.results[0], records::qx8_pd_lun_list::firstReference);
                std::memcpy(entry, &reference, 4);
            }
            std::memset(block.results, 0, sizeof block.results);
            setFunctionNumber(block, found.reference);
            block.inputs[4] = action;
            block.results[0] = map.data();
            status =
                drives ? table.setGen8ControllerFunctionPdAUMap(&block) : table.setGen8ControllerFunctionLdMap(&block);
            block.results[0] = nullptr;
            if (status != 0)
                return access.commandFailed(status,
                                            drives ? "CtrlG8Ops:getGen8CtrlPFMap::getGen8CtrlPfAuMap: nRetValue:%1%"
                                                   : "CtrlG8Ops:getGen8CtrlPFMap::getGen8CtrlPfLDMap: nRetValue:%1%");
        }
        answers::success(response);
        json::Array& entries = response["status"];
        for (const json::Object& w : warnings) entries.Insert(w);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// ------------------------------------------------------------ reporting order

Status ControllerGen8OperationsPlugin::getGen8PhysFuncReportingOrderProperties(const RestParams& params,
                                                                               const json::Object&,
                                                                               json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerProp(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "CtrlG8Ops::getGen8ReportingOrder::getGen8CtrlProp failed:nRetValue:%1%");
        const void* mask = block.results[2];
        const std::uint32_t firstChangeable =
            mask == nullptr ? 0 : records::get(mask, records::u16(128, "firstDevicePersistentId"));
        const std::uint32_t orderChangeable =
            mask == nullptr ? 0
                            : records::get(mask, records::bits(records::u8(16, "flags"), 0, 1, "deviceReportingOrder"));
        if (!access.readControllerInfo("CtrlG8Ops::getGen8ReportingOrder::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        const bool supported = gen8::multifunction(block.results[0]);
        setFunctionNumber(block, function);
        status = table.getGen8ControllerFunctionProperty(&block);
        if (status != 0)
            return functionReadFailed(*this, access, function, status,
                                      "CtrlG8Ops:setCtrlFuncProp::getGen8CtrlFuncProp: failed:nRetValue:%1%");
        const std::uint32_t firstDevice =
            block.results[0] == nullptr ? NO_FIRST_DEVICE : records::get(block.results[0], fp::firstDevicePersistentId);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8ReportingOrder::mbitmap::firstDevicePersistentId:%1% ") %
            firstChangeable;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8ReportingOrder::mbitmap::firstDevicePersistentId:%1% ") %
            firstDevice;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8ReportingOrder::mbitmap::deviceReportingOrder:%1% ") %
            orderChangeable;

        OperationDescriptor order(access.requestUri(), uponUri(access.requestUri(), "/operations/reporting-order"),
                                  "PHYSICAL-FUNCTION", "REPORTING-ORDER");
        order.actions = {{"SET-FIRST-DEVICE-REPORTING-ORDER", fullAccess(*this) && firstChangeable != 0}};
        json::Object parameters;
        if (supported)
            parameters["firstDevicePersistentId"] =
                firstDevice == NO_FIRST_DEVICE ? std::string("NONE") : std::to_string(firstDevice);
        int listStatus = 0;
        const std::string base = controllerBase(access);
        std::vector<std::uint32_t> lds =
            listed(access, false, supported ? LD_FUNCTION_EXPOSED_TO_HOST : LD_EXPOSED_TO_HOST,
                   supported ? function : 0, &listStatus);
        utils::formatted_log_t(DEBUG, supported ? "CtrlG8Ops::getGen8ReportingOrder::getGen8LogicalDriveList - "
                                                  "QX8_QUERY_TYPE_LD_CTRL_FUNC_EXPOSED_TO_HOST:%1%"
                                                : "CtrlG8Ops::getGen8ReportingOrder::getGen8LogicalDriveList - "
                                                  "QX8_QUERY_TYPE_LD_EXPOSED_TO_HOST:%1%") %
            listStatus;
        std::vector<std::uint32_t> jbods =
            listed(access, true, supported ? PD_FUNCTION_EXPOSED_TO_HOST : PD_EXPOSED_TO_HOST, supported ? function : 0,
                   &listStatus);
        utils::formatted_log_t(DEBUG, supported ? "CtrlG8Ops::getGen8ReportingOrder::getGen8PhysicalDrivesList - "
                                                  "QX8_QUERY_TYPE_PD_CTRL_FUNC_EXPOSED_TO_HOST:%1%"
                                                : "CtrlG8Ops::getGen8ReportingOrder::getGen8PhysicalDrivesList - "
                                                  "QX8_QUERY_TYPE_PD_EXPOSED_TO_HOST:%1%") %
            listStatus;
        json::Array eligible, drives;
        for (std::uint32_t id : lds) eligible.Insert(json::String(uris::virtualDriveBelow(base, id)));
        for (std::uint32_t id : jbods) drives.Insert(json::String(uris::driveBelow(base, id)));
        parameters["eligibleVDs"] = eligible;
        parameters["jbods"] = drives;
        parameters["ClearFirstDevicePersistentId"] = NO_FIRST_DEVICE;
        json::Object value =
            order.value({"type", "subType", "action", "isAllowed", "isProgressAvailable", "isRebootRequired"});
        withoutState(value);
        value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// ------------------------------------------------------------ function report

Status ControllerGen8OperationsPlugin::getGen8ControllerPhysicalFunctionReport(const RestParams& params,
                                                                               const json::Object&,
                                                                               json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8ControllerPhysicalFunctionReport");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        // The descriptor is the same for every function: no command is sent.
        if (!access.readServerId() || !access.readControllerId() ||
            !access.readElementId("{physicalfunctions_id}", FUNCTION_NUMBER_BITS, function))
            return access.refusal();
        OperationDescriptor report(access.requestUri(), uponUri(access.requestUri(), "/operations/report"),
                                   "PHYSICAL-FUNCTION", "REPORT");
        // Writing a report changes nothing on the controller, so every caller may.
        report.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = report.value(
            {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable", "state"});
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::downloadGen8ControllerPhysicalFunctionReport(const RestParams& params,
                                                                                    const json::Object&,
                                                                                    json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "downloadGen8ControllerPhysicalFunctionReport");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function)) return access.refusal();
        const std::string controllerPath = access.controllerPath();

        if (!functionListed(*this, controllerPath, function)) return answers::schemaValidation(response);

        http::HTTPCommand* command = getHTTPCommand();
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";

        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops::downloadPhysFuncReport::getGen8CtrlInfo:%1%"))
            return access.refusal();
        if (block.results[0] == nullptr) return answers::failure(response);
        const std::string sasAddress = utils::Conversion::U64ToHexString(
            records::get(block.results[0], records::qx8_ctrl_static_info::sasAddress));

        // The function is read by its number, not by the request's text,
        // so the report is always of the function the list holds.
        json::Object information;
        const Status infoStatus = inprocess::get(
            *this, controllerPath + "/physicalfunctions/" + std::to_string(function), information, true);
        utils::formatted_log_t(DEBUG, "Test physical functions report httpStatus:%1%") % infoStatus;
        if (infoStatus != http::HTTPCommand::HTTP_SUCCESS_OK) return answers::failure(response);

        std::string fileName = "json_" + sasAddress + "_pf_" + std::to_string(function) + extension;
        utils::StringHelper::to_lower(fileName);
        std::ostringstream text;
        json::Writer::Write(information, text);
        const std::string content = text.str();
        const downloads::ReportAnswer offered(access.serverId(), fileName, access.requestUri(),
                                              uris::gen8Controller(access.serverId(),
                                                                                  access.controllerText()));
        // A report that is empty or could not be written (no report folder,
        // a full disk) is a failure, not a location that leads nowhere.
        if (content.empty() || !downloads::offerReport(*command, offered, content, response)) {
            utils::formatted_log_t(ERROR, "CtrlG8Ops::downloadPhysFuncReport:report not written:%1%") % fileName;
            return answers::failure(response);
        }
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
