#pragma once
// The "SESSIONID" cookie, and the per-server "SESSIONID_<server id>"
// cookies of a browser that talks to several servers through this one.

#include "libfcgicmd/Cookie.h"
#include "libfcgicmd/SessionID.h"

#include <map>
#include <string>

namespace http {

class SessionCookie : public Cookie {
public:
    static const char* const COOKIE_SESSION_ID_KEY;

    SessionCookie();
    SessionCookie(const SessionID& id, const std::string& path);
    explicit SessionCookie(const std::string& text);
    ~SessionCookie() override;

    static SessionCookie* create();
    static SessionCookie* create(const SessionID& id, const std::string& path);
    // Null when the text's name does not begin with "SESSIONID".
    static SessionCookie* create(const std::string& text);

    static CookieType_ Type();
    CookieType_ get_type() const override;

    SessionID getSessionId() const;
    // The value of "SESSIONID_" + serverId, or "".
    std::string getSessionId(const std::string& serverId) const;
    std::map<std::string, std::string>& getSessionIDMap();

    void parseSessionID(const std::string& text);

private:
    SessionID m_sessionId;
    std::map<std::string, std::string> m_sessionIdMap;
};

}  // namespace http
