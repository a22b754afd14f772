// The summary's section builders: a few members of another route's
// answer each, and the drive-group count of an older controller.

#include "libwebplugins/storage/ServerSummaryPlugin.h"

#include <set>
#include <string>

#include "libctlstore/Records.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/InProcess.h"

namespace plugins {

namespace {

const http::HTTPCommand::HTTPStatus_ OK = http::HTTPCommand::HTTP_SUCCESS_OK;

}  // namespace

void ServerSummaryPlugin::getServerInformation(json::Object& out, const std::string& serverId) const
{
    json::Object answer;
    if (inprocess::get(*this, "/1.0/servers/" + serverId, answer, true) != OK) return;
    out["osName"] = answerMembers::copy(answer, {"value", "properties", "os", "fullname"});
    json::Object& uri = out["uri"];
    uri["self"] = answerMembers::copy(answer, {"value", "self", "uri"});
}

void ServerSummaryPlugin::getControllersInformation(json::Object& out, const std::string& serverId) const
{
    json::Object answer;
    if (inprocess::get(*this, "/1.0/servers/" + serverId + "/controllers", answer, true) != OK) return;
    out["controllers"] = answerMembers::copy(answer, {"values"});
}

void ServerSummaryPlugin::getAlarmInformation(json::Object& out, std::uint32_t controllerId,
                                              const std::string& serverId) const
{
    json::Object answer;
    const std::string path =
        "/1.0/servers/" + serverId + "/controllers/gen7/" + std::to_string(controllerId) + "/alarm";
    if (inprocess::get(*this, path, answer, true) != OK) return;
    json::Object alarm;
    alarm["available"] = answerMembers::copy(answer, {"value", "properties", "isAvailable"});
    alarm["state"] = answerMembers::copy(answer, {"value", "properties", "state"});
    alarm["uri"] = answerMembers::copy(answer, {"value", "self", "uri"});
    alarm["operations"] = answerMembers::copy(answer, {"value", "uris", "operations"});
    out["alarm"] = alarm;
}

void ServerSummaryPlugin::getAlertInformation(json::Object& out, const std::string& serverId) const
{
    json::Object answer;
    const std::string path = "/1.0/servers/" + serverId + "/alertConfiguration/operations/test";
    if (inprocess::get(*this, path, answer, true) != OK) return;
    json::Object alert;
    alert["available"] = true;
    alert["state"] = answerMembers::copy(answer, {"value", "properties", "state"});
    alert["uri"] = answerMembers::copy(answer, {"value", "self", "uri"});
    alert["operations"] = answerMembers::copy(answer, {"value", "self", "uri"});
    out["alertConfiguration"] = alert;
}

void ServerSummaryPlugin::getDriveGroupInformation(json::Object& out, _COMMAND_HELPER_INFO& table,
                                                   std::uint32_t controllerId, const std::string& serverId,
                                                   const std::string& session) const
{
    using namespace records;
    ConfigurationBuffer configuration(table);
    if (configuration.readCurrent(controllerId, serverId.c_str(), session.c_str()) != 0) return;
    const ConfigDataView view = configuration.view();
    // A drive group is the array of a logical drive's first span: drives
    // sharing it, or spanning on from it, count once.
    std::set<std::uint64_t> groups;
    for (std::size_t l = 0; l < view.ldCount(); ++l)
        groups.insert(get(view.ld(l), qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef)));
    out["driveGroupCount"] = static_cast<double>(groups.size());
    out["uri"] = "";
}

}  // namespace plugins
