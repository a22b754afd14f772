#include "libfcgicmd/TimedCookie.h"

#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"

#include <vector>

namespace http {

const char* const TimedCookie::COOKIE_EXPIRATION_KEY = "Expires";

static CookieRegistration<TimedCookie>& timedCookieRegistration()
{
    static CookieRegistration<TimedCookie> registration;
    return registration;
}
[[maybe_unused]] static CookieRegistration<TimedCookie>& s_timedCookieRegistered = timedCookieRegistration();

TimedCookie::TimedCookie(const std::string& name, const std::string& value, const std::string& path)
    : Cookie(name, value, path)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "TimedCookie");
}

TimedCookie::TimedCookie(const std::string& name, const std::string& value, const utils::DateTime& expires,
                         const std::string& path)
    : Cookie(name, value, path), m_expires(new utils::DateTime(expires))
{
    utils::formatted_log_t(FUNCTION_ENTRY, "TimedCookie");
}

TimedCookie::TimedCookie(const std::string& text) : Cookie(text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "TimedCookie");
    std::vector<std::string> parts;
    splitParts(text, parts);
    for (const std::string& part : parts) {
        if (part.compare(0, 7, COOKIE_EXPIRATION_KEY) == 0) set_expiration_time_value(part);
    }
}

TimedCookie::~TimedCookie() { utils::formatted_log_t(FUNCTION_ENTRY, "~TimedCookie"); }

TimedCookie* TimedCookie::create(const std::string& name, const std::string& value, const std::string& path)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    return new TimedCookie(name, value, path);
}

TimedCookie* TimedCookie::create(const std::string& name, const std::string& value, const utils::DateTime& expires,
                                 const std::string& path)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    return new TimedCookie(name, value, expires, path);
}

TimedCookie* TimedCookie::create(const std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    return new TimedCookie(text);
}

Cookie::CookieType_ TimedCookie::Type()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "Type");
    return TIMED_COOKIE;
}

Cookie::CookieType_ TimedCookie::get_type() const
{
    utils::formatted_log_t(EVERYTHING, "get_type");
    return TIMED_COOKIE;
}

const utils::DateTime* TimedCookie::get_expiration_time() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_expiration_time");
    return m_expires.get();
}

void TimedCookie::set_expiration_time_value(const std::string& part)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "set_expiration_time_value");
    std::vector<std::string> pieces;
    utils::StringHelper::split(pieces, part, KEY_VALUE_SEPARATOR);
    if (pieces.empty() || pieces[0] != COOKIE_EXPIRATION_KEY) return;
    if (pieces.size() == 1) {
        m_expires.reset(new utils::DateTime(std::string()));
    } else if (pieces.size() == 2) {
        m_expires.reset(new utils::DateTime(pieces[1]));
    }
}

std::string TimedCookie::to_string() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "to_string");
    std::string text = Cookie::to_string();
    if (!get_name().empty() && m_expires) {
        text +=
            std::string(FIELD_SEPARATOR) + " " + COOKIE_EXPIRATION_KEY + KEY_VALUE_SEPARATOR + m_expires->to_string();
    }
    return text;
}

}  // namespace http
