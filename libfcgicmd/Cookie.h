#pragma once
// Cookies as the server reads them from HTTP_COOKIE and writes them as
// Set-Cookie lines. Parsing never throws: parts that fit no rule are
// ignored, and a cookie without a name writes an empty text.

#include <functional>
#include <string>
#include <vector>

namespace http {

class Cookie {
public:
    enum CookieType_ : int { SESSION_COOKIE = 0, TIMED_COOKIE = 6, COOKIE_TYPE_COUNT = 7 };

    typedef std::function<Cookie*(const std::string&)> CreateMethod;

    static const char* const COOKIE_PATH_KEY;
    static const char* const HTTP_ONLY;
    static const char* const SAME_SITE_STRICT;
    static const char* const COOKIE_SECURE;
    static const char* const KEY_VALUE_SEPARATOR;
    static const char* const FIELD_SEPARATOR;

    Cookie(const std::string& name, const std::string& value, const std::string& path);
    explicit Cookie(const std::string& text);
    virtual ~Cookie();

    virtual CookieType_ get_type() const = 0;
    virtual operator std::string() const;
    virtual std::string to_string() const;

    const std::string& get_name() const;
    const std::string& get_value() const;
    const std::string& get_path() const;
    const std::string& get_serverId() const;
    void set_name(const std::string& name);
    void set_value(const std::string& value);
    void set_path(const std::string& path);
    void set_serverId(const std::string& serverId);

    void set_name_value(const std::string& part);
    void set_path_value(const std::string& part);

    // Every cookie a client sends is read as a session cookie; null when
    // its name does not begin with "SESSIONID".
    static Cookie* create(const std::string& text);
    static void registerCreateMethod(CookieType_ type, CreateMethod method);
    static const std::string& getCookieDefaultPath();

protected:
    // Each ";"-separated part of a text, trimmed.
    static void splitParts(const std::string& text, std::vector<std::string>& parts);

private:
    static CreateMethod* createMethods();

    std::string m_name;
    std::string m_value;
    std::string m_path;
    std::string m_serverId;
};

// One static object per concrete cookie class enters its factory into the
// create-method table when the library loads.
template <typename T>
class CookieRegistration {
public:
    CookieRegistration()
    {
        Cookie::registerCreateMethod(T::Type(), [](const std::string& text) -> Cookie* { return T::create(text); });
    }
    virtual ~CookieRegistration() = default;
};

}  // namespace http
