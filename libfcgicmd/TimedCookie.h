#pragma once
// A cookie with an "Expires" attribute; logout writes one dated in the
// past so that the browser drops its session cookie.

#include "libfcgicmd/Cookie.h"

#include <memory>
#include <string>

namespace utils {
class DateTime;
}

namespace http {

class TimedCookie : public Cookie {
public:
    static const char* const COOKIE_EXPIRATION_KEY;

    TimedCookie(const std::string& name, const std::string& value, const std::string& path);
    TimedCookie(const std::string& name, const std::string& value, const utils::DateTime& expires,
                const std::string& path);
    explicit TimedCookie(const std::string& text);
    ~TimedCookie() override;

    TimedCookie(const TimedCookie&) = delete;
    TimedCookie& operator=(const TimedCookie&) = delete;

    static TimedCookie* create(const std::string& name, const std::string& value, const std::string& path);
    static TimedCookie* create(const std::string& name, const std::string& value, const utils::DateTime& expires,
                               const std::string& path);
    static TimedCookie* create(const std::string& text);

    static CookieType_ Type();
    CookieType_ get_type() const override;
    std::string to_string() const override;

    const utils::DateTime* get_expiration_time() const;
    void set_expiration_time_value(const std::string& part);

private:
    std::unique_ptr<utils::DateTime> m_expires;
};

}  // namespace http
