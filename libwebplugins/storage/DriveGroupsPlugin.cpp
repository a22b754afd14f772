// The drive groups of an older-generation controller as a collection.
//
// The list is the array scan's drive groups, each as its own resource
// route answers it, kept when one of its drives answers with the foreign
// bit the request's mode asks for, so that a group lists the same here as
// on its own route.
//
// A creation is the creation of POST ".../virtualdrives" in this route's
// older body: the entry is put into that route's form and made by it, so
// that the member table, the configuration service's levels and layouts,
// the encryption and group settings, the names and sizes and the drive
// rule are the same for both. What this route's body has of its own (the
// spans as placeholders or lists of drives, the cluster access of
// "logicalDriveInfo") is read here; a refusal names the member as this
// route's body names it. A refused creation sends nothing.

#include "libwebplugins/storage/DriveGroupsPlugin.h"

#include <algorithm>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/DriveMix.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/VirtualDriveRecords.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
namespace ldc = records::qx_ld_config;
typedef DriveGroupsPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const unsigned ID_TABLE = 256;

const Route<DriveGroupsPlugin> DRIVE_GROUPS_ROUTES[] = {
    {GET, "/1.0/controller/gen7/{controller_id}/drivegroups", SESSION,
     PLUGIN_HANDLER(DriveGroupsPlugin, getDriveGroups)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups", SESSION | KEPT,
     PLUGIN_HANDLER(DriveGroupsPlugin, getDriveGroupList)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups", SESSION,
     PLUGIN_HANDLER(DriveGroupsPlugin, createDriveGroup)},
};

// ---- creation ----

// The members of this route's entry and of the entry of POST
// ".../virtualdrives" they stand for.
const struct {
    const char* own;
    const char* asCreated;
} ENTRY_MEMBERS[] = {
    {"newDrivedriveGroup", "driveGroup"},
    {"newVirtualDrives", "virtualDrives"},
    {"newSpares", "spares"},
};

// A refusal's text with the members named as this route's body names them
// ("driveGroup.encryption" is its "newDrivedriveGroup.encryption").
std::string namedAsOwn(std::string text)
{
    for (const auto& m : ENTRY_MEMBERS) {
        const std::string from = std::string("\"") + m.asCreated, to = std::string("\"") + m.own;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

// The answer of the creation for this route: its success as this route
// has always answered it, any other with its members renamed.
Status answerOfCreation(Status made, const json::Object& answer, json::Object& response)
{
    if (made == http::HTTPCommand::HTTP_SUCCESS_CREATED) return answers::success(response);
    json::Array entries = answerMembers::array(answer, {"status"});
    for (json::UnknownElement& e : entries) {
        if (e.type() != json::Type::Object) continue;
        json::Object& entry = e;
        auto description = entry.Find("description");
        if (description != entry.End() && description->element.type() == json::Type::String)
            description->element = json::String(namedAsOwn(static_cast<const json::String&>(description->element).Value()));
    }
    json::Object only;
    if (!entries.Empty()) only["status"] = entries;
    response = only;
    return made;
}

// A refusal of the request as this route reads it: the HTTP status, with
// the answer written.
struct Refused {
    Status status;
};

[[noreturn]] void refuseMember(json::Object& response, const std::string& member)
{
    throw Refused{answers::memberNotTaken(response, member)};
}

// A member of the right type whose value the creation cannot build.
[[noreturn]] void refuseValue(json::Object& response, const std::string& member)
{
    throw Refused{answers::memberValueNotTaken(response, member)};
}

const json::Array& arrayMember(const json::Object& object, const char* key, const std::string& named,
                               json::Object& response)
{
    static const json::Array NONE;
    auto found = object.Find(key);
    if (found == object.End()) return NONE;
    if (found->element.type() != json::Type::Array) refuseMember(response, named);
    return found->element;
}

std::string uriText(const json::UnknownElement& e, const std::string& named, json::Object& response)
{
    if (e.type() != json::Type::String) refuseMember(response, named);
    return static_cast<const json::String&>(e).Value();
}

// The spans of this route's group: as many as "spanDrives" holds, each an
// empty placeholder (the drives split evenly in their order) or the list
// of its own drives, which "physicalDevices" must name all of.
void putSpans(const json::Object& own, json::Object& group, json::Object& response)
{
    const json::Array& drives = arrayMember(own, "physicalDevices", "newDrivedriveGroup.physicalDevices", response);
    const json::Array& spans = arrayMember(own, "spanDrives", "newDrivedriveGroup.spanDrives", response);
    std::vector<std::string> named;
    for (const json::UnknownElement& d : drives) named.push_back(uriText(d, "newDrivedriveGroup.physicalDevices", response));
    std::vector<std::vector<std::string>> laid;
    std::size_t listed = 0;
    for (const json::UnknownElement& span : spans) {
        const bool placeholder = (span.type() == json::Type::Object && static_cast<const json::Object&>(span).Empty()) ||
                                 (span.type() == json::Type::Array && static_cast<const json::Array&>(span).Empty());
        if (!placeholder && span.type() != json::Type::Array) refuseMember(response, "newDrivedriveGroup.spanDrives");
        laid.emplace_back();
        if (placeholder) continue;
        ++listed;
        for (const json::UnknownElement& d : static_cast<const json::Array&>(span))
            laid.back().push_back(uriText(d, "newDrivedriveGroup.spanDrives", response));
    }
    // Placeholders split the drives evenly; drives past an even split would
    // be left out. Listed spans name the drives of "physicalDevices", no
    // other and none left out; placeholders and lists do not mix.
    // Drives with no span to lie in would build nothing of what is asked.
    if (laid.empty() && !named.empty()) refuseValue(response, "newDrivedriveGroup.spanDrives");
    if (listed == 0 && !laid.empty()) {
        if (named.size() % laid.size() != 0) refuseValue(response, "newDrivedriveGroup.spanDrives");
        const std::size_t each = named.size() / laid.size();
        for (std::size_t n = 0; n < laid.size(); ++n)
            laid[n].assign(named.begin() + std::ptrdiff_t(n * each), named.begin() + std::ptrdiff_t((n + 1) * each));
    } else if (listed != 0) {
        std::vector<std::string> all;
        for (const auto& span : laid) all.insert(all.end(), span.begin(), span.end());
        std::vector<std::string> asked = named;
        std::sort(all.begin(), all.end());
        std::sort(asked.begin(), asked.end());
        if (listed != laid.size() || all != asked) refuseValue(response, "newDrivedriveGroup.spanDrives");
    }
    json::Array uris, counts;
    for (const auto& span : laid) {
        for (const std::string& uri : span) uris.Insert(json::String(uri));
        counts.Insert(json::Number(double(span.size())));
    }
    group["physicalDevices"] = uris;
    group["spanDrives"] = counts;
}

// The cluster access "logicalDriveInfo" gives each virtual drive of a RAID
// controller: shared where its HA share is supported, else exclusive, as
// this route has always built it; a drive that names its own keeps it.
void putClusterAccess(const json::Object& entry, json::Array& drives, json::Object& response)
{
    const json::Array& info = arrayMember(entry, "logicalDriveInfo", "logicalDriveInfo", response);
    for (std::size_t i = 0; i < drives.Size(); ++i) {
        if (drives[i].type() != json::Type::Object) continue;
        json::Object& drive = drives[i];
        if (drive.Has("clusterAccess") || answerMembers::object(drive, {"setting"}).Has("clusterAccess")) continue;
        const bool shared = i < info.Size() && answerMembers::flag(info[i], {"settings", "enableHAShare", "supported"});
        drive["clusterAccess"] = json::String(shared ? "SHARED" : "EXCLUSIVE");
    }
}

// The entry of POST ".../virtualdrives" this route's request stands for:
// its one entry that names a new group, its members put into that form.
json::Object creationEntry(const json::Object& request, bool raidController, json::Object& response)
{
    // A member beside the entries would be dropped unbuilt.
    const std::string unread = body::unreadMember(request, {"parameters"});
    if (!unread.empty()) refuseMember(response, unread);
    auto parameters = request.Find("parameters");
    if (parameters == request.End()) throw Refused{answers::memberAbsent(response, "parameters")};
    if (parameters->element.type() != json::Type::Array) refuseMember(response, "parameters");
    const json::Array& entries = parameters->element;
    const json::Object* chosen = nullptr;
    for (std::size_t i = 0; i < entries.Size(); ++i) {
        const json::Object entry = vdcreate::objectOf(entries[i]);
        const bool builds = !answerMembers::object(entry, {"newDrivedriveGroup"}).Empty();
        if (builds && chosen == nullptr) {
            chosen = &static_cast<const json::Object&>(entries[i]);
            continue;
        }
        // Another entry would be left unbuilt: the request is refused.
        if (builds || entries[i].type() != json::Type::Object)
            refuseMember(response, "parameters[" + std::to_string(i) + "]");
    }
    if (chosen == nullptr) refuseMember(response, "parameters[0].newDrivedriveGroup");
    json::Object entry;
    for (auto it = chosen->Begin(); it != chosen->End(); ++it) {
        const auto m = std::find_if(std::begin(ENTRY_MEMBERS), std::end(ENTRY_MEMBERS),
                                    [&](const auto& row) { return it->name == row.own; });
        if (it->name == "logicalDriveInfo") continue;
        if (m == std::end(ENTRY_MEMBERS)) refuseMember(response, it->name);
        entry[m->asCreated] = it->element;
    }
    const json::Object& own = answerMembers::object(*chosen, {"newDrivedriveGroup"});
    json::Object& group = entry["driveGroup"];
    putSpans(own, group, response);
    if (entry.Has("virtualDrives")) {
        if (entry["virtualDrives"].type() != json::Type::Array) refuseMember(response, "newVirtualDrives");
        if (raidController) putClusterAccess(*chosen, entry["virtualDrives"], response);
    }
    return entry;
}

// The drive rule for every member and spare of the entry, before anything
// is sent: each a drive this controller lists that may take data beside
// the first member, a spare as large as the smallest member, and no drive
// named twice. Drives not named by this controller's URI are the
// creation's to refuse.
void judgeDrives(ControllerAccess& access, const json::Object& entry, json::Object& response)
{
    std::vector<std::uint16_t> members, spares;
    for (const json::UnknownElement& uri : answerMembers::array(entry, {"driveGroup", "physicalDevices"})) {
        std::uint16_t id = 0;
        if (uri.is<json::String>() &&
            DriveGroupsPlugin::deviceIdOfUri(static_cast<const json::String&>(uri).Value(), access.serverId(),
                                             access.controllerId(), id))
            members.push_back(id);
    }
    for (const json::UnknownElement& spare : answerMembers::array(entry, {"spares"})) {
        std::uint16_t id = 0;
        if (DriveGroupsPlugin::deviceIdOfUri(answerMembers::text(spare, {"physicalDevice"}), access.serverId(),
                                             access.controllerId(), id))
            spares.push_back(id);
    }
    if (members.empty()) return;
    _QX_CTRL_INFO controller = {};
    int status = access.table().getControllerInfo(access.controllerId(), &controller, access.server(), access.session());
    if (status != 0) throw Refused{access.commandFailed(status, "DGsPl:createDG:getCtrlInfo:nRetValue:  %1% ")};
    DriveList list(access.table());
    status = list.read(access.controllerId(), access.server(), access.session());
    if (status != 0) throw Refused{access.commandFailed(status, "DGsPl:createDG:getPDList:nRetValue:  %1% ")};
    drivefit::Claims claims;
    drivefit::Place place;
    place.leave = drivemix::olderLeave(controller);
    std::uint64_t smallest = UINT64_MAX;
    const auto judged = [&](std::uint16_t id, bool spare) {
        if (!claims.claim(id)) throw Refused{drivefit::refuseNamedTwice(response, id)};
        drivefit::Drive drive;
        const int read = drivefit::readOlderDrive(access, list, id, drive);
        if (read != 0) throw Refused{access.commandFailed(read, "DGsPl:createDG:getPDInfo:nRetValue:  %1% ")};
        if (!drive.listed) throw Refused{drivefit::refuseUnlisted(response, id)};
        if (spare) place.leastBlocks = smallest;
        const drivefit::Verdict verdict = drivefit::judge(drive, place);
        if (!verdict.fits()) throw Refused{drivefit::refuse(response, id, verdict, place)};
        // The first member sets the kind the others must be of.
        if (!place.hasKind) place = drivefit::placeLike(drive, place.leave, 0);
        smallest = std::min(smallest, drive.blocks);
    };
    for (std::uint16_t id : members) judged(id, false);
    for (std::uint16_t id : spares) judged(id, true);
}

}  // namespace

bool DriveGroupsPlugin::deviceIdOfUri(const std::string& uri, const std::string& serverId, std::uint32_t controllerId,
                                      std::uint16_t& deviceId)
{
    ElementRef ref{};
    if (!parseElementUri(uri, serverId, controllerId, ELEMENT_DRIVE, ref)) return false;
    deviceId = std::uint16_t(ref.id);
    return true;
}

std::vector<unsigned> DriveGroupsPlugin::freeIds(const void* configuration, std::size_t length, bool targets)
{
    utils::formatted_log_t(FUNCTION_ENTRY, targets ? "getAvailableVolumeIds" : "getAvailableArrayIds");
    std::vector<bool> used(ID_TABLE, false);
    const ConfigDataView view(configuration, length);
    if (targets) {
        for (std::size_t i = 0; i < view.ldCount(); ++i) used[get(view.ld(i), ldc::targetId) & 0xFF] = true;
    } else {
        for (std::size_t i = 0; i < view.arrayCount(); ++i) {
            const std::uint64_t ref = get(view.array(i), view.arrayLayout().arrayRef);
            if (ref < ID_TABLE) used[ref] = true;
        }
    }
    std::vector<unsigned> free;
    for (unsigned id = 0; id < ID_TABLE; ++id)
        if (!used[id]) free.push_back(id);
    return free;
}

DriveGroupsPlugin::DriveGroupsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "DriveGroupsPlugin");
}

DriveGroupsPlugin::~DriveGroupsPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~DriveGroupsPlugin"); }

DriveGroupsPluginProxy::DriveGroupsPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, DRIVE_GROUPS_ROUTES)
{
}

Status DriveGroupsPlugin::getDriveGroups(const RestParams&, const json::Object&, json::Object&)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroups");
    return OK;
}

Status DriveGroupsPlugin::getDriveGroupList(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroupList");
    return answers::exceptionsAnswered(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
        const bool foreignMode = foreignAsked(getHTTPCommand());
        const std::string server = "/1.0/servers/" + access.serverId();

        // Every group's own route reads this same scan and walks the same
        // drives: each is read once for the list.
        DriveRecords records(access.table(), access.controllerId(), access.server(), access.session());
        const LentDriveRecords lent(records);
        const inprocess::SharedAnswer scan(
            *this, server + "/controller/gen7/" + access.controllerText() + "/arrayhelper", true);
        const json::Array& entries = answerMembers::array(scan.answer(), {"driveGroup"});

        json::Array values;
        for (const json::UnknownElement& entry : entries) {
            const std::string display = answerMembers::text(entry, {"displayValue"});
            json::Object answer;
            if (inprocess::get(*this,
                               uris::driveGroupBelow(uris::controllerPath(access.serverId(), access.controllerText()),
                                                     display) +
                                   (foreignMode ? "?foreign=1" : ""),
                               answer, true) != OK)
                continue;
            auto value = answer.Find("value");
            if (value == answer.End()) continue;
            const json::Array& uris = answerMembers::array(answer, {"value", "properties", "physicalDevices"});
            const double counted = answerMembers::number(answer, {"value", "properties", "physicalDeviceCount"});
            const std::size_t n = counted > 0 ? std::size_t(std::min(counted, double(uris.Size()))) : 0;
            for (std::size_t i = 0; i < n; ++i) {
                std::uint16_t deviceId = 0;
                const std::string uri =
                    uris[i].is<json::String>() ? static_cast<const json::String&>(uris[i]).Value() : std::string();
                if (!deviceIdOfUri(uri, access.serverId(), access.controllerId(), deviceId)) continue;
                int read = 0;
                const _QX_PD_INFO& drive = records.drive(deviceId, read);
                if (read != 0) continue;
                if ((get(&drive, qx_pd_info::ddfForeign) != 0) == foreignMode) {
                    values.Insert(value->element);
                    break;
                }
            }
        }
        response["values"] = values;
        answers::success(response);
        response["count"] = static_cast<double>(values.Size());
        return OK;
    });
}

Status DriveGroupsPlugin::createDriveGroup(const RestParams& params, const json::Object& request,
                                           json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createDriveGroup");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        OpenSteps steps;
        steps.listed = false;
        steps.controllerRefusal = [](json::Object& r) {
            return answers::invalidUriParameter(r, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        };
        if (!access.open(steps)) return access.refusal();
        try {
            std::string kind;
            access.controllerKind(kind);
            json::Object body;
            json::Array entries;
            entries.Insert(creationEntry(request, kind == "QX", response));
            judgeDrives(access, entries[0], response);
            body["parameters"] = entries;
            // The creation runs as the caller's own: same session, same
            // access level.
            json::Object answer;
            const Status made = inprocess::post(
                *this, uris::controllerPath(access.serverId(), access.controllerText()) + "/virtualdrives", body,
                answer, true);
            return answerOfCreation(made, answer, response);
        } catch (const Refused& refused) {
            // The client's mistake, no failure of the server's.
            utils::formatted_log_t(DEBUG, "DGsPl:createDG:refused: %1%") % int(refused.status);
            return refused.status;
        }
    });
}

}  // namespace plugins
