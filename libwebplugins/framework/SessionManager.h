#pragma once
// The register of logged-in sessions, their access levels and time-outs.
// A clean-up thread removes sessions that stayed idle for "session_timeout"
// seconds and tells the event handler that they ended.
//
// The session mutex is the innermost lock of the framework: while holding
// it, nothing here takes another lock of the system or runs an internal
// request.

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "libfcgicmd/SessionID.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Locks.h"
#include "libsysbase/System.h"

namespace http {
class HTTPCommand;
}
namespace utils {
class Thread;
}

namespace launcher {

enum SessionType_ : int { INTERNAL_SESSION = 0, EXTERNAL_SESSION = 2, INDIRECT_AGENT_SESSION = 3 };

struct SessionInfo {
    http::SessionID sessionId;
    std::string userId;
    std::string userName;
    utils::System::AccessLevel_ accessLevel = static_cast<utils::System::AccessLevel_>(0);
    SessionType_ sessionType = INTERNAL_SESSION;
    int callsInProgress = 0;
    utils::DateTime lastAccess;
    std::string authType;
    http::SessionID parentSessionId;
    std::vector<std::string> serverIds;
    std::vector<std::string> userNamesPerServer;
    int indirectSessionCount = 0;
    int sessionCount = 0;
    bool extended = false;
    // The server's own sessions (the monitor's) live as long as the server.
    bool permanent = false;
};

// What a request's log-in check reads of its session, read in one step.
struct SessionCheck {
    // verifySession's verdicts: for any server, and for the request's
    // server when it names one.
    int anyServer = 410;
    int onServer = 410;
    SessionType_ type = INTERNAL_SESSION;
    std::string userId;
    utils::System::AccessLevel_ accessLevel = static_cast<utils::System::AccessLevel_>(0);
};

class SessionManager {
public:
    // Whether logins are off (the installation type and setting that
    // allow it), for the session manager and the request dispatch alike.
    static bool isBypassMode();
    static SessionManager* get_instance();
    virtual ~SessionManager();

    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Ends the clean-up thread and removes every session. Does nothing in
    // bypass mode or when called again.
    void shutdown();

    std::string createSession(const std::string& userId, utils::System::AccessLevel_ level);
    // Keeps a session of the server's own from expiring: its requests are
    // internal ones, which never refresh its last access.
    void keepForever(const http::SessionID& id);
    std::string createExternalSession(const std::string& userId, const std::string& userName,
                                      utils::System::AccessLevel_ level, std::string& authType, std::string serverId);
    std::string createIndirectAgentSession(const std::string& userId, const std::string& userName,
                                           utils::System::AccessLevel_ level, std::string& authType,
                                           std::string serverId);
    std::string createIndirectAgentSession(const std::string& userId, const std::string& userName,
                                           utils::System::AccessLevel_ level, std::string& authType,
                                           std::string parentSessionId, std::string serverId);

    // 200 while valid, 410 once gone. Never refreshes the last access.
    int verifySession(const http::SessionID& id, std::string serverId) const;
    // Whether the session is logged in to the server an event was stamped
    // with. Server ids compare without letter case, as logins do; a session
    // of the local server ("0") also sees what is stamped with the local
    // host's own id. Logs nothing: events of other servers are expected.
    bool seesServer(const http::SessionID& id, const std::string& systemId, const std::string& localHostId) const;
    utils::System::AccessLevel_ getAccessLevel(const http::SessionID& id) const;
    // The same answers as verifySession (with serverId, when given),
    // getSessionType, getUserId and getAccessLevel, under one take of the
    // session lock.
    SessionCheck check(const http::SessionID& id, const std::string* serverId) const;

    int deleteSession(const http::SessionID& id);
    int deleteAllSessions();
    bool removeServerFromSession(const http::SessionID& id, std::string serverId, bool indirect);

    std::string getUserId(const http::SessionID& id) const;
    std::string getUserName(const http::SessionID& id) const;
    std::string getUserNameByServerID(const http::SessionID& id, std::string serverId) const;
    std::string getAuthType(const http::SessionID& id) const;
    SessionType_ getSessionType(const http::SessionID& id) const;
    bool getExtenededSessionDetails(const http::SessionID& id) const;
    int getSessionCount() const;
    int getSessionCount(const http::SessionID& id);
    int getExternalSessionCount() const;
    int getInDirectSessionCount(const http::SessionID& id);
    int getInDirectSessionCount() const;
    std::string getParentSessionID(const http::SessionID& id) const;

    bool updateIndirectSessionDetails(const std::string& userId, const std::string& userName,
                                      utils::System::AccessLevel_ level, std::string& authType,
                                      const http::SessionID& id, std::string serverId) const;
    bool updateSessionDetails(const std::string& userId, const std::string& userName, utils::System::AccessLevel_ level,
                              std::string& authType, const http::SessionID& id) const;
    bool setExtenededSessionDetails(const http::SessionID& id, bool extended) const;
    void decrementInDirectSessionCount(const http::SessionID& id);
    void decrementInDirectSessionCount() const;

    // Runs the internal DELETE "/1.0/user_" for an ended session. Never
    // called with the session mutex held.
    void notifyTimedoutUserToEventHandler(const http::SessionID& id) const;

    static int nIndirectSessionCount;

private:
    friend class SessionUpdate;
    friend class UserPlace;

    SessionManager();
    static void cleanupUnusedSessions(void* manager);
    std::string insertSession(SessionInfo* info);
    SessionInfo* find(const http::SessionID& id) const;
    // The idle time, in seconds, past which a session is gone.
    static std::uint64_t idleLimit();
    int verifyLocked(const http::SessionID& id, const std::string& serverId, std::uint64_t timeout) const;
    // Removes every session that has ended by the time-out and lists it in
    // removed, for the event hub to be told once the mutex is given back.
    // Called with the session mutex held.
    void removeEndedLocked(std::uint64_t timeout, std::list<http::SessionID>& removed);
    // How long, at most the time-out, until the next session that can end
    // by the time-out does: the clean-up then finds it as it ends, and the
    // event hub lets go of its client at once. Called with the session
    // mutex held.
    std::chrono::microseconds untilNextEndLocked(std::uint64_t timeout) const;
    // An external session made or turned so by this thread's login takes
    // over the place the login holds. Called with the session mutex held.
    void takeOverHeldPlace() const;

    std::map<http::SessionID, SessionInfo*> m_Sessions;
    mutable utils::Mutex m_Mutex;
    utils::Thread* m_CleanupThread;
    utils::Condition m_WakeUp;
    bool m_Shutdown;
    // Places of the user limit held by logins that have not yet made
    // their session.
    mutable unsigned int m_HeldUserPlaces = 0;
};

// A login's hold on one place of the limit on external sessions
// ("max_user_count"). Taking it counts the external sessions and the
// places other logins hold, in one step under the session mutex, so that
// parallel logins at the limit cannot all pass a check made before any of
// them has made its session. The external session that the login's thread
// makes while it holds the place takes the place over in the same locked
// step, so that no moment counts the login twice; a place no session took
// over is given back when the hold ends.
class UserPlace {
public:
    explicit UserPlace(unsigned int limit);
    ~UserPlace();

    UserPlace(const UserPlace&) = delete;
    UserPlace& operator=(const UserPlace&) = delete;

    bool taken() const { return m_Taken; }
    // The external sessions there were when the place was asked for.
    int sessionsBefore() const { return m_SessionsBefore; }

private:
    friend class SessionManager;
    bool m_Taken = false;
    bool m_TakenOver = false;
    int m_SessionsBefore = 0;
};

// Marks a request as running under its session for as long as the guard
// lives, and stamps the session's last access at both ends.
class SessionUpdate {
public:
    explicit SessionUpdate(http::HTTPCommand* command = nullptr);
    ~SessionUpdate();

    SessionUpdate(const SessionUpdate&) = delete;
    SessionUpdate& operator=(const SessionUpdate&) = delete;

    void update(bool entry);

    http::HTTPCommand* m_Command;
};

}  // namespace launcher
