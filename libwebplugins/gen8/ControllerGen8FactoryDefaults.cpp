// A Gen8 controller's factory defaults: the document that pairs the
// current and the factory value of every setting both masks of the
// properties read mark, and the restore of the factory values.
//
// The document is one table of settings walked by one function: each row
// names its key, its field, the field whose marks admit it, and how its
// value is shown.

#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace cp = records::qx8_ctrl_properties;
namespace si = records::qx8_ctrl_static_info;
// Every handler here returns this type: the lambda inside computes it and exceptionsAnswered
// passes it on.
typedef http::HTTPCommand::HTTPStatus_ Status;
using records::Field;

// How a setting's value is shown.
enum class Shown {
    FLAG,          // the bit as a boolean
    INVERTED,      // the bit's inverse as a boolean
    NUMBER,        // the unsigned value
    TEXT,          // texts[code - first]; other codes as `other` says
    FIRST_DEVICE,  // "NONE" for no device, else the id's digits
    STRIPE,        // value and unit of the stripe-size code
    WRITE_POLICY,  // of the cache-policy byte
    READ_POLICY,
    DISK_CACHE,
};
// A code the row has no text for: left out, an empty text, "NONE" or its digits.
enum class Other { OMIT, EMPTY, NONE, DIGITS };

// One row of a table. A new setting is added as a row, and code changes are needed only when its
// value has to be shown in a way Shown does not yet have. The row holds no values itself: the
// field is applied to whichever record shownValue is given, so the same row serves the current and
// the factory value.
struct Setting {
    // Written out as the entry's "name"; nothing checks that keys are unique within a table.
    const char* key;
    Field field;
    Shown shown;
    // Equal to the row's own field everywhere but in firstDevicePersistentId, which appears when
    // the masks mark deviceReportingOrder.
    Field marks;  // the field the masks must both mark
    // Used by TEXT rows alone; the position in the list plus `first` is the code.
    std::vector<const char*> texts = {};
    // The code of texts[0]. With first = 1 and two texts, codes 1 and 2 have a text and code 0 has
    // none.
    unsigned first = 0;
    // Decides what a TEXT row does with a code outside first to first + texts.size() - 1.
    Other other = Other::EMPTY;
};

// The three helpers pass the field twice, as value and as mark, so a setting is admitted by its
// own bits in the masks. A row that needs a different mark, or an inverted value, is written out
// in braces instead.
Setting flag(const char* key, Field f) { return {key, f, Shown::FLAG, f}; }
Setting number(const char* key, Field f) { return {key, f, Shown::NUMBER, f}; }
// Texts must be given in code order without gaps, because the lookup is by position. Inserting one
// in the middle shifts the meaning of all later codes.
Setting text(const char* key, Field f, std::vector<const char*> texts, unsigned first = 0, Other other = Other::EMPTY)
{
    return {key, f, Shown::TEXT, f, std::move(texts), first, other};
}

// The rows do not depend on the controller, so they are built once, on the first call, and the
// returned reference stays valid for the rest of the program.
const std::vector<Setting>& controllerSettings()
{
    // Row order is the order of the entries in the answer's "controller" array.
    static const std::vector<Setting> rows = {
        flag("enableAutoRebuild", cp::autoRebuild),
        flag("enableEnergyPackWarning", cp::batteryWarning),
        flag("exposeEnclosureDevices", cp::exposeEnclosureDevices),
        flag("maintainDriveFailHistory", cp::driveFailHistory),
        flag("maintainJBODFailHistory-", cp::jbodFailHistory),
        flag("abortConsistencyCheckOnError", cp::abortCCOnError),
        flag("enableCopyBack", cp::copyBack),
        flag("enableHDDAutoCopyBackOnSMARTError", cp::hddCopyBackOnSmart),
        flag("enableSSDAutoCopyBackOnSMARTError", cp::ssdCopyBackOnSmart),
        flag("correctUnconfiguredAreasDuringPR", cp::correctUnconfiguredAreas),
        flag("enableSSDPatrolRead", cp::ssdPatrolRead),
        flag("enableSpinDownUnconfigured", cp::spinDownUnconfigured),
        {"autoOnlineReset", cp::autoOnlineResetOff, Shown::INVERTED, cp::autoOnlineResetOff},
        {"allOnlineReset", cp::onlineResetAll, Shown::INVERTED, cp::onlineResetAll},
        flag("allowBootWithPinnedCache", cp::allowBootWithPinnedCache),
        flag("enableSpinDownHS", cp::spinDownHotSpares),
        flag("enableDriveWriteCacheDuringRebuild", cp::driveWriteCacheDuringRebuild),
        flag("useGlobalSparesForEmergency", cp::globalSparesForEmergency),
        flag("useUnconfigureForEmergency", cp::unconfiguredForEmergency),
        flag("useEmergencySparesOnSMARTError", cp::emergencySparesOnSmart),
        flag("failRAIDOnSmarter", cp::failRaidOnSmart),
        flag("failJBODOnSmarter", cp::failJbodOnSmart),
        flag("enableJBODSESManagement", cp::jbodSesManagement),
        text("SESAssociationTypeInMultiPathConfig", cp::sesAssociationTargetPort, {"LUN", "Target Port"}),
        text("baseEnclosureLevel", cp::baseEnclosureLevelOne,
             {"Enclosure level enumeration starts with Zero", "Enclosure level enumeration starts with One"}),
        flag("enableSmartPollRaidPds", cp::smartPollRaid),
        flag("enableSMartPollAdvHostPds", cp::smartPollAdvHost),
        flag("pdTempPoll", cp::pdTempPoll),
        flag("enableTempPollRaidPds", cp::tempPollRaid),
        flag("enableTempPollAdvHostPds", cp::tempPollAdvHost),
        flag("guardaneOnJBOD", cp::guardaneOnJbod),
        flag("hostManagedSecurityOnJBOD", cp::hostManagedSecurityOnJbod),
        flag("enableDataLossWarning", cp::dataLossWarning),
        flag("headlessBootMode", cp::headlessBootMode),
        text("deviceReportingOrder", cp::deviceReportingOrder, {"JBOD_THEN_LD", "LD_THEN_JBOD"}),
        {"firstDevicePersistentId", cp::firstDevicePersistentId, Shown::FIRST_DEVICE, cp::deviceReportingOrder},
        number("predFailPollExternalIntervalInSec", cp::smartPollExternal),
        number("predFailPollInternalIntervalInSec", cp::smartPollInternal),
        number("supportNvmeThermalPoll", cp::smartPollNVMe),
        number("supportCommandTimeout", cp::commandTimeout),
        number("rebuildPercentage", cp::rebuildRate),
        number("patrolReadPercentage", cp::patrolReadRate),
        number("bgiPercentage", cp::bgiRate),
        number("ccPercentage", cp::ccRate),
        number("ocePercentage", cp::oceRate),
        // A coercion the firmware names by another code shows that code.
        text("coercionMode", cp::coercionMode, {"NONE", "128MiB", "1GiB"}, 0, Other::DIGITS),
        number("eccBucketLeakRate", cp::eccBucketLeakRate),
        number("eccBucketSize", cp::eccBucketSize),
        text("rebuildOperatingMode", cp::rebuildOperatingMode, {"Rebuild", "Host-IO"}, 1, Other::OMIT),
        number("spinDownTimeInMin", cp::spinDownTime),
        number("spinupDriveCount", cp::spinUpCount),
        number("spinupDelay", cp::spinUpDelay),
        number("spinupEnclDriveCount", cp::enclosureSpinUpCount),
        number("spinupEnclDelay", cp::enclosureSpinUpDelay),
        text("bootMode", cp::biosBootMode, {"COE", "SMOE"}),
        text("cacheOffloadEncryptType", cp::cacheOffloadEncryptType, {"NONE", "AES XTS 256"}, 1),
    };
    return rows;
}

// Unlike the other two tables this one is built on each call, since its fields are computed from
// the base of one media type. The same six rows therefore serve HDD, SSD and NVMe.
std::vector<Setting> mediaSettings(std::uint32_t base)
{
    // Write and read policy are both decoded from this one field, which is also their common mark.
    // The two entries therefore appear together or not at all.
    const Field policy = cp::mediaCachePolicy(base);
    return {
        {"stripeSize", cp::mediaStripeSize(base), Shown::STRIPE, cp::mediaStripeSize(base)},
        {"diskCachePolicy", cp::mediaDiskCachePolicy(base), Shown::DISK_CACHE, cp::mediaDiskCachePolicy(base)},
        {"writePolicy", policy, Shown::WRITE_POLICY, policy},
        {"readPolicy", policy, Shown::READ_POLICY, policy},
        number("cacheBypassIOSize", cp::mediaBypassIoSize(base)),
        text("cacheBypassMode", cp::mediaBypassMode(base),
             {"Cachebypass Not Performed For Any IOs", "Cachebypass Based on Cachebypass size",
              "Cachebypass All Write IOs"},
             0, Other::NONE),
    };
}

// Built once and shared in the same way as the controller table. Its rows all keep the default
// Other::EMPTY, so an unlisted code still gives an entry, with an empty text.
const std::vector<Setting>& driveSettings()
{
    static const std::vector<Setting> rows = {
        text("driveDetectionType", cp::driveDetectionType,
             {"DISABLED", "Enabled, High latency is OK", "Enabled, High latency is Not OK", "Enabled, Use NVDATA value"}),
        text("driveCorrectiveAction", cp::driveCorrectiveAction, {"Only Log Events", "Take Corrective Action"}),
        text("driveErrorThreshold", cp::driveErrorThreshold,
             {"Every 8 Hours", "Every 1 Hours", "Every 15 minutes", "Every 5 minutes"}),
    };
    return rows;
}

// Turns a stripe-size code into an object with a number and its unit, for example a "value" beside
// a "unit", so that a client need not parse a combined text.
json::Object stripe(std::uint64_t code)
{
    ConfigurationUtility utility("QX");
    // Both are filled by the conversion below through its arguments; the code itself is narrowed
    // to one byte on the way in.
    unsigned short size = 0;
    std::string unit;
    utility.convertNumberToStripSize(static_cast<unsigned char>(code), size, unit, true, 2);
    json::Object out;
    out["value"] = double(size);
    out["unit"] = unit;
    return out;
}

// The value of one record as the row shows it; false for a code the row leaves out.
bool shownValue(const Setting& s, const void* record, json::UnknownElement& value)
{
    // Each field is read as an unsigned 64-bit number whatever its width in the record, so one
    // variable serves single bits, bytes and wider counters.
    const std::uint64_t v = records::get(record, s.field);
    switch (s.shown) {
    case Shown::FLAG: value = json::Boolean(v != 0); return true;
    // The record stores the "off" sense for these rows: a stored 1 is shown as false and a stored
    // 0 as true.
    case Shown::INVERTED: value = json::Boolean(v == 0); return true;
    case Shown::NUMBER: value = json::Number(double(v)); return true;
    case Shown::FIRST_DEVICE:
        // The sentinel is tested before the digits are made; otherwise "no device" would be shown
        // as an ordinary id.
        value = json::String(v == records::qx8_ctrl_func_properties::NO_FIRST_DEVICE ? std::string("NONE")
                                                                                     : std::to_string(v));
        return true;
    case Shown::STRIPE: value = stripe(v); return true;
    // Write and read policy get the same byte. Each decoder takes its own part of it, and a second
    // function turns that part into text.
    case Shown::WRITE_POLICY:
        value = json::String(ControllerGen8RaidPlugin::getWritePolicyStr(
            ControllerGen8RaidPlugin::getWritePolicy(static_cast<std::uint8_t>(v))));
        return true;
    case Shown::READ_POLICY:
        value = json::String(ControllerGen8RaidPlugin::getReadPolicyStr(
            ControllerGen8RaidPlugin::getReadPolicy(static_cast<std::uint8_t>(v))));
        return true;
    case Shown::DISK_CACHE:
        value = json::String(ControllerGen8RaidPlugin::getDiskCachePolicyStr(static_cast<std::uint8_t>(v)));
        return true;
    case Shown::TEXT:
        // With first = 1 and the texts "Rebuild" and "Host-IO", code 2 gives texts[1], "Host-IO".
        // Code 3 fails the size test because 3 - 1 is not below 2, and code 0 fails the first
        // test; both then go to the row's fallback.
        if (v >= s.first && v - s.first < s.texts.size()) {
            value = json::String(s.texts[v - s.first]);
            return true;
        }
        // Only OMIT returns false. For instance, coercion code 3 has no text among its three and
        // is shown as "3", while a bypass mode of 3 is shown as "NONE" and a boot mode of 2 as an
        // empty text.
        switch (s.other) {
        case Other::OMIT: return false;
        case Other::EMPTY: value = json::String(""); return true;
        case Other::NONE: value = json::String("NONE"); return true;
        case Other::DIGITS: value = json::String(std::to_string(v)); return true;
        }
    }
    // Every case above returns, so this is reached only by a value outside the enumerations.
    return false;
}

// Four records read with the same field definitions: two hold values and two hold marks. The
// pointers are borrowed from the command block and must stay valid until the document is built.
struct PropertySet {
    const void* current;
    const void* firstMask;
    const void* modifyMask;
    const void* defaults;
};

// Builds one section of the document, keeping the row order and leaving out rows that are not
// marked. The result can be empty, which the caller uses to drop the section.
json::Array entries(const std::vector<Setting>& rows, const PropertySet& p)
{
    json::Array list;
    for (const Setting& s : rows) {
        // Both masks must have a nonzero mark. A setting marked in the first mask but not in the
        // modify mask is skipped, even if its current and factory values differ.
        if (records::get(p.firstMask, s.marks) == 0 || records::get(p.modifyMask, s.marks) == 0) continue;
        json::Object entry;
        entry["name"] = s.key;
        // These stay unassigned when shownValue returns false, hence the two flags that are
        // checked before either is copied into the entry.
        json::UnknownElement current, factory;
        const bool hasCurrent = shownValue(s, p.current, current);
        const bool hasDefault = shownValue(s, p.defaults, factory);
        // Stripe sizes are nested one level deeper: the entry has "name" and a "stripeSize"
        // object, which holds "current" and "default", each with its value and unit. The flags are
        // not needed here because a STRIPE row is shown for every code.
        if (s.shown == Shown::STRIPE) {
            json::Object& pair = entry["stripeSize"];
            pair["current"] = current;
            pair["default"] = factory;
        } else {
            // The two sides are independent. If the current rebuild mode is 1 and the factory
            // value is 0, the entry has "current" as "Rebuild" and no "default".
            if (hasCurrent) entry["current"] = current;
            if (hasDefault) entry["default"] = factory;
        }
        list.Insert(entry);
    }
    return list;
}

// The order of these four arguments matters and the compiler cannot check it, since all are
// untyped pointers. Swapping the first and last would silently report factory values as current
// ones.
json::Object factoryDefaultsDocument(const void* current, const void* firstMask, const void* modifyMask,
                                     const void* defaults)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerFactoryDefaults");
    const PropertySet p{current, firstMask, modifyMask, defaults};
    json::Object document;
    // A section without entries is not added at all, so a document of size 0 means that no setting
    // in any table was marked by both masks.
    const auto add = [&](const char* member, const std::vector<Setting>& rows) {
        const json::Array list = entries(rows, p);
        if (!list.Empty()) document[member] = list;
    };
    add("controller", controllerSettings());
    // The media table is a temporary; it lives until this call to add returns, which is long
    // enough because the entries are built inside it.
    add("HDD", mediaSettings(cp::MEDIA_HDD));
    add("SSD", mediaSettings(cp::MEDIA_SSD));
    add("NVMe", mediaSettings(cp::MEDIA_NVME));
    add("physicalDevice", driveSettings());
    return document;
}

}  // namespace

// Answers what the caller may do with the factory defaults and, when there is something to show,
// the document itself. Reading needs no full access; lacking it only turns the SET action off.
Status ControllerGen8OperationsPlugin::getgen8controllerFactoryDefaults(const RestParams& params, const json::Object&,
                                                                       json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // Kept as a flag instead of refusing the request, as the restore handler does.
        const bool full = fullAccess(*this);
        gen8::ControllerAccess8 access(*this, params, response);
        // The controller is opened before its information is read, and the first step that fails
        // ends the chain; refusal then supplies the answer.
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::getgen8CtrlFactoryDefaults::getGen8CtrlInfo:failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // Both flags are copied out now because the properties call that follows reuses the block,
        // and results[0] then holds the current properties instead of the static information.
        const bool settable = records::get(block.results[0], si::factoryDefaultsSet) != 0;
        const bool profileReset = records::get(block.results[0], si::factoryProfileReset) != 0;
        const int status = access.table().getGen8ControllerProp(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::getgen8CtrlFactoryDefaults::getGen8CtrlProp failed:nRetValue:%1%");
        // All four records are dereferenced while the document is built, so a single missing one
        // ends the request even though the command reported success.
        for (int i = 0; i < 4; ++i)
            if (block.results[i] == nullptr) return answers::operationFailed(response);
        json::Object document =
            factoryDefaultsDocument(block.results[0], block.results[1], block.results[2], block.results[3]);

        OperationDescriptor defaults(access.requestUri(), controllerBase(access), "CONTROLLER", "FACTORY-DEFAULTS");
        // Taken before isResetProfileAllowed is added, so it reflects the settings alone.
        const bool shown = document.Size() != 0;
        // The two actions are independent: SET depends on the caller's rights and the controller's
        // support, VIEW only on having something to show.
        defaults.actions = {{"SET", full && settable}, {"VIEW", shown}};
        if (shown) {
            // Tells the client whether resetProfile may be offered with the restore. It goes in
            // only beside actual settings, so an empty document stays out of the answer.
            document["isResetProfileAllowed"] = profileReset;
            defaults.parameters = document;
            defaults.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        }
        answers::success(response);
        response["value"] = defaults.value(
            {"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired", "state"});
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// Restores the factory values, and on request resets the profile too. All checks on rights,
// support and parameter types come before the one command that changes the controller.
Status ControllerGen8OperationsPlugin::postgen8controllerFactoryDefaults(const RestParams& params,
                                                                        const json::Object& request,
                                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // Checked first, so a caller without full access is refused before the controller is
        // opened.
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::postgen8CtrlFactoryDefaults::getGen8CtrlInfo:failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const bool settable = records::get(block.results[0], si::factoryDefaultsSet) != 0;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postgen8CtrlFactoryDefaults::pQxCtrlStaticInfo->adapterOperations."
                                      "supportFactoryDefaultsSet:%1%") %
            settable;
        // The controller's own support flag is checked again here, since a client can send the
        // request without having read the descriptor.
        if (!settable) return answers::invalidUriParameter(response);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postgen8CtrlFactoryDefaults::strAction:%1%") %
            static_cast<const json::String&>(request["action"]).Value();
        // Stays false when "parameters" is absent or has no "resetProfile"; leaving either out is
        // a valid request for a plain restore.
        bool resetProfile = false;
        auto parameters = request.Find("parameters");
        if (parameters != request.End()) {
            // The type is tested before the cast below. Present but of another type, such as an
            // array, is refused and not treated as absent.
            if (parameters->element.type() != json::Type::Object) return answers::invalidUriParameter(response);
            const json::Object& p = static_cast<const json::Object&>(parameters->element);
            auto reset = p.Find("resetProfile");
            if (reset != p.End()) {
                // Only a JSON boolean is accepted: the number 1 or the text "true" is refused, and
                // nothing has been changed at that point.
                if (reset->element.type() != json::Type::Boolean) return answers::invalidUriParameter(response);
                resetProfile = static_cast<const json::Boolean&>(reset->element).Value();
            }
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::postgen8CtrlFactoryDefaults::isResetProfileSet:%1%") % resetProfile;
        }
        // Written in both cases, so the command never sees a value left in this input by the
        // earlier read.
        block.inputs[4] = resetProfile ? 1 : 0;
        const int status = access.table().setGen8FactoryDefaults(&block);
        if (status == 0) return answers::success(response);
        utils::formatted_log_t(ERROR, "CtrlG8Ops::postgen8CtrlFactoryDefaults::setGen8FactoryDefaults failed:nCtrlId:%1%, "
                                      "nRetValue:%2%") %
            access.controllerId() % status;
        // The report is made from the same block the command used, together with its status.
        // Unlike the read failures above, this one is answered through doneWithNotice.
        return doneWithNotice(response, ErrorHandler::failureReport(&block, status), true);
    });
}

}  // namespace plugins
