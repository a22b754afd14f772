/*
 * Checks a host account's name and password, then turns the account's group membership into an
 * access level. The JSON form of authenticate unpacks the request and hands over to the text form,
 * which asks utils::System about the password first and only then looks up groups with groupsOf
 * and weighs them with levelFromGroups against the two configured lists. The outcome is an HTTP
 * status, with user id, level, code and message passed back through references. The class keeps no
 * state of its own here; the group lookups run under the lock utils::System supplies.
 */
#include "libwebplugins/framework/HostAuthenticator.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/Thread.h"
#include "libwebplugins/framework/DelayedAnswers.h"

namespace plugins {

namespace JC = constants::JsonConstants;

namespace {

// Nothing below refers to this object: it exists for what its constructor does during static
// initialization, so it must stay at namespace scope.
AuthenticatorRegistration<HostAuthenticator> hostRegistration;

// Blank pieces are dropped, so "admins, ,ops" gives "admins" and "ops", and an empty setting names
// no group.
std::vector<std::string> splitGroups(const std::string& list)
{
    std::vector<std::string> pieces;
    utils::StringHelper::split(pieces, list, ",");
    std::vector<std::string> names;
    for (std::string piece : pieces) {
        utils::StringHelper::trim(piece);
        if (!piece.empty()) names.push_back(piece);
    }
    return names;
}

}  // namespace

HostAuthenticator::HostAuthenticator() { utils::formatted_log_t(EVERYTHING, "HostAuthenticator"); }

HostAuthenticator::~HostAuthenticator() { utils::formatted_log_t(FUNCTION_ENTRY, "~HostAuthenticator"); }

std::string HostAuthenticator::Type()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "Type");
    utils::formatted_log_t(DEBUG, "HostAuth:Type:authType:'%1%'") % JC::AUTHENTICATION_TYPE_HOST;
    return JC::AUTHENTICATION_TYPE_HOST;
}

HostAuthenticator* HostAuthenticator::create()
{
    utils::formatted_log_t(EVERYTHING, "create");
    return new HostAuthenticator();
}

int HostAuthenticator::authenticate(const json::Object& request, std::string& userId,
                                    utils::System::AccessLevel_& level, int& code, std::string& message)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "authenticate");
    const json::String& userName = request[JC::USERNAME];
    const json::String& password = request[JC::PASSWORD];
    return authenticate(userName.Value(), password.Value(), userId, level, code, message);
}

int HostAuthenticator::authenticate(const std::string& userName, const std::string& password, std::string& userId,
                                    utils::System::AccessLevel_& level, int& code, std::string& message)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "authenticate");
    utils::formatted_log_t(DEBUG, "HostAuth:authenticate:type '%1%' Username '%2%'") % JC::AUTHENTICATION_TYPE_HOST %
        userName;
    // Cleared before any return, so the 400 below hands back no user and no rights.
    userId.clear();
    level = static_cast<utils::System::AccessLevel_>(0);

    // A missing name is a malformed request, not a failed login: it gets 400 at once, without the
    // pause.
    if (userName.empty()) {
        code = std::atoi(JC::AUTHENTICATION_USER_NAME_EMPTY_CODE);
        message = JC::AUTHENTICATION_USER_NAME_EMPTY;
        return 400;
    }

    // The account databases and crypt read C strings: a text with a NUL
    // byte would be checked as its first part only.
    const bool plainTexts = userName.find('\0') == std::string::npos && password.find('\0') == std::string::npos;
    bool accepted =
        plainTexts && utils::System::get_instance()->authenticate(userName, password, userId, level, code, message);
    if (accepted) {
        launcher::Preferences* preferences = launcher::Preferences::get_instance();
        // Whatever level the password check set is replaced: rights come from the groups alone,
        // read again at each login.
        level = levelFromGroups(groupsOf(userName), preferences->getFullAccessGroups(),
                                preferences->getReadOnlyAccessGroups());
        if (level == 0) {
            utils::formatted_log_t(INFO,
                                   "HostAuth:authenticate:user '%1%' is in no configured access "
                                   "group") %
                userName;
            accepted = false;
        }
    }
    if (accepted) return 200;

    // Level 0 covers both a refused password and an account without an access group, so both get
    // the same code and text. With another level, those set by the password check stand.
    if (level == 0) {
        code = 49;
        message = JC::INVALID_CREDENTIALS;
    }
    // The pause delays this request's answer only: on a request thread it
    // is waited out by the answer queue, so that a flood of failed logins
    // holds no thread or request place a good login needs.
    if (!launcher::pauseAnswer(std::chrono::seconds(FAILED_LOGIN_DELAY_SECONDS)))
        utils::Thread::sleep(FAILED_LOGIN_DELAY_SECONDS);
    return 401;
}

void HostAuthenticator::authenticationInfo(json::Object& info, json::Object& status) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "authenticationInfo");
    info[JC::TYPE] = JC::AUTHENTICATION_TYPE_HOST;
    json::Object details;
    details[JC::IS_USERNAME_CASE_SENSITIVE] = utils::System::get_instance()->iSUserNameCaseSensitive();
    info[JC::INFO] = details;
    status[JC::CODE] = std::atoi(JC::SUCCESS_CODE);
    status[JC::DESC] = JC::SUCCESS;
}

// Names must match exactly, case included. With groups "staff" and "ops", full access list
// "admins, ops" and read-only list "staff", "ops" is found first and the result is FULL_ACCESS.
utils::System::AccessLevel_ HostAuthenticator::levelFromGroups(const std::vector<std::string>& groups,
                                                               const std::string& fullAccessGroups,
                                                               const std::string& readOnlyGroups)
{
    const auto inList = [&groups](const std::string& list) {
        for (const std::string& name : splitGroups(list))
            if (std::find(groups.begin(), groups.end(), name) != groups.end()) return true;
        return false;
    };
    if (inList(fullAccessGroups)) return utils::System::FULL_ACCESS;
    if (inList(readOnlyGroups)) return utils::System::READ_ONLY;
    return static_cast<utils::System::AccessLevel_>(0);
}

// Holds the account database lock until it returns, so a caller must not already hold it.
std::vector<std::string> HostAuthenticator::groupsOf(const std::string& userName)
{
    std::lock_guard<std::mutex> lock(utils::System::accountDatabaseLock());
    std::vector<std::string> names;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to give; 16384 bytes is then the first size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit. From 16384 bytes, six doublings reach the 1 MiB at which
    // retries end.
    while (getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // An unknown account or a failed lookup yields no groups, which levelFromGroups turns into
    // level 0.
    if (found == nullptr) return names;
    const gid_t primary = entry.pw_gid;

    int count = 32;
    std::vector<gid_t> ids(static_cast<std::size_t>(count));
    // When the array is too small, the call fails and puts the needed number in count: for 40
    // groups the second call gets room for 40.
    if (getgrouplist(userName.c_str(), primary, ids.data(), &count) < 0) {
        ids.resize(static_cast<std::size_t>(count));
        if (getgrouplist(userName.c_str(), primary, ids.data(), &count) < 0) count = 0;
    }
    // Cuts the unused zero entries, which would otherwise be looked up as group 0.
    ids.resize(static_cast<std::size_t>(count));
    // Keeps the primary group even when both calls failed and count is 0.
    if (std::find(ids.begin(), ids.end(), primary) == ids.end()) ids.push_back(primary);

    std::vector<char> groupBuffer(16384);
    for (gid_t id : ids) {
        group groupEntry{};
        group* groupFound = nullptr;
        while (getgrgid_r(id, &groupEntry, groupBuffer.data(), groupBuffer.size(), &groupFound) == ERANGE &&
               groupBuffer.size() < (1u << 22))
            groupBuffer.resize(groupBuffer.size() * 2);
        // An id without a group entry is skipped. The name is copied here because the next lookup
        // overwrites the buffer.
        if (groupFound != nullptr && groupFound->gr_name != nullptr) names.push_back(groupFound->gr_name);
    }
    return names;
}

}  // namespace plugins
