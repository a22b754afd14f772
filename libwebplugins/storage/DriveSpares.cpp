// The spare operations of an older drive: which drive groups it may
// serve as a dedicated spare, making it a global or dedicated spare and
// undoing that, replacing a missing drive of a group with it, and the
// copyback of a drive to a target the model offers.

#include "libwebplugins/storage/DriveOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "libctlstore/LayerStatus.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DescriptorOffer.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"
#include "libwebplugins/storage/DriveGroupFrame.h"
#include "libwebplugins/storage/DriveOperationsFrame.h"

namespace plugins {

using namespace driveops;

// ---- SPARE ----

namespace {

// The two spare kinds as a request's "spareType" spells them. They are compared as whole strings
// with that text and with the list olderSpareTypes returns, so another spelling or letter case
// matches neither kind.
const char* const GLOBAL_SPARE = "GLOBAL-HOT-SPARE";
const char* const DEDICATED_SPARE = "DEDICATED-HOT-SPARE";
// Compared with a drive's mediaType, here for the spares of an SSD cache group and further down
// for the copyback targets of one.
const unsigned SOLID_STATE = 1;
// The device id that stands in the scan for a drive that is gone. It is a double because the
// scan's numbers are read as doubles; the firmware's own records hold the same value as 0xFFFF.
const double MISSING_DRIVE = 65535;

// The array scan's drive groups; false when the scan did not answer.
bool scanDriveGroups(const BasePlugin& plugin, ControllerAccess& access, json::Object& scan, Status& status)
{
    // The groups come from an in-process request for the array scan, not from a firmware command,
    // so they are JSON members that the callers pick out by name: "driveGroup", "span",
    // "participatingDrives", "logicalDriveInfo".
    status = inprocess::get(plugin, drivegroup::arrayScanPath(access), scan, true);
    return status == OK;
}

// The same for a descriptor or request that cannot go on without it: a
// scan that did not answer leaves an empty answer and its own status.
bool scanDriveGroupsOrAnswer(const BasePlugin& plugin, ControllerAccess& access, json::Object& scan,
                             json::Object& response, Status& failed)
{
    // On true the response is untouched and the caller goes on with the scan. On false the caller
    // has nothing more to build and returns the status left in failed.
    if (scanDriveGroups(plugin, access, scan, failed)) return true;
    response = json::Object();
    return false;
}

// The SPARE rule's facts of the drive, but for the drive groups it may
// serve (servesGroup), which only a scan of them tells.
rules::SpareFacts spareFacts(const BasePlugin& plugin, ControllerAccess& access, const _QX_CTRL_INFO& ctrl,
                             std::uint16_t deviceId, const _QX_PD_INFO& info)
{
    // The drive's allowed-operations bits answer what the firmware would take at this moment, so
    // the facts hold for this one read of the drive and are gathered anew in each request.
    const unsigned char* allowed = allowedOpsOf(info);
    rules::SpareFacts facts;
    facts.mayMake = bit(allowed, ops::makeSpare);
    facts.readiedForRemoval = get(&info, pd::disabledForRemoval) != 0;
    facts.mayRemove = bit(allowed, ops::removeSpare);
    // An empty Place asks about the drive by itself, with no group member beside it to match. The
    // match with a group's members is judged later, in isPDEligibleforDHSP.
    facts.takesData = drivefit::judge(drivefit::olderDrive(access, deviceId, info), drivefit::Place()).fits();
    facts.dedicated = bit(&info, pd::ddfSpare);
    // The buffer starts zeroed and strnlen stops at its five bytes, so a name that fills it
    // without a terminator is still read within bounds.
    char kind[5] = {};
    const bool raidController =
        access.table().getControllerGenName(access.controllerId(), kind, access.server(), access.session()) == 0 &&
        std::string(kind, strnlen(kind, sizeof kind)) == "QX" &&
        !isSoftwareRaidController(plugin, access.controllerId(), access.serverId(), access.session());
    // Two conditions must meet: a "QX" controller that is not software RAID, and the controller's
    // own flag for dedicated spares. With either absent, the drive can at best be offered as a
    // global spare.
    facts.dedicates = raidController && bit(&ctrl, qx_ctrl_info::dedicatedHotSpares);
    return facts;
}

// The limits the controller's configuration service lists, against the
// spares it holds as the service counts them, where the rule would offer
// CREATE otherwise (a drive that can be no spare reads nothing more); the
// facts then say which kinds are full. The status of a configuration read
// that failed, else 0.
int judgeSpareRoom(ControllerAccess& access, const _QX_CTRL_INFO& ctrl, rules::SpareFacts& facts,
                   creationrules::SpareRoom& room)
{
    // Cleared before the first return, so a caller that passed in a used room does not find old
    // limits in it when nothing was read.
    room = creationrules::SpareRoom();
    std::string kind;
    // A return of 0 here means that no limit was looked up, not that a read failed. The rule is
    // asked before the full flags are set, so it answers whether CREATE would be offered if room
    // were no question; the controller kind is fetched only after that, since serves needs it.
    if (!rules::allows(rules::olderSpare(facts), "CREATE") || !access.controllerKind(kind) ||
        !olderservice::serves(kind))
        return 0;
    // The limit comes from the controller's kind and record, but the number of spares already held
    // has to be counted in the current configuration, which is why this read is needed.
    ConfigurationBuffer config(access.table());
    const int status = config.readCurrent(access.controllerId(), access.server(), access.session());
    if (status != 0) return status;
    room = creationrules::spareRoom(olderservice::maxLimit(kind, ctrl), olderservice::held(config));
    // The caller asks olderSpare again after this call, and these two flags can change its answer.
    // Facts that were passed to the rule earlier must not be reused as a result.
    facts.globalFull = room.global.passed();
    facts.dedicatedFull = room.dedicated.passed();
    return 0;
}

}  // namespace

// Decides whether the candidate may stand by for one scanned group. It tests what the group's
// logical drives are, then reads the size its first array demands, then compares the candidate
// with each member present. Failed reads answer false like a failed test, so the caller cannot
// tell them apart and simply leaves the group out.
bool DriveOperations::isPDEligibleforDHSP(ControllerAccess& access, const json::Object& group,
                                          const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& candidate) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isPDEligibleforDHSP");
    _COMMAND_HELPER_INFO& table = access.table();
    // Target ids come from the scan as doubles and are narrowed to the byte that
    // getLogicalDriveInfo takes.
    std::vector<std::uint8_t> targets;
    for (const json::UnknownElement& ld : answerMembers::array(group, {"logicalDriveInfo"}))
        if (ld.type() == json::Type::Object)
            targets.push_back(std::uint8_t(answerMembers::number(static_cast<const json::Object&>(ld), {"targetId"})));
    // A group that shows no logical drive is not one a spare can serve;
    // no other logical drive is read in its place.
    if (targets.empty()) return false;
    // All logical drives are read before any is judged, because some of the tests below run over
    // the whole list and others look at the first one alone. One that cannot be read rules the
    // group out.
    std::vector<std::vector<unsigned char>> lds;
    for (std::uint8_t target : targets) {
        // The record is handled as zeroed bytes of its full size. The cast to the firmware's type
        // is for the call alone; afterwards the fields are read through their descriptors with get
        // and bit.
        std::vector<unsigned char> ld(qx_ld_info::SIZE, 0);
        if (table.getLogicalDriveInfo(access.controllerId(), target, reinterpret_cast<_QX_LD_INFO*>(ld.data()),
                                      access.server(), access.session()) != 0)
            return false;
        lds.push_back(ld);
    }
    // Points into the first element of lds, so the list must stay alive and unchanged for as long
    // as first is used, which is down to the piType test.
    const unsigned char* first = lds.front().data();
    // The SSD cache is no place for a spare, and a cache group takes only
    // solid-state drives the firmware allows there.
    for (const auto& ld : lds)
        if (bit(&ctrl, qx_ctrl_info::ssmPresent) && get(ld.data(), qx_ld_config::ssdCacheType) != 0) return false;
    // The cache type of the first logical drive decides for the whole group. The candidate must
    // then pass both halves: solid-state media, and no firmware mark that makes it ineligible for
    // the cache.
    if (get(first, qx_ld_config::ssdCacheType) != 0 &&
        (get(&candidate, pd::mediaType) != SOLID_STATE || bit(&candidate, pd::ineligibleForSSCD)))
        return false;
    // RAID level 0 keeps no redundancy, so after a drive failure there would be nothing to rebuild
    // onto a spare. A single logical drive of that level rules out the group.
    for (const auto& ld : lds)
        if (get(ld.data(), qx_ld_config::primaryRaidLevel) == 0) return false;
    // While the first logical drive reports this progress bit the group is passed over.
    // getEligibleDGForReplace turns a group down on the same bit.
    if ((get(first, qx_ld_info::progressActive) & 0x08) != 0) return false;

    // What each drive of the group's first array holds: the spare must hold as much.
    Configuration config(table);
    // The scan does not give the size this test needs, so it is taken from the configuration's
    // array records.
    if (table.getConfigurationData(access.controllerId(), config.out(), access.server(), access.session()) != 0)
        return false;
    const ConfigDataView view = config.view();
    // Stays 0 if no array is found for the first target; otherwise it becomes that array's
    // perDriveSize and is handed to olderPlace as the size the spare is measured against.
    std::uint64_t leastBlocks = 0;
    for (std::size_t l = 0; l < view.ldCount(); ++l) {
        const unsigned char* ld = view.ld(l);
        // The configuration lists the logical drives of the whole controller. Those of other
        // groups are skipped by comparing target ids, and the array is the one behind span 0 of
        // the match.
        if (get(ld, qx_ld_config::targetId) != targets.front()) continue;
        const unsigned char* array =
            view.arrayWithRef(get(ld, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef)));
        if (array != nullptr) leastBlocks = get(array, view.arrayLayout().perDriveSize);
    }

    // Member records are collected first because both the encryption test and the fit test need
    // all of them.
    std::vector<_QX_PD_INFO> members;
    for (const json::UnknownElement& span : answerMembers::array(group, {"span"})) {
        if (span.type() != json::Type::Object) continue;
        for (const json::UnknownElement& drive : answerMembers::array(static_cast<const json::Object&>(span), {"participatingDrives"}))
            if (drive.type() == json::Type::Object) {
                // The id is compared with the missing mark while it is still a double and narrowed
                // only afterwards. A missing row has no drive record to read, and it does not
                // count against the candidate.
                const double id = answerMembers::number(static_cast<const json::Object&>(drive), {"deviceId"});
                if (id == MISSING_DRIVE) continue;
                _QX_PD_INFO member;
                // A member that cannot be read cannot be matched.
                if (readDrive(access, std::uint16_t(id), member) != 0) return false;
                members.push_back(member);
            }
    }
    // These tests concern a candidate without self-encryption; a capable one skips them. An
    // encryptionType of 1 refuses it outright. With type 0 it is refused when every member is both
    // capable and enabled: two such members refuse a plain drive, but if one of the two is not
    // enabled, the drive goes on to the next test. With no member present, all_of answers true and
    // the drive is refused.
    if (!bit(&candidate, pd::fdeCapable)) {
        const unsigned encryption = unsigned(get(first, qx_ld_config::encryptionType));
        if (encryption == 1) return false;
        const bool fdeOnly = std::all_of(members.begin(), members.end(), [](const _QX_PD_INFO& member) {
            return bit(&member, pd::fdeCapable) && bit(&member, pd::fdeEnabled);
        });
        if (encryption == 0 && fdeOnly) return false;
    }
    // Judged by the first logical drive: a nonzero piType asks for a candidate whose record
    // carries piEligible.
    if (get(first, qx_ld_config::piType) != 0 && !bit(&candidate, pd::piEligible)) return false;
    // The spare takes a member's place: of each member's kind, and as large.
    const drivefit::Drive spare = drivefit::olderDrive(candidate, true);
    // Each member gives a Place of its own, made from that member and the shared leastBlocks. One
    // member the candidate does not fit is enough to refuse the group.
    for (const _QX_PD_INFO& member : members)
        if (!drivefit::judge(spare, drivefit::olderPlace(ctrl, member, leastBlocks)).fits()) return false;
    return true;
}

// Runs isPDEligibleforDHSP over the scanned groups and returns the number and array references of
// those that pass. The descriptor lists them and the CREATE action checks against them, so both
// follow one rule. An empty list can mean no match or a failed scan; callers have to look at
// failed before they draw anything from it.
std::vector<DriveOperations::ServedGroup> DriveOperations::servableGroups(ControllerAccess& access,
                                                                          const _QX_CTRL_INFO& ctrl,
                                                                          const _QX_PD_INFO& candidate,
                                                                          Status& failed) const
{
    std::vector<ServedGroup> served;
    json::Object scan;
    if (!scanDriveGroups(m_plugin, access, scan, failed)) return served;
    for (const json::UnknownElement& g : answerMembers::array(scan, {"driveGroup"})) {
        if (g.type() != json::Type::Object) continue;
        const json::Object& group = g;
        std::uint64_t number = 0;
        // The group's number is its "name", which must be a whole number that fits 32 bits. The
        // three tests run left to right and stop at the first that skips the group, so the
        // eligibility check, which sends several firmware reads for one group, comes last.
        if (!answerMembers::wholeNumber(group, {"name"}, UINT32_MAX, number) ||
            answerMembers::text(group, {"locality"}) == "FOREIGN" ||
            !isPDEligibleforDHSP(access, group, ctrl, candidate))
            continue;
        ServedGroup entry;
        entry.number = std::uint32_t(number);
        // One array reference for each span object, in order. A group of two spans over arrays 4
        // and 5 gives {4, 5}, and makeDedicatedHotSpare later needs both for the spare to serve
        // the whole group.
        for (const json::UnknownElement& span : answerMembers::array(group, {"span"}))
            if (span.type() == json::Type::Object)
                entry.arrayRefs.push_back(
                    std::uint16_t(answerMembers::number(static_cast<const json::Object&>(span), {"arrayRef"})));
        served.push_back(entry);
    }
    return served;
}

// Builds the SPARE descriptor in a fixed order: facts of the drive, room on the controller, groups
// it could serve, then the rule. Each step may change facts that the rule reads, so the actions
// are computed after all of them. A drive that may not become a spare still gets a descriptor,
// with its actions marked as not allowed.
Status DriveOperations::getPhysicalDiskSpareOperation(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDSpareOper")
                                 .reads("PDiskPl:getPDSpareOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDSpareOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        OperationDescriptor spare = descriptorFor(r.access, r.deviceId, "SPARE");
        rules::SpareFacts facts = spareFacts(m_plugin, r.access, r.ctrl, r.deviceId, r.info);
        creationrules::SpareRoom room;
        // The facts go in by reference and come back with the full flags set. A nonzero status is
        // a failed configuration read and ends the request instead of offering a spare without
        // knowing the limits.
        if (const int status = judgeSpareRoom(r.access, r.ctrl, facts, room))
            return r.access.commandFailed(status, "PDiskPl:getPDSpareOper:getConfigData:nRetValue:  %1% ");
        std::vector<ServedGroup> groups;
        // The groups a dedicated spare may serve change no action's offer,
        // only its parameters: the step's judgement scans none of them.
        if (facts.dedicates && !facts.dedicatedFull && rules::allows(rules::olderSpare(facts), "CREATE") &&
            !offers::ForJudgement::active()) {
            Status scanned = OK;
            groups = servableGroups(r.access, r.ctrl, r.info, scanned);
            // Without the scan it is unknown which groups could be served, so the descriptor fails
            // with the scan's status instead of showing an empty group list.
            if (scanned != OK) {
                response = json::Object();
                return scanned;
            }
            // Has to be set before the rule and the type list are asked below, since both are
            // given these facts.
            facts.servesGroup = !groups.empty();
        }
        spare.actions = rules::olderSpare(facts);
        // The rule's answer is narrowed and never widened: an action stays allowed if the rule
        // allows it and r.full is set as well.
        for (OperationAction& a : spare.actions) a.allowed = a.allowed && r.full;
        // The types are those of the action that applies now. Where CREATE is allowed they are the
        // kinds the drive could become; otherwise they are asked for REMOVE, that is, for the kind
        // the drive can be released from.
        json::Array types;
        for (const std::string& type :
             rules::olderSpareTypes(facts, rules::allows(rules::olderSpare(facts), "CREATE") ? "CREATE" : "REMOVE"))
            types.Insert(json::String(type));
        json::Object parameters;
        // The groups a dedicated spare may serve, where one is offered.
        if (facts.servesGroup) {
            // Built from the group numbers in the form that setPhysicalDiskSpareOperation parses
            // again, so a client can send an entry back unchanged.
            json::Array uris;
            for (const ServedGroup& group : groups)
                uris.Insert(json::String(uris::driveGroup(r.access.serverId(), r.access.controllerText(), group.number)));
            parameters["driveGroups"] = uris;
        }
        json::Object value = spare.value({"type", "subType", "action", "isAllowed", "isRebootRequired",
                                          "isProgressAvailable", "state"});
        // With no type to name, the descriptor goes out without any parameters, group list
        // included.
        if (types.Size() != 0) {
            parameters["allowedSpareType"] = types;
            value = parametersFirst(value, parameters);
        }
        return answerDescriptor(response, value);
    });
}

// Makes the drive a spare or releases it. The refusals go from the most telling to the most
// general: the drive's own unfitness, then a limit that is reached, then the state rule, then the
// parameters. The order decides which answer a client sees when several apply, so it should be
// kept when a check is added.
Status DriveOperations::setPhysicalDiskSpareOperation(const RestParams& params, const json::Object& request,
                                                      json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDSpareOper")
                                 .reads("PDiskPl:setPDSpareOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:setPDSpareOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const std::string action = actionOf(request);
        const json::Object& parameters = parametersOf(request);
        const json::String& typeText = parameters["spareType"];
        const std::string type = typeText.Value();
        // The drive itself first: one the rule keeps from taking data is
        // no spare of any kind.
        if (action == "CREATE") {
            // The verdict is judged here as well as inside spareFacts because the facts keep just
            // a yes or no, while refuse needs the verdict itself to give the reason.
            const drivefit::Drive drive = drivefit::olderDrive(r.access, r.deviceId, r.info);
            const drivefit::Verdict verdict = drivefit::judge(drive, drivefit::Place());
            if (!verdict.fits()) return drivefit::refuse(response, r.deviceId, verdict, drivefit::Place());
        }
        rules::SpareFacts facts = spareFacts(m_plugin, r.access, r.ctrl, r.deviceId, r.info);
        creationrules::SpareRoom room;
        // Only CREATE adds to the spares held. REMOVE does not read the configuration, so a full
        // controller or a failed read of it does not stop a spare from being released.
        if (action == "CREATE") {
            if (const int status = judgeSpareRoom(r.access, r.ctrl, facts, room))
                return r.access.commandFailed(status, "PDiskPl:setPDSpareOper:getConfigData:nRetValue:  %1% ");
            // A spare of a kind the controller holds its limit of.
            const creationrules::LimitPassed& passed = room.of(type == DEDICATED_SPARE);
            // This has to come before the rule. judgeSpareRoom has already marked the kind as full
            // in the facts, and the rule's refusal would name the drive's state instead of the
            // limit. The type is tested too because room.of answers with the global limit for
            // anything that is not the dedicated kind; an unknown type passes here and is turned
            // away by the type list at the end.
            if ((type == GLOBAL_SPARE || (type == DEDICATED_SPARE && facts.dedicates)) && passed.passed())
                return answers::limitPassed(response, passed.limit, passed.why);
        }
        if (!rules::allows(rules::olderSpare(facts), action))
            return answers::stateDoesNotSupport(response, "physicalDevice", "spare");
        // Making a dedicated spare has a branch of its own because it alone needs groups and
        // arrays. Releasing one does not, and goes through the type list and removeHotSpare like
        // the global kind.
        if (action == "CREATE" && type == DEDICATED_SPARE && facts.dedicates) {
            const json::Array& named = parameters["driveGroups"];
            if (named.Size() == 0)
                return answers::invalidId(response, BAD_REQUEST, "The Drive Group list is empty.");
            // Each entry must be this controller's drive-group URI; anything
            // else would send the spare to some other group.
            std::vector<std::uint32_t> ids;
            // The whole list is parsed before anything is scanned or sent. One entry that is no
            // string, or that names another server, controller or kind of element, refuses the
            // request, and the spare is not made for the remaining groups.
            for (const json::UnknownElement& entry : named) {
                ElementRef ref;
                if (entry.type() != json::Type::String ||
                    !parseElementUri(static_cast<const json::String&>(entry).Value(), r.access.serverId(),
                                     r.access.controllerId(), ELEMENT_DRIVE_GROUP, ref))
                    return invalidAction(response);
                ids.push_back(ref.id);
            }
            // Only the groups the descriptor offers: a group the drive
            // cannot serve is refused by its number, never left out.
            Status scanned = OK;
            // Worked out again from the present state, because an offer made in an earlier
            // descriptor may no longer hold.
            const std::vector<ServedGroup> served = servableGroups(r.access, r.ctrl, r.info, scanned);
            if (scanned != OK) return answers::failure(response);
            // The references of all named groups are joined without repeats. If a client names
            // group 2 twice and it spans arrays 4 and 5, the list is {4, 5} and the count sent is
            // 2, not 4.
            std::vector<std::uint16_t> arrayRefs;
            for (std::uint32_t id : ids) {
                const auto group = std::find_if(served.begin(), served.end(),
                                                [&](const ServedGroup& g) { return g.number == id; });
                // Compares with the group numbers taken from the scan's names. Nothing has been
                // sent yet, so refusing one group leaves the drive as it was.
                if (group == served.end()) return drivefit::refuseGroup(response, r.deviceId, id);
                for (std::uint16_t ref : group->arrayRefs)
                    if (std::find(arrayRefs.begin(), arrayRefs.end(), ref) == arrayRefs.end()) arrayRefs.push_back(ref);
            }
            // The spare record has a fixed number of array places. The bound keeps the list within
            // it, and an empty list would make a dedicated spare that serves nothing.
            if (arrayRefs.empty() || arrayRefs.size() > qx_spare::arrayRefs.count) return answers::failure(response);
            // No more arrays than the controller lets one spare serve.
            std::string kind;
            r.access.controllerKind(kind);
            // This limit differs from the one tested earlier: that one counts the spares on the
            // controller, this one the arrays that a single spare is assigned to. It can be tested
            // only now, once the repeats are gone.
            const creationrules::LimitPassed serving = creationrules::passedAssignment(
                olderservice::maxLimit(kind, r.ctrl), unsigned(arrayRefs.size()));
            if (serving.passed()) return answers::limitPassed(response, serving.limit, serving.why);
            // The command takes array references, not drive-group numbers. The sequence number
            // comes from the same record the checks above were made on.
            const int status = r.access.table().makeDedicatedHotSpare(
                r.access.controllerId(), r.deviceId, sequenceOf(r.info), std::uint8_t(arrayRefs.size()),
                arrayRefs.data(), r.access.server(), r.access.session());
            if (status != 0) return r.access.commandFailed(status, "PDiskPl:setPDSpareOper:makeDHS:nRetValue:  %1% ");
            return answers::success(response);
        }
        // A type the action does not take now (a dedicated spare where the
        // controller dedicates none, the other kind's removal) sends nothing.
        const std::vector<std::string> types = rules::olderSpareTypes(facts, action);
        if (std::find(types.begin(), types.end(), type) == types.end()) return invalidAction(response);
        // sendToDrive is handed the command as a pointer to a member function, so making and
        // releasing a spare share one way of sending and answering and differ in the command and
        // the log text.
        if (action == "CREATE")
            return sendToDrive(r.access, r.deviceId, r.info, &_COMMAND_HELPER_INFO::makeGlobalHotSpare,
                               "PDiskPl:setPDSpareOper:makeGHS:nRetValue:  %1% ", response);
        return sendToDrive(r.access, r.deviceId, r.info, &_COMMAND_HELPER_INFO::removeHotSpare,
                           "PDiskPl:setPDSpareOper:removeHotSpare:nRetValue:  %1% ", response);
    });
}

// A shorter way to the global half of the SPARE operation: "hotSpare" true stands for CREATE and
// false for REMOVE, and no type or group is read. The checks come in the same order as in
// setPhysicalDiskSpareOperation, so the two give the same kind of refusal for the same drive.
Status DriveOperations::setGlobalSpare(const RestParams& params, const json::Object& request, json::Object& response)
{
    // The route names no server: the local one serves it.
    const DriveFrame frame = DriveFrame::change()
                                 .reads("PDiskPl:setGlobalSpare:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:setGlobalSpare:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const json::Boolean& hotSpare = request["hotSpare"];
        const std::string action = hotSpare.Value() ? "CREATE" : "REMOVE";
        // The same rule as the drive's SPARE operation, for its global kind.
        if (hotSpare.Value()) {
            const drivefit::Verdict verdict =
                drivefit::judge(drivefit::olderDrive(r.access, r.deviceId, r.info), drivefit::Place());
            if (!verdict.fits()) return drivefit::refuse(response, r.deviceId, verdict, drivefit::Place());
        }
        // Gathered for both directions, since releasing a spare is also decided by the rule. The
        // room is looked up for CREATE alone.
        rules::SpareFacts facts = spareFacts(m_plugin, r.access, r.ctrl, r.deviceId, r.info);
        creationrules::SpareRoom room;
        if (hotSpare.Value()) {
            if (const int status = judgeSpareRoom(r.access, r.ctrl, facts, room))
                return r.access.commandFailed(status, "PDiskPl:setGlobalSpare:getConfigData:nRetValue:  %1% ");
            // Asked before the rule so that a full controller is answered with its limit. The
            // dedicated limit has no bearing on this route.
            if (room.global.passed()) return answers::limitPassed(response, room.global.limit, room.global.why);
        }
        if (!rules::allows(rules::olderSpare(facts), action))
            return answers::stateDoesNotSupport(response, "physicalDevice", "spare");
        // The global kind must be among the types for the chosen action. For "hotSpare" false this
        // means that a drive serving as a dedicated spare is not released through this route.
        const std::vector<std::string> types = rules::olderSpareTypes(facts, action);
        if (std::find(types.begin(), types.end(), GLOBAL_SPARE) == types.end()) return invalidAction(response);
        if (hotSpare.Value())
            return sendToDrive(r.access, r.deviceId, r.info, &_COMMAND_HELPER_INFO::makeGlobalHotSpare,
                               "PDiskPl:setGlobalSpare:makeGHS:nRetValue:  %1% ", response);
        return sendToDrive(r.access, r.deviceId, r.info, &_COMMAND_HELPER_INFO::removeHotSpare,
                           "PDiskPl:setGlobalSpare:removeHotSpare:nRetValue:  %1% ", response);
    });
}

// ---- REPLACE-MISSING ----

namespace {

// Compared with a logical drive's accessPolicy; a group whose logical drive is in this state takes
// no replacement.
const unsigned TRANSPORT_READY = 14;
// An array reference that points to no array. copybackRule also starts with it, to see whether a
// search has found one.
const std::uint64_t NO_ARRAY = 255;
// Drives of the two self-encryption kinds may share a logical drive.
constexpr Field FDE_TYPE_MIX = bits(qx_ctrl_info::adapterOperations5b, 1, 1, "supportFDETypeMix");

// The rows of a scanned drive group, across its spans in order; a missing
// drive's row reads 65535.
std::vector<double> rowsOf(const json::Object& group)
{
    // An entry that is no object still takes a row, with the value 0, so the rows behind it keep
    // their positions. Spans of {10, missing} and {12, 13} give 10, 65535, 12, 13.
    std::vector<double> rows;
    for (const json::UnknownElement& span : answerMembers::array(group, {"span"}))
        if (span.type() == json::Type::Object)
            for (const json::UnknownElement& drive :
                 answerMembers::array(static_cast<const json::Object&>(span), {"participatingDrives"}))
                rows.push_back(drive.type() == json::Type::Object
                                   ? answerMembers::number(static_cast<const json::Object&>(drive), {"deviceId"})
                                   : 0);
    return rows;
}

// The places of a group's missing rows, as a replacement names them in
// "physicalDevicePositions": counted from 0 over its spans in order, every
// row whether its drive is there or not.
json::Array missingPositions(const json::Object& group)
{
    // With spans of {4, missing} and {6, missing} the rows are 4, 65535, 6, 65535 and the
    // positions 1 and 3. setPhysicalDiskReplaceMissingOperation counts the same way when it turns
    // a position back into an array and a row.
    json::Array positions;
    const std::vector<double> rows = rowsOf(group);
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row] == MISSING_DRIVE) positions.Insert(json::Number(double(row)));
    return positions;
}

// The group's first logical drive stands for the whole group in the replacement rule. Without one
// the NO_LOGICAL_DRIVE mark is returned and goes on to getEligibleDGForReplace as the target to
// look up.
std::uint8_t firstTargetOf(const json::Object& group)
{
    const json::Array& lds = answerMembers::array(group, {"logicalDriveInfo"});
    if (lds.Size() == 0 || lds[0].type() != json::Type::Object) return NO_LOGICAL_DRIVE;
    return std::uint8_t(answerMembers::number(static_cast<const json::Object&>(lds[0]), {"targetId"}));
}

}  // namespace

// Judges the candidate against the logical drive with this target and the array behind its first
// span. The refusal is filled in only when the fit with a member fails; the other ways to false
// leave it alone. A caller can therefore tell a mismatch it can explain from a group that is
// simply not open to replacement.
bool DriveOperations::getEligibleDGForReplace(ControllerAccess& access, std::uint8_t targetId,
                                              const ConfigDataView& config, const _QX_CTRL_INFO& ctrl,
                                              const _QX_PD_INFO& candidate, RuleRefusal* refusal) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEligibleDGForReplace");
    const unsigned char* ldConfig = nullptr;
    // The search ends at the first entry with this target id. If there is none, the group is not
    // replaceable.
    for (std::size_t l = 0; l < config.ldCount() && ldConfig == nullptr; ++l)
        if (get(config.ld(l), qx_ld_config::targetId) == targetId) ldConfig = config.ld(l);
    if (ldConfig == nullptr) return false;
    const std::uint64_t ref = get(ldConfig, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef));
    // The no-array mark is caught before the lookup, so that it is not taken for the reference of
    // a real array.
    const unsigned char* array = ref == NO_ARRAY ? nullptr : config.arrayWithRef(ref);
    if (array == nullptr) return false;
    unsigned char ld[qx_ld_info::SIZE] = {};
    if (access.table().getLogicalDriveInfo(access.controllerId(), targetId, reinterpret_cast<_QX_LD_INFO*>(ld),
                                           access.server(), access.session()) != 0)
        return false;
    // Two states of the logical drive close the group: the progress bit that also keeps a spare
    // away, and the transport-ready policy.
    if ((get(ld, qx_ld_info::progressActive) & 0x08) != 0 || get(ld, qx_ld_config::accessPolicy) == TRANSPORT_READY)
        return false;
    const ArrayLayout& layout = config.arrayLayout();
    // Kept in a variable because it is used twice: at once, to ask for a self-encrypting
    // candidate, and in the member loop, to compare the kinds of encryption.
    const bool encrypted = get(ld, qx_ld_config::encryptionType) == 1;
    if (encrypted && !bit(&candidate, pd::fdeCapable)) return false;
    if (get(ld, qx_ld_config::piType) != 0 && !bit(&candidate, pd::piEligible)) return false;
    const drivefit::Drive drive = drivefit::olderDrive(candidate, true);
    // The count is taken from the record, while the record has room for a fixed number of drives.
    // Limiting it keeps the row index within the layout, whatever count was read.
    std::uint64_t rows = get(array, layout.driveCount);
    if (rows > layout.drives.count) rows = layout.drives.count;
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::uint64_t id = get(array, layout.drives.at(row, layout.driveDeviceId));
        // A missing row has no member to compare with; it may be the very row that is to be
        // filled.
        if (id == 0xFFFF) continue;
        _QX_PD_INFO member;
        // A member that cannot be read cannot be matched, so the group is turned down, and no
        // refusal is handed out for it.
        if (readDrive(access, std::uint16_t(id), member) != 0) return false;
        // The drive takes the missing member's place: of the members' kind
        // and as large as each drive of the array holds.
        const drivefit::Place place = drivefit::olderPlace(ctrl, member, get(array, layout.perDriveSize));
        const drivefit::Verdict verdict = drivefit::judge(drive, place);
        if (!verdict.fits()) {
            // The first member that does not fit ends the search. The verdict goes out together
            // with its Place because drivefit::refuse needs both to word the answer.
            if (refusal != nullptr) *refusal = RuleRefusal{verdict, place};
            return false;
        }
        // Applies to encrypted logical drives alone. Unless the controller allows a mix, the
        // candidate must have the same securityType as each member; being able to encrypt is not
        // enough.
        if (encrypted && !bit(&ctrl, FDE_TYPE_MIX) &&
            get(&member, pd::securityType) != get(&candidate, pd::securityType))
            return false;
    }
    return true;
}

// The one test both for offering a group and for filling it, so an action is not taken for a group
// that the descriptor would leave out. The first two checks use the scan already in hand; firmware
// reads begin only for a local group that has a missing row.
bool DriveOperations::replaceableGroup(ControllerAccess& access, const json::Object& group,
                                       const ConfigDataView& config, const _QX_CTRL_INFO& ctrl,
                                       const _QX_PD_INFO& candidate, RuleRefusal* refusal) const
{
    if (answerMembers::text(group, {"locality"}) == "FOREIGN") return false;
    const std::vector<double> rows = rowsOf(group);
    if (std::find(rows.begin(), rows.end(), double(MISSING_DRIVE)) == rows.end()) return false;
    return getEligibleDGForReplace(access, firstTargetOf(group), config, ctrl, candidate, refusal);
}

// Offers the groups in which the drive could take a missing row, each with the positions open in
// it. A drive that may not replace anything is no error: the search is skipped and the descriptor
// comes out with SET not allowed.
Status DriveOperations::getPhysicalDiskReplaceMissingOperation(const RestParams& params, const json::Object&,
                                                               json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe()
                                 .reads("PDiskPl:getPDReplaceMissingOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDReplaceMissingOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        json::Array eligible;
        const bool takesData =
            drivefit::judge(drivefit::olderDrive(r.access, r.deviceId, r.info), drivefit::Place()).fits();
        // Both the drive's own fitness and the firmware's permission are needed. The configuration
        // and the scan are fetched only past this point, which spares both reads for drives that
        // have no use for them.
        if (takesData && bit(allowedOpsOf(r.info), ops::replaceMissing)) {
            Configuration config(r.access.table());
            int status = r.access.table().getConfigurationData(r.access.controllerId(), config.out(), r.access.server(),
                                                               r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:getPDReplaceMissingOper:getConfigData:nRetValue:%1% ");
            json::Object scan;
            Status scanned = OK;
            if (!scanDriveGroupsOrAnswer(m_plugin, r.access, scan, response, scanned)) return scanned;
            const json::Array& groups = answerMembers::array(scan, {"driveGroup"});
            // The index is what goes into the group's URI here, and the SET action uses the URI's
            // number as an index into the same list. Entries that are skipped must therefore keep
            // their place and not be counted out.
            for (std::size_t i = 0; i < groups.Size(); ++i) {
                if (groups[i].type() != json::Type::Object) continue;
                // No refusal is asked for, since the descriptor leaves an unfit group out without
                // giving a reason.
                if (replaceableGroup(r.access, groups[i], config.view(), r.ctrl, r.info)) {
                    json::Object element;
                    element["element"] =
                        elementLink(uris::driveGroup(r.access.serverId(), r.access.controllerText(), unsigned(i)),
                                    "DRIVE-GROUP");
                    element["physicalDevicePositions"] = missingPositions(groups[i]);
                    eligible.Insert(element);
                }
            }
        }
        OperationDescriptor replace = descriptorFor(r.access, r.deviceId, "REPLACE-MISSING");
        // Having a group to fill is not sufficient: r.full must be set too. The parameters depend
        // on the same flag, so groups are not listed beside an action that is not allowed.
        const bool offered = r.full && eligible.Size() != 0;
        replace.actions = {{"SET", offered}};
        json::Object value = replace.value({"type", "subType", "action", "isRebootRequired", "isProgressAvailable",
                                            "state", "isAllowed"});
        if (offered) {
            json::Object parameters;
            parameters["allowedElement"] = eligible;
            value = parametersFirst(value, parameters);
        }
        return answerDescriptor(response, value);
    });
}

// Puts the drive in one missing row of a named group. The client names a position counted over the
// whole group, while the firmware wants an array reference and a row within that array; the last
// part of the method translates one into the other. The checks before it repeat what the
// descriptor tests.
Status DriveOperations::setPhysicalDiskReplaceMissingOperation(const RestParams& params, const json::Object& request,
                                                               json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDReplaceMissingOper");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        // The drive's own permission first, as the descriptor reads it: a
        // drive that may replace none is refused before the configuration
        // is asked for (a library without one answers that it has none).
        _QX_PD_INFO info;
        // This frame names no log texts for the reads, and the method makes its own read of the
        // drive. That record is the one judged here and later passed to the replace command.
        int status = readDrive(r.access, r.deviceId, info);
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:setPDReplaceMissingOper:getPDInfo:nRetValue:%1% ");
        // A drive the rule keeps from taking data fills no row of any group.
        const drivefit::Verdict verdict =
            drivefit::judge(drivefit::olderDrive(r.access, r.deviceId, info), drivefit::Place());
        if (!verdict.fits()) return drivefit::refuse(response, r.deviceId, verdict, drivefit::Place());
        if (!bit(allowedOpsOf(info), ops::replaceMissing)) return invalidAction(response);
        // The view taken from this object is used down to the row search, so the object has to
        // live until the command has been sent.
        Configuration config(table);
        status =
            table.getConfigurationData(r.access.controllerId(), config.out(), r.access.server(), r.access.session());
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:setPDReplaceMissingOper:getConfigData:nRetValue:%1% ");
        _QX_CTRL_INFO ctrl;
        // replaceableGroup needs the controller's record, to judge the members' places and whether
        // kinds of encryption may be mixed.
        status = readController(r.access, ctrl);
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:setPDReplaceMissingOper:getCtrlInfo:nRetValue:%1% ");
        const json::Object& parameters = parametersOf(request);
        const json::Object& element = parameters["element"];
        const json::String& uri = element["uri"];
        // The row as the descriptor lists it (a list of one) or alone.
        double position = 0;
        // An absent position and one of the wrong type get different answers, and both end the
        // request: no row is chosen on the client's behalf.
        switch (body::readOne(parameters, "physicalDevicePositions", position)) {
        case body::ABSENT: return answers::memberAbsent(response, "physicalDevicePositions");
        case body::WRONG_TYPE: return answers::memberNotTaken(response, "physicalDevicePositions");
        case body::READ: break;
        }
        // Cut to a whole number because it is compared for equality with a row count: 2.9 becomes
        // 2. A position such as -1 or one past the last row matches nothing and ends in
        // invalidAction.
        const double wanted = std::trunc(position);
        // Only this controller's drive-group URI names the group; anything
        // else would fill a row of some other group.
        ElementRef group;
        if (!parseElementUri(uri.Value(), r.access.serverId(), r.access.controllerId(), ELEMENT_DRIVE_GROUP, group))
            return invalidAction(response);
        json::Object scan;
        Status scanned = OK;
        if (!scanDriveGroupsOrAnswer(m_plugin, r.access, scan, response, scanned)) return scanned;
        const json::Array& groups = answerMembers::array(scan, {"driveGroup"});
        // The number was parsed from the client's URI, so it is checked against the list's length
        // before it is used as an index.
        if (group.id >= groups.Size() || groups[group.id].type() != json::Type::Object) return invalidAction(response);
        const json::Object& named = groups[group.id];
        // The descriptor's rule: a group it does not offer is no group to
        // fill, and one whose drives the rule parts from this one says why.
        RuleRefusal refusal;
        if (!replaceableGroup(r.access, named, config.view(), ctrl, info, &refusal)) {
            // A refusal that was not filled in still has a verdict that fits. An unfit verdict
            // therefore means that a member comparison failed, and its reason can be given.
            if (!refusal.verdict.fits())
                return drivefit::refuse(response, r.deviceId, refusal.verdict, refusal.place);
            return invalidAction(response);
        }
        // The group's array references in the order of its spans. They are what ties the scan's
        // group to logical drives in the configuration, which are listed there without a group
        // number.
        std::vector<std::uint64_t> spanRefs;
        for (const json::UnknownElement& span : answerMembers::array(named, {"span"}))
            if (span.type() == json::Type::Object)
                spanRefs.push_back(std::uint64_t(answerMembers::number(static_cast<const json::Object&>(span), {"arrayRef"})));

        // The row: counted across the group's spans, every row whether its
        // drive is there or not; it must be one whose drive is missing.
        const ConfigDataView view = config.view();
        const ArrayLayout& layout = view.arrayLayout();
        bool found = false;
        std::uint16_t arrayRef = 0;
        std::uint8_t row = 0;
        // found is tested in all three loop heads, so the first matching row ends the whole
        // search. The count starts again at 0 for each logical drive, because a position is
        // relative to its group.
        for (std::size_t l = 0; l < view.ldCount() && !found; ++l) {
            const unsigned char* ld = view.ld(l);
            double counted = 0;
            const std::uint64_t spans = get(ld, qx_ld_config::spanDepth);
            for (std::uint32_t sp = 0; sp < spans && sp < qx_ld_config::spans.count && !found; ++sp) {
                const std::uint64_t ref = get(ld, qx_ld_config::spans.at(sp, qx_ld_config::span::arrayRef)) & 0xFFFF;
                // The span must hold the same array at the same place in the scan and in the
                // configuration. Spans of logical drives in other groups fail this test and add
                // nothing to the count.
                if (sp >= spanRefs.size() || spanRefs[sp] != ref) continue;
                const unsigned char* array = view.arrayWithRef(ref);
                if (array == nullptr) continue;
                // Limited to the places in the array record, as in getEligibleDGForReplace.
                std::uint64_t drives = get(array, layout.driveCount);
                if (drives > layout.drives.count) drives = layout.drives.count;
                // With two spans of two drives and position 3 wanted, the first span covers 0 and
                // 1 and leaves counted at 2. In the second span j = 1 gives 2 + 1 = 3, so if that
                // drive is missing, the command gets the second array and row 1. A position whose
                // drive is present is not taken.
                for (std::uint32_t j = 0; j < drives && !found; ++j)
                    if (get(array, layout.drives.at(j, layout.driveDeviceId)) == 0xFFFF && counted + j == wanted) {
                        found = true;
                        arrayRef = std::uint16_t(ref);
                        row = std::uint8_t(j);
                    }
                // Adds the rows of the span whether present or missing, which keeps the count in
                // step with missingPositions.
                counted += double(drives);
            }
        }
        if (!found) return invalidAction(response);
        // The drive's record is passed as its reference by reading it from its start, so the
        // command identifies the drive as it was read at the top of this request.
        status = table.replaceMissingPhysicalDevice(r.access.controllerId(), reinterpret_cast<const _QX_PD_REF*>(&info),
                                                    r.deviceId, arrayRef, row, r.access.server(), r.access.session());
        if (status != 0) return r.access.commandFailed(status, "PDiskPl:setPDReplaceMissingOper:nRetValue:  %1% ");
        return answers::success(response);
    });
}

// ---- COPYBACK ----

namespace {

// What a drive's partner field reads when it is paired with no other drive in a copyback.
const std::uint16_t NO_PARTNER = 0xFFFF;

// The scan's drive group whose spans hold the array: an array reference is
// no drive-group number.
const json::Object* groupHoldingArray(const json::Object& scan, std::uint64_t arrayRef)
{
    // The returned pointer leads into the scan, so the scan must outlive it. Null means that no
    // group has a span over this array.
    for (const json::UnknownElement& g : answerMembers::array(scan, {"driveGroup"})) {
        if (g.type() != json::Type::Object) continue;
        const json::Object& group = g;
        for (const json::UnknownElement& span : answerMembers::array(group, {"span"}))
            if (span.type() == json::Type::Object &&
                answerMembers::number(static_cast<const json::Object&>(span), {"arrayRef"}) == double(arrayRef))
                return &group;
    }
    return nullptr;
}

// The device ids of the drives of the group's span that holds the drive;
// empty when none does.
std::vector<std::uint16_t> spanHolding(const json::Object& group, std::uint16_t deviceId)
{
    // The list includes the drive itself. Missing rows are left out, since their ids would lead to
    // no drive.
    for (const json::UnknownElement& span : answerMembers::array(group, {"span"})) {
        if (span.type() != json::Type::Object) continue;
        std::vector<std::uint16_t> ids;
        bool holds = false;
        for (const json::UnknownElement& drive : answerMembers::array(static_cast<const json::Object&>(span), {"participatingDrives"}))
            if (drive.type() == json::Type::Object) {
                const double id = answerMembers::number(static_cast<const json::Object&>(drive), {"deviceId"});
                if (id == MISSING_DRIVE) continue;
                ids.push_back(std::uint16_t(id));
                holds = holds || id == deviceId;
            }
        // Returned only after the whole span has been read, so it also includes drives listed
        // after the one looked for.
        if (holds) return ids;
    }
    return std::vector<std::uint16_t>();
}

}  // namespace

// Finds the drives that could take over the source's data. It first makes sure that the source is
// in a state to be copied, then gathers what its array's members demand, then tests each disk of
// the controller. Wherever it ends early the list is empty. arrayRef and places are written along
// the way and may be set although no target is returned, so a caller must not take them as a sign
// of success.
std::vector<std::uint16_t> DriveOperations::getEligibleCopyBackDrives(ControllerAccess& access,
                                                                      const _QX_CTRL_INFO& ctrl,
                                                                      const _QX_PD_INFO& source,
                                                                      std::uint64_t& arrayRef,
                                                                      std::vector<drivefit::Place>* places) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEligibleCopyBackDrives");
    std::vector<std::uint16_t> eligible;
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint16_t sourceId = std::uint16_t(get(&source, pd::deviceId));
    // Only a drive that is online in its array can be the source; for any other the search ends
    // before the configuration is read.
    if (get(&source, pd::fwState) != ONLINE) return eligible;
    Configuration config(table);
    if (table.getConfigurationData(access.controllerId(), config.out(), access.server(), access.session()) != 0)
        return eligible;
    const ConfigDataView view = config.view();
    const ArrayLayout& layout = view.arrayLayout();
    const unsigned char* array = nullptr;
    // Looks for the source in the arrays' own rows. The outer loop stops once an array is found,
    // and the row count is limited to the places in the record.
    for (std::size_t a = 0; a < view.arrayCount() && array == nullptr; ++a) {
        std::uint64_t rows = get(view.array(a), layout.driveCount);
        if (rows > layout.drives.count) rows = layout.drives.count;
        for (std::uint32_t j = 0; j < rows; ++j)
            if (get(view.array(a), layout.drives.at(j, layout.driveDeviceId)) == sourceId) array = view.array(a);
    }
    // A drive that sits in no array has no data of a group to hand over.
    if (array == nullptr) return eligible;
    arrayRef = get(array, layout.arrayRef);

    // The source must carry logical drives; the first one decides the
    // cache and unmap questions.
    std::vector<unsigned char> lds(records::vx_ld_of_pd::SIZE, 0);
    // A failed call and a count of 0 are treated alike: without a logical drive on the source
    // there is nothing to copy.
    if (table.getLDsofPD(reinterpret_cast<_VX_LD_OF_PD_T*>(lds.data()), access.controllerId(), sourceId,
                         access.server(), access.session()) != 0 ||
        get(lds.data(), records::vx_ld_of_pd::count) == 0)
        return eligible;
    const std::uint8_t firstTarget = lds[records::vx_ld_of_pd::targetIds.offset];
    unsigned char ld[qx_ld_info::SIZE] = {};
    // This read may fail without ending the search. Both facts drawn from it are then false, and
    // the candidates are judged by the rules for an ordinary group without unmap.
    const bool ldRead = table.getLogicalDriveInfo(access.controllerId(), firstTarget,
                                                  reinterpret_cast<_QX_LD_INFO*>(ld), access.server(),
                                                  access.session()) == 0;
    const bool cacheGroup = ldRead && get(ld, qx_ld_config::ssdCacheType) != 0;
    // The controller's flag at this place reads set when unmap is switched off.
    const bool unmapCapable = ldRead && bit(&ctrl, qx_ctrl_info::supportScsiUnmap) &&
                              !bit(&ctrl, qx_ctrl_info::enableScsiUnmap) && bit(ld, qx_ld_config::scsiUnmapEnabled);

    // Every drive of the source's drive group must be online.
    json::Object scan;
    Status scanned = OK;
    if (!scanDriveGroups(m_plugin, access, scan, scanned)) return eligible;
    const json::Object* group = groupHoldingArray(scan, arrayRef);
    if (group == nullptr) return eligible;
    // Covers the whole group, which may span several arrays. Missing rows are passed over, but one
    // drive that is present and not online, or cannot be read, leaves the source without targets.
    for (double id : rowsOf(*group)) {
        if (id == MISSING_DRIVE) continue;
        _QX_PD_INFO member;
        if (readDrive(access, std::uint16_t(id), member) != 0 || get(&member, pd::fwState) != ONLINE) return eligible;
    }

    // Narrower than the check above: these are the members of the source's own array, the source
    // included, since they are the drives the copy will stand beside.
    std::vector<_QX_PD_INFO> members;
    std::uint64_t rows = get(array, layout.driveCount);
    if (rows > layout.drives.count) rows = layout.drives.count;
    for (std::uint32_t j = 0; j < rows; ++j) {
        const std::uint64_t id = get(array, layout.drives.at(j, layout.driveDeviceId));
        if (id == 0xFFFF) continue;
        _QX_PD_INFO member;
        if (readDrive(access, std::uint16_t(id), member) != 0) return eligible;
        members.push_back(member);
    }
    // The copy takes the source's place: of each member's kind, and as
    // large as each drive of the array holds.
    std::vector<drivefit::Place> beside;
    for (const _QX_PD_INFO& member : members)
        beside.push_back(drivefit::olderPlace(ctrl, member, get(array, layout.perDriveSize)));
    // Handed out before the candidates are looked at, so the START action can explain why a named
    // destination does not fit even if no drive is eligible.
    if (places != nullptr) *places = beside;
    const auto unmapBits = [](const _QX_PD_INFO& d) {
        return std::make_pair(bit(&d, pd::scsiUnmapSupported), bit(&d, pd::unmapCapableForLDs));
    };
    const auto fdeTypesAgree = [&](const _QX_PD_INFO& candidate) {
        return get(&source, pd::securityType) == get(&candidate, pd::securityType) || bit(&ctrl, FDE_TYPE_MIX);
    };

    DriveList drives(table);
    if (drives.read(access.controllerId(), access.server(), access.session()) != 0) return eligible;
    std::vector<std::uint16_t> accepted;
    // A return inside the callback leaves just the current disk. The flag makes the calls for the
    // remaining disks return at once and turns the result into an empty list, so that a partial
    // list is not taken for a complete one.
    bool failed = false;
    drives.forEachDisk([&](std::uint16_t id) {
        if (failed) return;
        _QX_PD_INFO candidate;
        drivefit::Drive target;
        // One call yields both the form that judge takes and the raw record that the cache, unmap
        // and encryption tests read.
        if (drivefit::scanOlderDrive(access, drives, id, target, &candidate) != 0) {
            failed = true;
            return;
        }
        for (const drivefit::Place& place : beside)
            if (!drivefit::judge(target, place).fits()) return;
        // A cache group is settled here and does not reach the member loop: the candidate is
        // compared with the source alone. It must be solid-state, not barred from the cache, and
        // on the source's interface unless the controller allows a mix.
        if (cacheGroup) {
            const bool ssd = get(&candidate, pd::mediaType) == SOLID_STATE && !bit(&candidate, pd::ineligibleForSSCD) &&
                             (get(&source, pd::ddfInterface) == get(&candidate, pd::ddfInterface) ||
                              bit(&ctrl, qx_ctrl_info::allowSSDMixInLD));
            // The two unmap bits are compared as a pair: supported without the logical-drive
            // capability does not match supported with it. Where unmap plays no part, the kinds of
            // encryption have to agree instead.
            const bool alike = unmapCapable ? unmapBits(source) == unmapBits(candidate) : fdeTypesAgree(candidate);
            if (ssd && alike) accepted.push_back(id);
            return;
        }
        // In an ordinary group the candidate is held against each member, and a return rejects
        // this candidate only. A member that encrypts asks for a capable candidate of an agreeing
        // security type; a member that does not encrypt asks for neither.
        for (const _QX_PD_INFO& member : members) {
            const bool memberEncrypts = bit(&member, pd::fdeCapable) && bit(&member, pd::fdeEnabled);
            if (memberEncrypts && !bit(&candidate, pd::fdeCapable)) return;
            if (unmapCapable && unmapBits(member) != unmapBits(candidate)) return;
            if (memberEncrypts && !fdeTypesAgree(candidate)) return;
        }
        accepted.push_back(id);
    });
    if (failed) return eligible;
    return accepted;
}

// Collects the facts for the copyback rule and, where a start is possible, the target drives.
// Descriptor and action both call it, so they agree on what is allowed. The target search is the
// costly part and runs only when the firmware permits a start and no copy is under way.
rules::Actions DriveOperations::copybackRule(DriveRequest& r, std::vector<std::uint16_t>& targets,
                                             std::vector<drivefit::Place>* places) const
{
    const unsigned char* allowed = allowedOpsOf(r.info);
    rules::CopybackFacts facts;
    facts.mayStart = bit(allowed, ops::startCopyBack);
    facts.mayStop = bit(allowed, ops::stopCopyBack);
    facts.maySuspend = bit(allowed, ops::suspendCopyback);
    facts.mayResume = bit(allowed, ops::resumeCopyback);
    // A copy counts as running if it can be stopped and also either suspended or resumed. In that
    // case targets and places are left as the caller passed them, which is empty for both callers
    // here.
    const bool running = facts.mayStop && (facts.maySuspend || facts.mayResume);
    if (!running && facts.mayStart) {
        std::uint64_t arrayRef = NO_ARRAY;
        targets = getEligibleCopyBackDrives(r.access, r.ctrl, r.info, arrayRef, places);
        // Both are tested because the search reports them separately: the array reference can be
        // set although no drive qualified.
        facts.target = !targets.empty() && arrayRef != NO_ARRAY;
        // No start while another drive of the source's span is paired in
        // a copyback.
        facts.spanFree = true;
        // The span check is needed only if there is somewhere to copy to; without a target the
        // extra scan and drive reads are saved.
        if (facts.target) {
            json::Object scan;
            Status scanned = OK;
            scanDriveGroups(m_plugin, r.access, scan, scanned);
            const json::Object* group = groupHoldingArray(scan, arrayRef);
            if (group != nullptr)
                for (std::uint16_t id : spanHolding(*group, r.deviceId)) {
                    _QX_PD_INFO member;
                    if (readDrive(r.access, id, member) != 0) continue;
                    // One paired drive settles it. The list includes the source, so a partner on
                    // the source itself blocks a start as well.
                    if (get(&member, pd::copybackPartnerDeviceId) != NO_PARTNER) {
                        facts.spanFree = false;
                        break;
                    }
                }
        }
    }
    return rules::olderCopyback(facts);
}

// Builds the COPYBACK descriptor in one of three forms: a running copy with its progress and
// partner, a paused one with its partner, or an idle drive with the targets it could be copied to.
// The form is chosen by the permission bits, while the actions come from copybackRule.
Status DriveOperations::getPhysicalDiskCopyBackOperation(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDCopyBackOper")
                                 .reads("PDiskPl:getPDCopyBackOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDCopyBackOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const unsigned char* allowed = allowedOpsOf(r.info);
        const std::uint16_t partner = std::uint16_t(get(&r.info, pd::copybackPartnerDeviceId));
        OperationDescriptor copyback = descriptorFor(r.access, r.deviceId, "COPYBACK");
        json::Object parameters;
        bool withParameters = false;
        json::Object progress;
        // Shared by the running and the paused form. The element list is left empty because no
        // target can be chosen during a copy. A drive without a partner gets no parameters at all.
        auto partnerForm = [&]() {
            if (partner == NO_PARTNER) return;
            parameters["allowedElement"] = json::Array();
            parameters["copybackPartner"] =
                json::String(uris::drive(r.access.serverId(), r.access.controllerText(), partner));
            withParameters = true;
        };
        std::vector<std::uint16_t> targets;
        copyback.actions = copybackRule(r, targets);
        // Applied on top of the rule, since the rule's facts do not include whether a running
        // operation is writing to this drive. The START action checks the same with judgeBusy.
        rules::keepBusyDrive(copyback.actions, "START",
                             !drivefit::judgeBusy(drivefit::olderDrive(r.access, r.deviceId, r.info)).fits());
        for (OperationAction& a : copyback.actions) a.allowed = a.allowed && r.full;
        copyback.state = "NOT-RUNNING";
        // The permissions reveal the state: a copy that can be stopped and suspended is moving,
        // one that can be stopped and resumed is paused. If neither pair is set, the drive is idle
        // and keeps the NOT-RUNNING state set above.
        if (bit(allowed, ops::stopCopyBack) && bit(allowed, ops::suspendCopyback)) {
            // A copy's progress is the drive's it writes, the one in the
            // copyback state: its source shows its partner's, not a record
            // of its own that no copy moves on.
            const bool source = get(&r.info, pd::fwState) != COPYBACK && partner != NO_PARTNER;
            _QX_PD_PROGRESS record;
            // For a source the partner's id is used. If drive 5 is online and being copied to
            // drive 9, a question about drive 5 reads the progress of drive 9.
            int status = readProgress(r.access, source ? partner : r.deviceId, record);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:getPDCopyBackOper:getPDProgress:nRetValue:  %1% ");
            getPDCopybackProgress(progress, record, unsigned(get(&r.ctrl, qx_ctrl_info::progressTimeFromElapsed)));
            copyback.state = "ONGOING";
            // Decides below whether the progress is put in the answer; the paused and idle forms
            // go out without it.
            copyback.progressAvailable = true;
            partnerForm();
        } else if (bit(allowed, ops::stopCopyBack) && bit(allowed, ops::resumeCopyback)) {
            copyback.state = "PAUSED";
            partnerForm();
        } else if (!targets.empty()) {
            json::Array listed;
            for (std::uint16_t id : targets) {
                json::Object target;
                target["element"] =
                    elementLink(uris::drive(r.access.serverId(), r.access.controllerText(), id), PHYSICAL_DEVICE);
                // Marked as destructive because the copy overwrites what the target drive holds.
                target["isDestructive"] = json::Boolean(true);
                listed.Insert(target);
            }
            parameters["allowedElement"] = listed;
            withParameters = true;
        }
        json::Object value = copyback.value(
            {"type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        if (copyback.progressAvailable) value["properties"]["progress"] = progress;
        if (withParameters) value = parametersFirst(value, parameters);
        return answerDescriptor(response, value);
    });
}

// Carries out START, STOP, PAUSE and RESUME. START is checked in stages: the source is not busy,
// the destination is named properly and fits, the rule allows it, and the destination is among the
// offered targets. The other three actions need no parameters and go straight from the rule to the
// command.
Status DriveOperations::setPhysicalDiskCopyBackOperation(const RestParams& params, const json::Object& request,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDCopyBackOper")
                                 .reads("PDiskPl:setPDCopyBackOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:setPDCopyBackOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        const _QX_PD_INFO& source = r.info;
        int status = 0;
        const std::string action = actionOf(request);
        std::vector<std::uint16_t> targets;
        std::vector<drivefit::Place> places;
        // Computed once, before the action is looked at. The rule, the targets and the places used
        // below all come from this one pass.
        const rules::Actions rule = copybackRule(r, targets, &places);
        // Given a real value by START alone; the other actions do not use it.
        std::uint16_t destinationId = 0;
        if (action == "START") {
            // A copy from a drive a running operation writes is refused by
            // the source's name.
            const drivefit::Verdict busy = drivefit::judgeBusy(drivefit::olderDrive(r.access, r.deviceId, source));
            if (!busy.fits()) return drivefit::refuse(response, r.deviceId, busy, drivefit::Place());
            const json::Object& parameters = parametersOf(request);
            const json::Object& element = parameters["element"];
            const json::String& uri = element["uri"];
            // Only this controller's drive route names the destination.
            ElementRef destinationRef;
            if (!parseElementUri(uri.Value(), r.access.serverId(), r.access.controllerId(), ELEMENT_DRIVE,
                                 destinationRef))
                return invalidAction(response);
            destinationId = std::uint16_t(destinationRef.id);
            // A destination the rule keeps from taking data is named with
            // why, whatever else the source allows.
            DriveList drives(table);
            status = drives.read(r.access.controllerId(), r.access.server(), r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDCopyBackOper:getPDList:nRetValue:  %1% ");
            drivefit::Drive named;
            status = drivefit::readOlderDrive(r.access, drives, destinationId, named);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDCopyBackOper:getPDInfo:nRetValue:  %1% ");
            // The list is empty if a copy is running, no start is permitted or the search ended
            // early. The destination is then judged by itself, so the loop below still runs once
            // and can name a drive that takes no data.
            if (places.empty()) places.push_back(drivefit::Place());
            for (const drivefit::Place& place : places) {
                const drivefit::Verdict verdict = drivefit::judge(named, place);
                if (!verdict.fits()) return drivefit::refuse(response, destinationId, verdict, place);
            }
        }
        // Comes after the destination check on purpose: a client that names an unfit drive learns
        // what is wrong with that drive, even if the source could not start a copy anyway.
        if (!rules::allows(rule, action))
            return answers::stateDoesNotSupport(response, "physicalDevice", "copyback");
        if (action == "START") {
            // Only to a drive the descriptor offers.
            if (std::find(targets.begin(), targets.end(), destinationId) == targets.end())
                return invalidAction(response);
            _QX_PD_INFO destination;
            // Read again as a full record because startCopyback wants a reference for the
            // destination too; the Drive used for judging does not provide one.
            status = readDrive(r.access, destinationId, destination);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDCopyBackOper:getPDInfo:nRetValue:  %1% ");
            // The source comes first and the destination second, each with its device id and the
            // start of its record as the reference. Swapped, the copy would run the other way and
            // overwrite the group's member.
            status =
                table.startCopyback(r.access.controllerId(), r.deviceId, reinterpret_cast<const _QX_PD_REF*>(&source),
                                    destinationId, reinterpret_cast<const _QX_PD_REF*>(&destination), r.access.server(),
                                    r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDCopyBackOper:startCopyback:nRetValue:  %1% ");
            return answers::success(response);
        }
        // START has returned by now, so the table covers the three remaining actions, each with
        // the command to send and the log text for its failure. A new action needs a row here as
        // well as support in the rule.
        const DriveAction ACTIONS[] = {
            {"STOP", &_COMMAND_HELPER_INFO::stopCopyback, "PDiskPl:setPDCopyBackOper:stopCopyback:nRetValue:  %1% "},
            {"PAUSE", &_COMMAND_HELPER_INFO::pauseCopyback, "PDiskPl:setPDCopyBackOper:pauseCopyback:nRetValue:  %1% "},
            {"RESUME", &_COMMAND_HELPER_INFO::resumeCopyback,
             "PDiskPl:setPDCopyBackOper:resumeCopyback:nRetValue:  %1% "},
        };
        return sendNamedAction(r.access, r.deviceId, source, ACTIONS, action, response);
    });
}

}  // namespace plugins
