// The controller entries that both server reports write.

#include "libwebplugins/storage/ReportEntries.h"

#include <utility>

#include "libsysbase/Conversion.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/InProcess.h"

namespace plugins {
namespace reportentries {

namespace {

// The members of a controller entry, each from the route its controller
// object names under "uris", in the file's order. Without the four lists
// there is no report; without the energy pack there is an entry all the
// same.
struct EntryMember {
    const char* uriKey;
    const char* member;
    const char* debugLine;
    bool required;
};
const EntryMember ENTRY_MEMBERS[] = {
    {"physicalDevices", "physicalDisks", ":postServerReport:strPDs:%1%", true},
    {"virtualDrives", "logicalDrives", ":postServerReport:strLDs:%1%", true},
    {"driveGroups", "driveGroups", ":postServerReport:strDGs:%1%", true},
    {"enclosures", "enclosures", ":postServerReport:strEncl:%1%", true},
    {"energypack", "energypack", ":postServerReport:strEPack:%1%", false},
};

std::string line(const LogLines& logs, const char* text) { return std::string(logs.plugin) + text; }

}  // namespace

Status controllerEntry(const BasePlugin& plugin, const json::UnknownElement& controller, const LogLines& logs,
                       const inprocess::LateWatch& watch, json::Object& entry)
{
    // The key is the controller's own URI without the configured prefix. The late branch below
    // reads with it and keepLast at the end writes with it, so a change to the text must reach
    // both uses or a late controller finds no kept entry.
    const std::string key =
        "report entry " + utils::Conversion::trimPrefixURI(answerMembers::text(controller, {"self", "uri"}));
    if (watch.late(utils::Conversion::trimPrefixURI(answerMembers::text(controller, {"self", "uri"})))) {
        json::UnknownElement last;
        // A kept element that is not an object counts as none, and the entry stays as the caller
        // passed it.
        if (inprocess::lastKept(plugin, key, last) && last.type() == json::Type::Object)
            entry = static_cast<const json::Object&>(last);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    entry["controller"] = controller;
    // The URIs are logged before the first list is asked, so they are in the log even when a
    // required list fails and ends the function early.
    for (const EntryMember& part : ENTRY_MEMBERS)
        utils::formatted_log_t(DEBUG, line(logs, part.debugLine).c_str()) %
            answerMembers::text(controller, {"uris", part.uriKey});
    utils::formatted_log_t(DEBUG, line(logs, ":postServerReport:strCtrlOps:%1%").c_str()) %
        answerMembers::text(controller, {"uris", "operations"});
    for (const EntryMember& part : ENTRY_MEMBERS) {
        const std::string uri = answerMembers::text(controller, {"uris", part.uriKey});
        // A list whose URI the controller does not name is skipped, even a required one: the flag
        // matters only once a list was asked and failed.
        if (uri.empty()) continue;
        json::Object answer;
        const Status status = inprocess::get(plugin, utils::Conversion::trimPrefixURI(uri), answer);
        if (status == http::HTTPCommand::HTTP_SUCCESS_OK) {
            entry[part.member] = std::move(answer);
            continue;
        }
        utils::formatted_log_t(logs.failedListLevel, line(logs, ":postServerReport:Error Processing URI %1%").c_str()) %
            uri;
        // Returning here also passes over keepLast, so a partly filled entry does not replace the
        // last whole one.
        if (part.required) return status;
        if (logs.keepsFailedEnergyPack) entry[part.member] = std::move(answer);
    }
    inprocess::keepLast(plugin, key, json::UnknownElement(entry));
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

void withoutMailActions(json::Object& alerts)
{
    // The remaining actions are gathered into a new array, which replaces the old one only after
    // the walk over it has ended.
    json::Array kept;
    for (const json::UnknownElement& action : answerMembers::array(alerts, {"value", "properties", "actions"}))
        if (answerMembers::text(action, {"type"}) != "EMAIL") kept.Insert(action);
    static_cast<json::Object&>(static_cast<json::Object&>(alerts["value"])["properties"])["actions"] = kept;
}

}  // namespace reportentries
}  // namespace plugins
