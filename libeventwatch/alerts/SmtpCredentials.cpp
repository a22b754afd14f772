// The SMTP password's own store: the e-mail action as the client last sent
// it, password included, encrypted in the SMTP-server file (mode 0600,
// replaced through a temporary file). No line logged here carries the
// password, the user name or the decrypted text.

#include <cmath>
#include <sys/stat.h>

#include "libeventwatch/alerts/AlertConfigurationPlugin.h"
#include "libeventwatch/alerts/ConfigurationMembers.h"
#include "libsysbase/AtomicFile.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/ZaltraCrypto.h"

namespace plugins {

using namespace alertmembers;

namespace {

struct ServerKey {
    std::string username;
    std::string host;
    double port = 0;
};

// Throws for a member that is missing or of another type.
ServerKey serverKeyOf(const json::Object& action)
{
    ServerKey key;
    key.username = static_cast<const json::String&>(action["username"]).Value();
    key.host = static_cast<const json::String&>(action["host"]).Value();
    key.port = static_cast<const json::Number&>(action["port"]).Value();
    return key;
}

bool matches(const json::Object& entry, const ServerKey& key)
{
    if (textOf(entry, "type") != "EMAIL") return false;
    if (textOf(objectOf(entry, "authentication"), "type") == "NONE") return false;
    if (!utils::StringHelper::compare_ignore_case(textOf(entry, "username"), key.username)) return false;
    if (!utils::StringHelper::compare_ignore_case(textOf(entry, "host"), key.host)) return false;
    const json::UnknownElement* port = member(entry, "port");
    if (port == nullptr || port->type() != json::Type::Number) return false;
    return std::trunc(static_cast<const json::Number&>(*port).Value()) == std::trunc(key.port);
}

}  // namespace

bool AlertConfigurationPlugin::encryptEmailConfig(const json::Object& action)
{
    serverKeyOf(action);
    std::string path = launcher::Preferences::get_instance()->get_smtp_server_loc();
    launcher::ZaltraCrypto* crypto = launcher::ZaltraCrypto::get_instance();
    // The old content is replaced whole, so content that no longer
    // decrypts (keys re-made, file damaged) does not stand in the way.
    std::string old;
    if (crypto->decrypt_file_to_str(path, old) > 0)
        utils::formatted_log_t(DEBUG, "AlertCfgPl:encEmailCfg - insert complete object");
    else
        utils::formatted_log_t(DEBUG, "AlertCfgPl:encEmailCfg - existing data empty insert current config");

    json::Array values;
    values.Insert(action);
    json::Object document;
    document["values"] = values;
    std::string text = json::Writer::ToString(document);
    int length = 0;
    if (crypto->encrypt_str_to_file(text, length, path) < 0) {
        utils::formatted_log_t(CRITICAL, "AlertCfgPl:encEmailCfg - Problem during encode - e-mail functionality will "
                                         "not work as expected");
        return false;
    }
    return true;
}

bool AlertConfigurationPlugin::clearSmtpServerFile()
{
    const std::string path = launcher::Preferences::get_instance()->get_smtp_server_loc();
    return utils::writeFileAtomically(path, std::string(), S_IRUSR | S_IWUSR);
}

bool AlertConfigurationPlugin::getPassword(const json::Object& action, std::string& password, std::string& problem)
{
    ServerKey key;
    try {
        key = serverKeyOf(action);
    } catch (const std::exception&) {
        problem = "the action names no user name, host or port to find it by";
        return false;
    }
    std::string path = launcher::Preferences::get_instance()->get_smtp_server_loc();
    std::string text;
    const int read = launcher::ZaltraCrypto::get_instance()->decrypt_file_to_str(path, text);
    if (read < 0) {
        problem = "the SMTP-server file " + path + " cannot be read or decrypted with this installation's keys";
        return false;
    }
    if (read == 0 || text.empty()) {
        problem = "the SMTP-server file " + path + " holds no password";
        return false;
    }
    json::Object document;
    try {
        json::Reader::Read(document, text);
    } catch (const std::exception&) {
        problem = "the SMTP-server file " + path + " decrypts to no list of servers";
        return false;
    }
    for (const json::UnknownElement& e : arrayOf(document, "values")) {
        const json::Object& entry = asObject(e);
        if (!matches(entry, key)) continue;
        utils::formatted_log_t(DEBUG, "AlertCfgPl:getPwd - SMTP Server details matching");
        password = textOf(entry, "password");
        return true;
    }
    problem = "the SMTP-server file " + path + " holds no password for this host, port and user name";
    return false;
}

}  // namespace plugins
