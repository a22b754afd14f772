/*
 * Keeps the login sessions in one map guarded by m_Mutex and ends those left idle too long. Logins
 * add entries through insertSession, SessionUpdate counts the calls under way and renews the last
 * access, and verifyLocked judges from that state whether a session still stands. A background
 * thread sleeps until the next session may end, removes what has ended and, once the lock is
 * released, reports it through an in-process request. UserPlace reserves room under the user limit
 * from a login's check until its session is in the map.
 */
#include "libwebplugins/framework/SessionManager.h"

#include <algorithm>
#include <cstdint>
#include <list>

#include "libfcgicmd/SessionCookie.h"
#include "libfcgicmd/FCGIHTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/Thread.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/kit/ServerIds.h"

namespace launcher {

namespace {

// The entry of a session's servers that a request's server id names. This
// host is one server whichever of its names ("0", its hardware address,
// its host name) the login and the request use, so that a session follows
// the links its answers and events give in any of them.
std::vector<std::string>::const_iterator listed(const std::vector<std::string>& ids, const std::string& serverId)
{
    // An exact match wins, and only an id of this host goes on to the second search. With ids
    // {"srv7", "0"} and a request naming this host by its host name, the first search fails and
    // the second returns the "0" entry. An unknown foreign id answers end().
    const auto same = std::find(ids.begin(), ids.end(), serverId);
    if (same != ids.end() || !plugins::isThisHostId(serverId)) return same;
    return std::find_if(ids.begin(), ids.end(), [](const std::string& id) { return plugins::isThisHostId(id); });
}

}  // namespace

int SessionManager::nIndirectSessionCount = 0;

namespace {
// The place of the user limit that a login on this thread holds, if any.
thread_local UserPlace* t_heldPlace = nullptr;

// Level 0 is what getAccessLevel answers for a session that is not in the map.
const utils::System::AccessLevel_ NO_ACCESS = static_cast<utils::System::AccessLevel_>(0);

// What every login through a server records in its session: who, with
// which rights, and the server together with the user's name there.
void recordServerLogin(SessionInfo& info, const std::string& userId, const std::string& userName,
                       utils::System::AccessLevel_ level, const std::string& authType, SessionType_ type,
                       const std::string& serverId)
{
    info.userId = userId;
    info.accessLevel = level;
    info.authType = authType;
    info.sessionType = type;
    // The two lists grow together, so one index names a server and the user's name on it.
    // getUserNameByServerID and removeServerFromSession depend on this; pushing to one list alone
    // would pair names with the wrong servers.
    info.serverIds.push_back(serverId);
    info.userNamesPerServer.push_back(userName);
}
}  // namespace

SessionManager* SessionManager::get_instance()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_instance");
    static SessionManager instance;
    return &instance;
}

bool SessionManager::isBypassMode()
{
    // Read once: both settings come from the configuration file as the
    // process starts and nothing changes them while it runs, and every
    // request asks, in-process ones included (each read takes the
    // settings' lock).
    static const bool bypass = [] {
        Preferences* preferences = Preferences::get_instance();
        return preferences->getInstallationType() == 1 && preferences->get_bypass_authentication();
    }();
    return bypass;
}

SessionManager::SessionManager() : m_CleanupThread(nullptr), m_Shutdown(false)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "SessionManager");
    // The sessions left at process exit are announced through the plugin
    // manager, so it must be made first and therefore destroyed later.
    PluginManager::get_instance();
    if (isBypassMode()) {
        utils::formatted_log_t(DEBUG, "SessionManager: do not start any clean up unused session");
        return;
    }
    // The thread is handed this pointer because the static instance in get_instance is still being
    // constructed here. It starts last, and in bypass mode not at all, which leaves
    // m_CleanupThread null.
    m_CleanupThread = new utils::Thread("session-cleanup-thread-for-timed-out-sessions",
                                        &SessionManager::cleanupUnusedSessions, this);
}

SessionManager::~SessionManager()
{
    try {
        utils::formatted_log_t(FUNCTION_ENTRY, "~SessionManager");
        shutdown();
    } catch (const boost::exception&) {
        utils::formatted_log_t(ERROR, "Destructor SessionManager boost exception caught ");
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "Destructor SessionManager std exception caught:='%1%' ") % e.what();
    }
    // In bypass mode shutdown returns early, so sessions left in the map are freed here without a
    // notification. After a normal shutdown the map is already empty.
    for (auto& entry : m_Sessions) delete entry.second;
    m_Sessions.clear();
}

// Stops the clean-up thread, then ends every session. A second call, such as the destructor's
// after an explicit one, finds the thread pointer null and returns.
void SessionManager::shutdown()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "shutdown");
    if (isBypassMode()) {
        utils::formatted_log_t(DEBUG, "SessionManager: No thread to close");
        return;
    }
    if (m_CleanupThread == nullptr) return;
    {
        // The flag is set and the wake-up sent under the lock the thread holds when it tests the
        // flag, so the thread cannot miss both and sleep through its whole wait.
        utils::Lock lock(&m_Mutex, false);
        m_Shutdown = true;
        m_WakeUp.notifyAll();
    }
    // The join stands outside the locked block: the thread needs the mutex to see the flag, and
    // waiting for it with the mutex held would never end.
    m_CleanupThread->join();
    delete m_CleanupThread;
    m_CleanupThread = nullptr;
    deleteAllSessions();
}

// Body of the clean-up thread. Each pass waits, removes ended sessions under the lock and notifies
// after it. The shutdown flag is tested only at the top, so a wake-up from shutdown still
// completes one pass before the loop ends.
void SessionManager::cleanupUnusedSessions(void* argument)
{
    if (argument == nullptr) return;
    SessionManager* manager = static_cast<SessionManager*>(argument);
    while (true) {
        std::list<http::SessionID> removed;
        {
            utils::Lock lock(&manager->m_Mutex, false);
            if (manager->m_Shutdown) break;
            manager->m_WakeUp.timed_wait_for(&lock, manager->untilNextEndLocked(idleLimit()));
            utils::formatted_log_t(DEBUG, "time to cleanup unused sessions");
            manager->removeEndedLocked(idleLimit(), removed);
        }
        // Runs without the lock because each notification executes a whole request; holding the
        // lock would keep all other sessions waiting for it.
        for (const http::SessionID& id : removed) manager->notifyTimedoutUserToEventHandler(id);
    }
}

// The caller holds m_Mutex and must notify for the ids in removed after releasing it. Ids are
// copied out before the entry is erased, since the key goes with it.
void SessionManager::removeEndedLocked(std::uint64_t timeout, std::list<http::SessionID>& removed)
{
    for (auto it = m_Sessions.begin(); it != m_Sessions.end();) {
        // The empty server id skips the server test, so 410 here can only mean that the time-out
        // has passed.
        if (verifyLocked(it->first, std::string(), timeout) == 410) {
            removed.push_back(it->first);
            delete it->second;
            it = m_Sessions.erase(it);
        } else {
            ++it;
        }
    }
}

std::chrono::microseconds SessionManager::untilNextEndLocked(std::uint64_t timeout) const
{
    // A time-out below one second would make the wait return at once and
    // the loop spin: passes are spaced a second at least, and a session
    // that ends is found within a second of its end.
    const std::int64_t second = 1000000;
    // The cap of 2^30 seconds, about 34 years, keeps the product in microseconds near 1.07e15,
    // well inside 64 bits.
    const std::int64_t limit = static_cast<std::int64_t>(std::min<std::uint64_t>(timeout, 1u << 30)) * second;
    std::int64_t next = std::max(limit, second);
    utils::DateTime now;
    for (const auto& entry : m_Sessions) {
        const SessionInfo* info = entry.second;
        // A session with a call under way stays; its call ends with a new
        // access, from which its time-out counts again.
        if (info->permanent || info->callsInProgress > 0) continue;
        const std::int64_t idle = info->lastAccess.get_diff(now).total_microseconds();
        next = std::min(next, std::max<std::int64_t>(limit - idle, 0));
    }
    return std::chrono::microseconds(std::max(next, second));
}

// Hands the session over to the map, which owns it from here on. The id is copied first because
// another thread may delete the session as soon as the lock is released.
std::string SessionManager::insertSession(SessionInfo* info)
{
    const std::string id = info->sessionId;
    utils::Lock lock(&m_Mutex, false);
    m_Sessions[info->sessionId] = info;
    // The place is taken over in the same locked step that adds the session, so a login counted at
    // that moment is seen once, neither twice nor not at all.
    if (info->sessionType == EXTERNAL_SESSION) takeOverHeldPlace();
    return id;
}

// Trades this thread's held place for the external session just counted; the caller holds m_Mutex.
// With one external session and one held place the sum is 2, and afterwards two sessions and no
// held place still make 2. Without a held place, or when it is already taken over, nothing
// changes.
void SessionManager::takeOverHeldPlace() const
{
    UserPlace* place = t_heldPlace;
    if (place != nullptr && place->m_Taken && !place->m_TakenOver) {
        place->m_TakenOver = true;
        --m_HeldUserPlaces;
    }
}

// Takes no lock itself: the caller holds m_Mutex, and the pointer is good only while it does. The
// map stores pointers, so const methods can still change the session found.
SessionInfo* SessionManager::find(const http::SessionID& id) const
{
    auto it = m_Sessions.find(id);
    return it == m_Sessions.end() ? nullptr : it->second;
}

// An internal session takes no place of the user limit, since the limit counts only sessions of
// type EXTERNAL_SESSION.
std::string SessionManager::createSession(const std::string& userId, utils::System::AccessLevel_ level)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createSession");
    SessionInfo* info = new SessionInfo();
    info->userId = userId;
    info->accessLevel = level;
    info->sessionType = INTERNAL_SESSION;
    return insertSession(info);
}

std::string SessionManager::createExternalSession(const std::string& userId, const std::string& userName,
                                                  utils::System::AccessLevel_ level, std::string& authType,
                                                  std::string serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createExternalSession");
    SessionInfo* info = new SessionInfo();
    recordServerLogin(*info, userId, userName, level, authType, EXTERNAL_SESSION, serverId);
    info->userName = userName;
    info->indirectSessionCount = 0;
    info->sessionCount = 1;
    return insertSession(info);
}

std::string SessionManager::createIndirectAgentSession(const std::string& userId, const std::string& userName,
                                                       utils::System::AccessLevel_ level, std::string& authType,
                                                       std::string serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createIndirectAgentSession");
    SessionInfo* info = new SessionInfo();
    recordServerLogin(*info, userId, userName, level, authType, INDIRECT_AGENT_SESSION, serverId);
    info->indirectSessionCount = 1;
    info->sessionCount = 0;
    return insertSession(info);
}

// When the parent session exists, the server and the user's name there are added to it and its own
// id is returned, so no second session arises. The parent keeps the user id, access level and
// authentication type of its first login. Otherwise a new session is made.
std::string SessionManager::createIndirectAgentSession(const std::string& userId, const std::string& userName,
                                                       utils::System::AccessLevel_ level, std::string& authType,
                                                       std::string parentSessionId, std::string serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createIndirectAgentSession");
    SessionInfo* info = new SessionInfo();
    utils::Lock lock(&m_Mutex, false);
    SessionInfo* parent = find(http::SessionID(parentSessionId));
    if (parent != nullptr) {
        delete info;
        parent->parentSessionId = http::SessionID(parentSessionId);
        parent->serverIds.push_back(serverId);
        parent->userNamesPerServer.push_back(userName);
        parent->indirectSessionCount += 1;
        return parentSessionId;
    }
    recordServerLogin(*info, userId, userName, level, authType, INDIRECT_AGENT_SESSION, serverId);
    info->indirectSessionCount = 1;
    info->sessionCount = 1;
    return insertSession(info);
}

int SessionManager::verifySession(const http::SessionID& id, std::string serverId) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "verifySession");
    // Read before the lock: the settings' own lock is not taken inside the
    // one every request of every session waits on.
    const std::uint64_t timeout = idleLimit();
    utils::Lock lock(&m_Mutex, false);
    return verifyLocked(id, serverId, timeout);
}

// Compares without regard to case, and lets an entry "0" stand for this host: with "0" recorded
// and localHostId "ab12", the system id "AB12" is seen. An empty localHostId turns that second
// test off. The time-out is not tested here.
bool SessionManager::seesServer(const http::SessionID& id, const std::string& systemId,
                                const std::string& localHostId) const
{
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    if (info == nullptr) return false;
    for (const std::string& serverId : info->serverIds) {
        if (utils::StringHelper::compare_ignore_case(serverId, systemId)) return true;
        if (serverId == "0" && !localHostId.empty() && utils::StringHelper::compare_ignore_case(systemId, localHostId))
            return true;
    }
    return false;
}

// A permanent session passes verifyLocked for any server and never times out, but deleteSession
// and deleteAllSessions still remove it.
void SessionManager::keepForever(const http::SessionID& id)
{
    utils::Lock lock(&m_Mutex, false);
    SessionInfo* info = find(id);
    if (info != nullptr) info->permanent = true;
}

std::uint64_t SessionManager::idleLimit()
{
    // Taken unsigned, so a last access after now (clock set back) is gone too.
    return static_cast<std::uint32_t>(Preferences::get_instance()->get_session_timeout());
}

// Answers 200 for a session that stands and 410 for one that is unknown, timed out or not logged
// in to the given server. The caller holds m_Mutex. The order matters: a permanent session passes
// before its servers are looked at, while one with calls under way is still refused for a server
// it does not list.
int SessionManager::verifyLocked(const http::SessionID& id, const std::string& serverId,
                                 std::uint64_t timeout) const
{
    const SessionInfo* info = find(id);
    if (info == nullptr) return 410;
    if (info->permanent) return 200;
    if (!serverId.empty() && listed(info->serverIds, serverId) == info->serverIds.end()) {
        utils::formatted_log_t(ERROR, "Invalid session id sent for the requested server");
        return 410;
    }
    if (info->callsInProgress > 0) {
        utils::formatted_log_t(DEBUG, "active with pending call count %1%") % info->callsInProgress;
        return 200;
    }
    utils::DateTime now;
    // The division drops the fraction: with a time-out of 900, a session idle for 899.9 seconds
    // counts as 899 and stands, and at 900 it is gone. A time-out of 0 ends a session as soon as
    // no call is under way.
    const std::int64_t idle = info->lastAccess.get_diff(now).total_microseconds() / 1000000;
    // The times' texts are made only when the line is written: a request
    // checks its session several times, each under the session lock.
    if (logLevelEnabled(DEBUG) != 0)
        utils::formatted_log_t(DEBUG, "last access time '%1%', current time '%2%', duration (in seconds)'%3%'") %
            info->lastAccess.to_string() % now.to_string() % idle;
    return static_cast<std::uint64_t>(idle) < timeout ? 200 : 410;
}

utils::System::AccessLevel_ SessionManager::getAccessLevel(const http::SessionID& id) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAccessLevel");
    if (isBypassMode()) return utils::System::FULL_ACCESS;
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    if (info == nullptr) return NO_ACCESS;
    utils::formatted_log_t(DEBUG, "access-level '%1%'") % static_cast<int>(info->accessLevel);
    return info->accessLevel;
}

// Answers everything from one hold of the lock, so that the status, user and level describe the
// same moment; separate calls could have a logout fall between them. The user, type and level are
// also filled for a timed-out session still in the map, so the caller has to look at the status
// fields first.
SessionCheck SessionManager::check(const http::SessionID& id, const std::string* serverId) const
{
    SessionCheck out;
    const std::uint64_t timeout = idleLimit();
    utils::Lock lock(&m_Mutex, false);
    out.anyServer = verifyLocked(id, std::string(), timeout);
    // Without a server id onServer keeps the value it was constructed with.
    if (serverId != nullptr) out.onServer = verifyLocked(id, *serverId, timeout);
    const SessionInfo* info = find(id);
    if (info != nullptr) {
        out.type = info->sessionType;
        out.userId = info->userId;
        out.accessLevel = info->accessLevel;
    }
    if (isBypassMode()) out.accessLevel = utils::System::FULL_ACCESS;
    return out;
}

// Removes the session even with calls under way; SessionUpdate looks the session up again at their
// end and copes with its absence. No notification is sent from here, unlike after a time-out.
int SessionManager::deleteSession(const http::SessionID& id)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "deleteSession");
    utils::Lock lock(&m_Mutex, false);
    auto it = m_Sessions.find(id);
    if (it == m_Sessions.end()) return 401;
    delete it->second;
    m_Sessions.erase(it);
    utils::formatted_log_t(DEBUG, "m_Sessions.size() after the deleting the session is:%1%") % m_Sessions.size();
    return 200;
}

// Empties the map under one lock, permanent and busy sessions included, and sends the
// notifications afterwards from the copied ids.
int SessionManager::deleteAllSessions()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "deleteAllSessions");
    std::list<http::SessionID> removed;
    {
        utils::Lock lock(&m_Mutex, false);
        utils::formatted_log_t(DEBUG, "deleting session(s) - session count %1%...") % m_Sessions.size();
        for (auto& entry : m_Sessions) {
            removed.push_back(entry.first);
            delete entry.second;
        }
        m_Sessions.clear();
    }
    for (const http::SessionID& id : removed) notifyTimedoutUserToEventHandler(id);
    return 200;
}

// Takes one server off a session and lowers the counter that indirect selects. The session itself
// stays in the map, even with no server left. False means that the session or the server was not
// found.
bool SessionManager::removeServerFromSession(const http::SessionID& id, std::string serverId, bool indirect)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "removeServerFromSession");
    utils::Lock lock(&m_Mutex, false);
    utils::formatted_log_t(DEBUG, "deleting server '%1%'") % serverId;
    SessionInfo* info = find(id);
    if (info == nullptr) return false;
    auto it = std::find(info->serverIds.begin(), info->serverIds.end(), serverId);
    if (it == info->serverIds.end()) return false;
    // The position is taken before the erase, which invalidates the iterator. Removing "b" from
    // servers {"a", "b", "c"} gives position 1, so the second user name goes too and the remaining
    // pairs still match.
    const auto position = it - info->serverIds.begin();
    info->serverIds.erase(it);
    if (position < static_cast<std::ptrdiff_t>(info->userNamesPerServer.size()))
        info->userNamesPerServer.erase(info->userNamesPerServer.begin() + position);
    if (indirect) {
        info->indirectSessionCount -= 1;
    } else {
        info->sessionCount -= 1;
        info->userName.clear();
    }
    return true;
}

std::string SessionManager::getUserId(const http::SessionID& id) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getUserId");
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    if (info == nullptr) return std::string();
    utils::formatted_log_t(DEBUG, "user id '%1%'") % info->userId;
    return info->userId;
}

std::string SessionManager::getUserName(const http::SessionID& id) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getUserName");
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    if (info == nullptr) return std::string();
    utils::formatted_log_t(DEBUG, "user name '%1%'") % info->userName;
    return info->userName;
}

std::string SessionManager::getUserNameByServerID(const http::SessionID& id, std::string serverId) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getUserNameByServerID");
    if (isBypassMode()) return "no-login";
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    if (info == nullptr) return std::string();
    utils::formatted_log_t(DEBUG, "user name '%1%'") % info->userName;
    // Uses the same lookup as the session check, so this host's user name is found under any of
    // the host's names. For an unlisted server found is end(), and the test below prevents an
    // index past the list.
    const auto found = listed(info->serverIds, serverId);
    const std::size_t i = static_cast<std::size_t>(found - info->serverIds.begin());
    if (found != info->serverIds.end() && i < info->userNamesPerServer.size()) return info->userNamesPerServer[i];
    return std::string();
}

std::string SessionManager::getAuthType(const http::SessionID& id) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAuthType");
    if (isBypassMode()) return "USER";
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    // An unknown session answers this text, not an empty string, so a test for emptiness does not
    // reveal that the session is missing.
    if (info == nullptr) return "Malformed json - authentication type not specified";
    utils::formatted_log_t(DEBUG, "AuthType '%1%'") % info->authType;
    return info->authType;
}

SessionType_ SessionManager::getSessionType(const http::SessionID& id) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSessionType");
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    // An unknown session looks like an internal one here; a caller that must tell them apart has
    // to verify the session as well.
    if (info == nullptr) return INTERNAL_SESSION;
    utils::formatted_log_t(DEBUG, "sessionType '%1%'") % static_cast<int>(info->sessionType);
    return info->sessionType;
}

bool SessionManager::getExtenededSessionDetails(const http::SessionID& id) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getExtenededSessionDetails");
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    if (info == nullptr) return false;
    utils::formatted_log_t(DEBUG, "isExtendedSession:'%1%'") % info->extended;
    return info->extended;
}

// Counts the sessions of every type in the map, whereas the overload with an id returns the login
// counter kept inside one session.
int SessionManager::getSessionCount() const
{
    utils::Lock lock(&m_Mutex, false);
    return static_cast<int>(m_Sessions.size());
}

int SessionManager::getSessionCount(const http::SessionID& id)
{
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    return info == nullptr ? 0 : info->sessionCount;
}

int SessionManager::getExternalSessionCount() const
{
    utils::Lock lock(&m_Mutex, false);
    int count = 0;
    for (const auto& entry : m_Sessions)
        if (entry.second->sessionType == EXTERNAL_SESSION) ++count;
    return count;
}

int SessionManager::getInDirectSessionCount(const http::SessionID& id)
{
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    return info == nullptr ? 0 : info->indirectSessionCount;
}

int SessionManager::getInDirectSessionCount() const
{
    utils::Lock lock(&m_Mutex, false);
    return nIndirectSessionCount;
}

std::string SessionManager::getParentSessionID(const http::SessionID& id) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getParentSessionID");
    utils::Lock lock(&m_Mutex, false);
    const SessionInfo* info = find(id);
    if (info == nullptr) return http::SessionID();
    utils::formatted_log_t(DEBUG, "AuthType '%1%'") % info->authType;
    return info->parentSessionId;
}

// Turns an existing session into an external one and adds the server to those it already lists.
// Its id stays the same, so the client's cookie remains valid.
bool SessionManager::updateIndirectSessionDetails(const std::string& userId, const std::string& userName,
                                                  utils::System::AccessLevel_ level, std::string& authType,
                                                  const http::SessionID& id, std::string serverId) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "updateIndirectSessionDetails");
    utils::Lock lock(&m_Mutex, false);
    SessionInfo* info = find(id);
    if (info == nullptr) return false;
    utils::formatted_log_t(DEBUG, "AuthType '%1%'") % info->authType;
    // The session now counts as an external one: the login's place passes
    // to it in this same locked step.
    const bool becomesExternal = info->sessionType != EXTERNAL_SESSION;
    recordServerLogin(*info, userId, userName, level, authType, EXTERNAL_SESSION, serverId);
    info->userName = userName;
    info->sessionCount = 1;
    if (becomesExternal) takeOverHeldPlace();
    return true;
}

// Replaces the user id, access level and authentication type only; the session's type and servers
// stay, so the user count does not change.
bool SessionManager::updateSessionDetails(const std::string& userId, const std::string&,
                                          utils::System::AccessLevel_ level, std::string& authType,
                                          const http::SessionID& id) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "updateSessionDetails");
    utils::Lock lock(&m_Mutex, false);
    SessionInfo* info = find(id);
    if (info == nullptr) return false;
    utils::formatted_log_t(DEBUG, "AuthType '%1%'") % info->authType;
    info->userId = userId;
    info->accessLevel = level;
    info->authType = authType;
    return true;
}

bool SessionManager::setExtenededSessionDetails(const http::SessionID& id, bool extended) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setExtenededSessionDetails");
    utils::Lock lock(&m_Mutex, false);
    SessionInfo* info = find(id);
    if (info == nullptr) return false;
    utils::formatted_log_t(DEBUG, "isExtendedSession:'%1%'") % info->extended;
    info->extended = extended;
    return true;
}

void SessionManager::decrementInDirectSessionCount(const http::SessionID& id)
{
    utils::Lock lock(&m_Mutex, false);
    SessionInfo* info = find(id);
    if (info != nullptr) info->indirectSessionCount -= 1;
}

void SessionManager::decrementInDirectSessionCount() const
{
    utils::Lock lock(&m_Mutex, false);
    nIndirectSessionCount -= 1;
}

// Reports an ended session by running a DELETE request in-process, with a cookie that carries the
// session's id. It needs only the id, as the session is already out of the map, and it has to be
// called without m_Mutex.
void SessionManager::notifyTimedoutUserToEventHandler(const http::SessionID& id) const
{
    http::Cookie* cookie = http::SessionCookie::create(id, http::Cookie::getCookieDefaultPath());
    http::HTTPCommand* seed = http::FCGIHTTPCommand::create(cookie, Preferences::get_instance()->get_uri_prefix());
    const http::RestApi route(http::RestApi::DELETE, "/1.0/user_", true);
    http::HTTPCommand* clone = seed->clone(&route);
    PluginManager::get_instance()->execute(clone);
    const int status = clone->getResponseStatus();
    // 404: the session never asked for events, so the hub had no client
    // of it to drop.
    if (status == 404)
        utils::formatted_log_t(DEBUG, "the timed-out session was no event client (code:%1%)") % status;
    else if (status != 200)
        utils::formatted_log_t(CRITICAL,
                               "internal error (code:%1%) while notifying timedout user to "
                               "eventhandler") %
            status;
    delete clone;
    delete seed;
}

// Reserves room for one login. Held places count like external sessions, because two logins at
// once could otherwise both see the last free place before either had added its session. The place
// is tied to the thread, so the same thread must create the session while this object lives.
UserPlace::UserPlace(unsigned int limit)
{
    SessionManager* manager = SessionManager::get_instance();
    // Read before the lock, as every check of a session does.
    const std::uint64_t timeout = SessionManager::idleLimit();
    std::list<http::SessionID> removed;
    {
        utils::Lock lock(&manager->m_Mutex, false);
        const auto count = [&] {
            int external = 0;
            for (const auto& entry : manager->m_Sessions)
                if (entry.second->sessionType == EXTERNAL_SESSION) ++external;
            return external;
        };
        m_SessionsBefore = count();
        // The clean-up passes only every time-out: a session that has
        // ended since, as a request with its cookie would find, must not
        // keep a login out until then. It goes here, in the same locked
        // step as the count, so the limit still holds for live sessions.
        if (static_cast<unsigned int>(m_SessionsBefore) + manager->m_HeldUserPlaces >= limit) {
            // With a limit of 3, two external sessions and one held place, the sum is 3 and the
            // clean-up runs. If it removes one external session, 1 + 1 is below 3 and the place is
            // taken; if it removes none, the login is refused. A limit of 0 never grants a place.
            manager->removeEndedLocked(timeout, removed);
            if (!removed.empty()) m_SessionsBefore = count();
        }
        m_Taken = static_cast<unsigned int>(m_SessionsBefore) + manager->m_HeldUserPlaces < limit;
        if (m_Taken) {
            ++manager->m_HeldUserPlaces;
            t_heldPlace = this;
        }
    }
    for (const http::SessionID& id : removed) manager->notifyTimedoutUserToEventHandler(id);
}

UserPlace::~UserPlace()
{
    // Cleared first, also so that a later session created on this thread does not reach a
    // destroyed object.
    if (t_heldPlace == this) t_heldPlace = nullptr;
    if (!m_Taken) return;
    SessionManager* manager = SessionManager::get_instance();
    utils::Lock lock(&manager->m_Mutex, false);
    // A login that ended without a session gives its place back here; for a place taken over, the
    // count was lowered when the session went in.
    if (!m_TakenOver) --manager->m_HeldUserPlaces;
}

// Only stores the command. The destructor takes one call off the session's count, so update(true)
// has to be called in between, or the count falls below what is under way.
SessionUpdate::SessionUpdate(http::HTTPCommand* command) : m_Command(command) {}

SessionUpdate::~SessionUpdate()
{
    try {
        utils::formatted_log_t(FUNCTION_ENTRY, "~SessionUpdate");
        update(false);
    } catch (const boost::exception&) {
        utils::formatted_log_t(ERROR, "Destructor SessionUpdate boost exception caught ");
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "Destructor SessionUpdate std exception caught:='%1%' ") % e.what();
    }
}

// Counts a call in or out and renews the session's last access. A command without a session
// cookie, or whose session is gone, changes nothing.
void SessionUpdate::update(bool entry)
{
    if (m_Command == nullptr) return;
    http::SessionCookie* cookie = m_Command->getSessionCookie();
    if (cookie == nullptr) return;
    SessionManager* manager = SessionManager::get_instance();
    const char* direction = entry ? "entry" : "exit";
    // Every request of a session passes here twice, all of them under the
    // one session lock: the log lines' texts are made only when they are
    // written, and after the lock is given back.
    const bool logged = logLevelEnabled(DEBUG) != 0;
    bool found = false;
    int calls = 0;
    {
        utils::Lock lock(&manager->m_Mutex, false);
        SessionInfo* info = manager->find(cookie->getSessionId());
        if (info != nullptr) {
            found = true;
            // A call of two hours under a 900 second time-out does not lose its session: the count
            // above 0 keeps it while the call runs, and the exit sets a new last access from which
            // the 900 seconds start.
            info->callsInProgress += entry ? 1 : -1;
            utils::DateTime::get_current_time(info->lastAccess);
            calls = info->callsInProgress;
        }
    }
    if (!logged) return;
    if (!found) {
        const http::RestApi* route = m_Command->getRestApi();
        utils::formatted_log_t(DEBUG,
                               "===> %1% from thread %2%. logout happens during the api %3% "
                               "execution") %
            direction % utils::Thread::get_id() % (route != nullptr ? route->to_string() : std::string());
        return;
    }
    utils::formatted_log_t(DEBUG, "---> %1% from thread %2%, callcount %3%") % direction % utils::Thread::get_id() %
        calls;
}

}  // namespace launcher
