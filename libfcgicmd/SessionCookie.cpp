#include "libfcgicmd/SessionCookie.h"

#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"

#include <vector>

namespace http {

const char* const SessionCookie::COOKIE_SESSION_ID_KEY = "SESSIONID";

static CookieRegistration<SessionCookie>& sessionCookieRegistration()
{
    static CookieRegistration<SessionCookie> registration;
    return registration;
}
[[maybe_unused]] static CookieRegistration<SessionCookie>& s_sessionCookieRegistered = sessionCookieRegistration();

SessionCookie::SessionCookie() : Cookie(COOKIE_SESSION_ID_KEY, std::string(), getCookieDefaultPath())
{
    utils::formatted_log_t(FUNCTION_ENTRY, "SessionCookie");
    set_value(m_sessionId);
}

SessionCookie::SessionCookie(const SessionID& id, const std::string& path)
    : Cookie(COOKIE_SESSION_ID_KEY, id, path), m_sessionId(id)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "SessionCookie");
}

SessionCookie::SessionCookie(const std::string& text) : Cookie(text), m_sessionId(SessionID::INVALID_ID)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "SessionCookie");
    parseSessionID(text);
    m_sessionId = SessionID(get_value());
}

SessionCookie::~SessionCookie() { utils::formatted_log_t(FUNCTION_ENTRY, "~SessionCookie"); }

SessionCookie* SessionCookie::create()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    return new SessionCookie();
}

SessionCookie* SessionCookie::create(const SessionID& id, const std::string& path)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    return new SessionCookie(id, path);
}

SessionCookie* SessionCookie::create(const std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    SessionCookie* cookie = new SessionCookie(text);
    if (!utils::StringHelper::starts_with(cookie->get_name(), COOKIE_SESSION_ID_KEY)) {
        delete cookie;
        return nullptr;
    }
    return cookie;
}

Cookie::CookieType_ SessionCookie::Type()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "Type");
    return SESSION_COOKIE;
}

Cookie::CookieType_ SessionCookie::get_type() const
{
    utils::formatted_log_t(EVERYTHING, "get_type");
    return SESSION_COOKIE;
}

SessionID SessionCookie::getSessionId() const { return m_sessionId; }

std::string SessionCookie::getSessionId(const std::string& serverId) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSessionId");
    const auto found = m_sessionIdMap.find(std::string(COOKIE_SESSION_ID_KEY) + "_" + serverId);
    return found == m_sessionIdMap.end() ? std::string() : found->second;
}

std::map<std::string, std::string>& SessionCookie::getSessionIDMap() { return m_sessionIdMap; }

void SessionCookie::parseSessionID(const std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "parseSessionID");
    std::string mac = utils::System::get_instance()->getMACAddress();
    utils::StringHelper::to_lower(mac);

    std::vector<std::string> parts;
    utils::StringHelper::split(parts, text, FIELD_SEPARATOR);
    for (const std::string& part : parts) {
        const std::string::size_type equals = part.find('=');
        if (equals == std::string::npos || part.find('_') == std::string::npos) continue;
        std::string name = part.substr(0, equals);
        utils::StringHelper::trim(name);
        // A "_" that is only in the value leaves the server id alone.
        const std::string::size_type underscore = name.find('_');
        if (underscore != std::string::npos) set_serverId(name.substr(underscore + 1));
        m_sessionIdMap[name] = part.substr(equals + 1);
    }
    if (m_sessionIdMap.empty() && text.find("path") == std::string::npos) {
        m_sessionIdMap[mac] = text;
    }
}

}  // namespace http
