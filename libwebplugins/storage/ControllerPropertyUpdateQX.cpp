// A QX controller's settings changed with one PUT: the rates, power
// saving, snapshot dump, SCSI unmap and the drive spin-down at shutdown.
// The body names only what changes; the controller's records are read
// first and only the named fields are changed. Each setting is a row: the
// body key, the record and field it lands in, how the value is written,
// and the support bits of the controller information that let it apply.
// The whole body is checked before anything is sent, so a refused body
// changes nothing; both records are written when both were changed, and
// each write is read back to see that the fields it carried hold.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libjsonkeys/ZaltraStatusCode.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ServerIds.h"
#include "libwebplugins/storage/ControllerPluginQX.h"

namespace plugins {

namespace {

namespace ci = records::qx_ctrl_info;
namespace prop = records::qx_ctrl_prop;
namespace JC = constants::JsonConstants;
typedef ControllerPluginQX::Status Status;

const char* const SOURCE = "libwebplugins/ControllerPluginQX";
// The controller took the change, which holds after a reboot.
const int REBOOT_REQUIRED_STATUS = 116;

enum Target { BASIC, EXTENDED };
enum Kind { NUMBER8, NUMBER16, FLAG, INVERTED_FLAG };

// The drive kinds that spin down at shutdown, a bit each.
constexpr records::Field spinDownBit(std::uint8_t bit, const char* name)
{
    return records::bits(prop::ext::spindown, bit, 1, name);
}

struct Setting {
    const char* group;  // the object the key sits in, or null
    const char* key;
    Target target;
    records::Field field;
    Kind kind;
    std::vector<const records::Field*> support;  // every one must be set
};

const std::vector<Setting>& settings()
{
    static const std::vector<Setting> rows = {
        {"operationRate", "rebuildPercentage", BASIC, prop::rebuildRate, NUMBER8, {}},
        {"operationRate", "patrolReadPercentage", BASIC, prop::patrolReadRate, NUMBER8, {}},
        {"operationRate", "bgiPercentage", BASIC, prop::bgiRate, NUMBER8, {}},
        {"operationRate", "ccPercentage", BASIC, prop::ccRate, NUMBER8, {}},
        {"operationRate", "reconPercentage", BASIC, prop::reconRate, NUMBER8, {}},
        {nullptr, "abortConsistencyCheckOnError", BASIC, prop::abortCcOnError, FLAG, {}},
        {nullptr, "enableSSDAutoCopyBackOnSMARTError", BASIC, prop::smartCopyBackSsd, FLAG, {}},
        {"powerSaving", "enableSpinDownUnconfigured", BASIC, prop::spinDownUnconfigured, FLAG, {}},
        {"powerSaving", "enableSpinDownHS", BASIC, prop::spinDownHsDisabled, INVERTED_FLAG, {}},
        {"powerSaving", "spinDownTimeInMin", BASIC, prop::spinDownTime, NUMBER16, {}},
        {nullptr, "enableSnapDump", BASIC, prop::snapDumpEnabled, FLAG, {&ci::supportSnapDump}},
        {nullptr, "NVMeThermalPollIntervalInSec", EXTENDED, prop::ext::nvmeThermalPollInterval, NUMBER16,
         {&ci::supportExtProperties, &ci::supportNvmeThermalPoll}},
        {nullptr, "enableAutoSelectBootDrive", EXTENDED, prop::ext::autoSelectBootDriveDisabled, INVERTED_FLAG,
         {&ci::supportExtProperties, &ci::supportDisableAutoSelectBootDrive}},
        {"pdSpindownAtShutdown", "enableSpindownSATAHDDs", EXTENDED, spinDownBit(0, "spindownSATAHDDs"), FLAG,
         {&ci::supportExtProperties, &ci::supportPdSpindownAtShutdown}},
        {"pdSpindownAtShutdown", "enableSpindownSASHDDs", EXTENDED, spinDownBit(1, "spindownSASHDDs"), FLAG,
         {&ci::supportExtProperties, &ci::supportPdSpindownAtShutdown}},
        {"pdSpindownAtShutdown", "enableSpindownSATASSDs", EXTENDED, spinDownBit(2, "spindownSATASSDs"), FLAG,
         {&ci::supportExtProperties, &ci::supportPdSpindownAtShutdown}},
        {"pdSpindownAtShutdown", "enableSpindownSASSSDs", EXTENDED, spinDownBit(3, "spindownSASSSDs"), FLAG,
         {&ci::supportExtProperties, &ci::supportPdSpindownAtShutdown}},
        {"pdSpindownAtShutdown", "enableSpindownNVMESSDs", EXTENDED, spinDownBit(4, "spindownNVMeSSDs"), FLAG,
         {&ci::supportExtProperties, &ci::supportPdSpindownAtShutdown, &ci::supportPCIe}},
        {nullptr, "enableScsiUnmap", BASIC, prop::scsiUnmapDisabled, INVERTED_FLAG, {}},
        {nullptr, "SODPLCapture", BASIC, prop::captureSodPlLogs, FLAG, {&ci::supportSODPLCapture}},
    };
    return rows;
}

bool supported(const _QX_CTRL_INFO& info, const std::vector<const records::Field*>& support)
{
    for (const records::Field* f : support)
        if (records::get(&info, *f) == 0) return false;
    return true;
}

// One checked change: the row and the value it writes.
struct Change {
    const Setting* setting;
    std::uint64_t value;
};

// The object a row's key sits in; false when it is absent or not an
// object (wrong is set for the latter).
bool groupOf(const json::Object& body, const char* group, json::Object& out, bool& wrong)
{
    if (group == nullptr) {
        out = body;
        return true;
    }
    const body::Result r = body::read(body, group, out);
    if (r == body::WRONG_TYPE) wrong = true;
    return r == body::READ;
}

// Reads a row's value: ABSENT, READ with value set, or WRONG_TYPE for a
// value of another type or one its field cannot hold.
body::Result readValue(const json::Object& holder, const Setting& s, std::uint64_t& value)
{
    switch (s.kind) {
    case NUMBER8: {
        std::uint8_t v = 0;
        const body::Result r = body::read(holder, s.key, v);
        value = v;
        return r;
    }
    case NUMBER16: {
        std::uint16_t v = 0;
        const body::Result r = body::read(holder, s.key, v);
        value = v;
        return r;
    }
    default: {
        bool v = false;
        const body::Result r = body::read(holder, s.key, v);
        value = (s.kind == INVERTED_FLAG) ? !v : v;
        return r;
    }
    }
}

const char* const NOT_SET = "error: Not all values are set succesfully ";
const char* const NOT_READ = "error: Not all values are get succesfully ";

// The fields the changes wrote into one record hold in its read-back copy.
bool changesHold(const std::vector<Change>& changes, Target target, const void* read)
{
    for (const Change& c : changes)
        if (c.setting->target == target && records::get(read, c.setting->field) != c.value) return false;
    return true;
}

}  // namespace

Status ControllerPluginQX::updateControllerProp(const RestParams& params, const json::Object& request,
                                                json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t id = access.controllerId();

        // The records go back whole: read afresh and held until written.
        const utils::WaitingLock<std::mutex> held(
            recordLock(Generation::OLDER, access.serverId(), id, opcodes::GET_CTRL_PROPS));
        const utils::FreshReads fresh;
        unsigned char basic[prop::SIZE] = {};
        unsigned char extended[prop::EXT_SIZE] = {};
        int status = table.getControllerProp(id, reinterpret_cast<_QX_CTRL_PROP*>(basic), access.server(),
                                             access.session());
        if (status != 0) return access.commandFailed(status, "CtrlPlQX:updateCtrlProp:getCtrlProp:nRetValue:  %1% ");
        _QX_CTRL_INFO info = {};
        status = table.getControllerInfo(id, &info, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "CtrlPlQX:updateCtrlProp:getCtrlInfo:nRetValue:  %1% ");

        // Check the whole body first.
        std::vector<Change> changes;
        bool basicChange = false, extendedChange = false, wrong = false;
        json::Object rates;
        if (groupOf(request, "operationRate", rates, wrong)) basicChange = true;
        json::Object spindown;
        if (groupOf(request, "pdSpindownAtShutdown", spindown, wrong) &&
            supported(info, {&ci::supportExtProperties, &ci::supportPdSpindownAtShutdown}))
            extendedChange = true;
        for (const Setting& s : settings()) {
            json::Object holder;
            if (!groupOf(request, s.group, holder, wrong)) continue;
            std::uint64_t value = 0;
            const body::Result r = readValue(holder, s, value);
            if (r == body::WRONG_TYPE) wrong = true;
            if (r != body::READ || !supported(info, s.support)) continue;
            changes.push_back({&s, value});
            (s.target == BASIC ? basicChange : extendedChange) = true;
        }
        std::string association;
        switch (body::read(request, "SESAssociationTypeInMultiPathConfig", association)) {
        case body::WRONG_TYPE:
            wrong = true;
            break;
        case body::READ:
            if (records::get(&info, ci::supportSESCtrlInMultipathCfg) != 0 &&
                (association == JC::PORT_CAPS || association == JC::LUN)) {
                static const Setting SES = {nullptr, "SESAssociationTypeInMultiPathConfig", BASIC, prop::sesByPort,
                                            FLAG, {}};
                changes.push_back({&SES, association == JC::PORT_CAPS ? 1u : 0u});
                basicChange = true;
            }
            break;
        case body::ABSENT:
            break;
        }
        bool countGiven = false;
        std::uint8_t count = 0;
        json::Object snapDump, persistence;
        if (groupOf(request, "snapDump", snapDump, wrong) && groupOf(snapDump, "bootPersistence", persistence, wrong)) {
            const body::Result r = body::read(persistence, "count", count);
            if (r == body::WRONG_TYPE) wrong = true;
            countGiven = r == body::READ && records::get(&info, ci::supportSnapDump) != 0 &&
                         records::get(&info, ci::snapDumpEnabled) != 0;
        }
        // A value of another type, or a number its field cannot hold, is
        // refused rather than cut.
        if (wrong) return answers::invalidUriParameter(response);

        if (countGiven) {
            unsigned char dump[records::qx_snapdump_props::SIZE] = {};
            if (table.getSnapDumpProperties(id, dump, access.server(), access.session()) != 0)
                throw utils::PluginException(SOURCE, __LINE__, NOT_READ, 1);
            if ((records::get(dump, records::qx_snapdump_props::flags) & 0x03) == 0) {
                records::put(dump, records::qx_snapdump_props::count, count);
                utils::formatted_log_t(DEBUG, "CtrlPlQX:updateCtrlProp:Updating offloadNum to %1%") % unsigned(count);
                status = table.setSnapDumpProperties(id, dump, access.server(), access.session());
                utils::formatted_log_t(DEBUG, "CtrlPlQX:updateCtrlProp:setSnapDumpProp:nRetVal: %1%") % status;
                basicChange = true;
                if (status != 0) throw utils::PluginException(SOURCE, __LINE__, NOT_SET, 1);
            }
        }

        if (extendedChange) {
            status = table.getControllerExtProp(id, extended, access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlPlQX:updateCtrlProp:getCtrlProp:nRetValue:  %1% ");
        }
        for (const Change& c : changes) records::put(c.setting->target == BASIC ? basic : extended, c.setting->field, c.value);
        // The extended record begins with the basic one: written after it, it
        // carries the basic changes too rather than the values read before them.
        if (extendedChange) std::memcpy(extended, basic, prop::SIZE);
        if (!basicChange && !extendedChange) return answers::invalidUriParameter(response);

        const std::uint16_t word = std::uint16_t(records::get(basic, prop::firstWord));
        bool rebootRequired = false;
        if (basicChange) {
            status = table.modifyControllerProp(id, reinterpret_cast<const _QX_CTRL_PROP*>(basic), word,
                                                access.server(), access.session());
            if (status != 0 && status != REBOOT_REQUIRED_STATUS)
                return access.commandFailed(status, "CtrlPlQX:updateCtrlProp:modifyCtrlProp:nRetValue:  %1% ");
            rebootRequired = status == REBOOT_REQUIRED_STATUS;
            // A change taken for the next reboot need not show yet.
            unsigned char readBack[prop::SIZE] = {};
            if (!rebootRequired &&
                (table.getControllerProp(id, reinterpret_cast<_QX_CTRL_PROP*>(readBack), access.server(),
                                         access.session()) != 0 ||
                 !changesHold(changes, BASIC, readBack)))
                throw utils::PluginException(SOURCE, __LINE__, NOT_SET, 1);
        }
        if (extendedChange) {
            status = table.modifyControllerExtProp(id, extended, word, access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlPlQX:updateCtrlProp:modifyCtrlProp:nRetValue:  %1% ");
            unsigned char readBack[prop::EXT_SIZE] = {};
            if (table.getControllerExtProp(id, readBack, access.server(), access.session()) != 0 ||
                !changesHold(changes, EXTENDED, readBack))
                throw utils::PluginException(SOURCE, __LINE__, NOT_SET, 1);
        }

        answers::success(response);
        if (rebootRequired) {
            const char* text = table.getErrorDesc(REBOOT_REQUIRED_STATUS);
            const unsigned code = unsigned(utils::Conversion::hexStringto_int(text == nullptr ? "" : text));
            json::Array& entries = response["status"];
            json::Object reboot;
            reboot["code"] = code;
            reboot["description"] = ZaltraStatusCode::getZaltraStatusDesc(code, access.requestUri());
            entries.Insert(reboot);
            // A host reached through this one asks for a new login there.
            if (!isThisHostId(access.serverId())) {
                json::Object relogin;
                relogin["code"] = REBOOT_REQUIRED_STATUS;
                relogin["description"] = JC::LOGOUT_REQUIRED;
                entries.Insert(relogin);
            }
            response["value"]["isRebootRequired"] = true;
        }
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
