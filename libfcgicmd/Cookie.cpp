#include "libfcgicmd/Cookie.h"

#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"

#include <vector>

namespace http {

const char* const Cookie::COOKIE_PATH_KEY = "Path";
const char* const Cookie::HTTP_ONLY = "HttpOnly";
const char* const Cookie::SAME_SITE_STRICT = " SameSite=Strict";
const char* const Cookie::COOKIE_SECURE = " Secure";
const char* const Cookie::KEY_VALUE_SEPARATOR = "=";
const char* const Cookie::FIELD_SEPARATOR = ";";

// The protocol setting that asks for cookies marked Secure.
static const unsigned int PROTOCOL_HTTPS = 1;

Cookie::Cookie(const std::string& name, const std::string& value, const std::string& path)
    : m_name(name), m_value(value), m_path(path), m_serverId("0")
{
    utils::formatted_log_t(FUNCTION_ENTRY, "Cookie");
}

Cookie::Cookie(const std::string& text) : m_path(getCookieDefaultPath()), m_serverId("0")
{
    utils::formatted_log_t(EVERYTHING, "Cookie");
    if (text.empty()) return;
    std::vector<std::string> parts;
    splitParts(text, parts);
    for (const std::string& part : parts) {
        if (part.compare(0, 4, COOKIE_PATH_KEY) == 0) {
            set_path_value(part);
        } else if (part.find("SESSIONID") != std::string::npos) {
            set_name_value(part);
        }
    }
}

Cookie::~Cookie() { utils::formatted_log_t(EVERYTHING, "~Cookie"); }

void Cookie::splitParts(const std::string& text, std::vector<std::string>& parts)
{
    utils::StringHelper::split(parts, text, FIELD_SEPARATOR);
    for (std::string& part : parts) utils::StringHelper::trim(part);
}

Cookie::operator std::string() const
{
    utils::formatted_log_t(EVERYTHING, "operator std::string");
    return to_string();
}

std::string Cookie::to_string() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "to_string");
    if (m_name.empty()) return std::string();
    std::string text = m_name + KEY_VALUE_SEPARATOR + m_value + FIELD_SEPARATOR + " " + COOKIE_PATH_KEY +
                       KEY_VALUE_SEPARATOR + m_path + FIELD_SEPARATOR + HTTP_ONLY + FIELD_SEPARATOR + SAME_SITE_STRICT;
    if (launcher::Preferences::get_instance()->getProtocolValue() == PROTOCOL_HTTPS) {
        text += FIELD_SEPARATOR;
        text += COOKIE_SECURE;
    }
    return text;
}

const std::string& Cookie::get_name() const
{
    utils::formatted_log_t(EVERYTHING, "get_name");
    return m_name;
}

const std::string& Cookie::get_value() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_value");
    return m_value;
}

const std::string& Cookie::get_path() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_path");
    return m_path;
}

const std::string& Cookie::get_serverId() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_serverId");
    return m_serverId;
}

void Cookie::set_name(const std::string& name)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "set_name");
    m_name = name;
}

void Cookie::set_value(const std::string& value)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "set_value");
    m_value = value;
}

void Cookie::set_path(const std::string& path)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "set_path");
    m_path = path;
}

void Cookie::set_serverId(const std::string& serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "set_serverId");
    m_serverId = serverId;
}

void Cookie::set_name_value(const std::string& part)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "set_name_value");
    std::vector<std::string> pieces;
    utils::StringHelper::split(pieces, part, KEY_VALUE_SEPARATOR);
    if (pieces.size() != 2) return;
    utils::StringHelper::trim(pieces[0]);
    utils::StringHelper::trim(pieces[1]);
    m_name = pieces[0];
    m_value = pieces[1];
}

void Cookie::set_path_value(const std::string& part)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "set_path_value");
    std::vector<std::string> pieces;
    utils::StringHelper::split(pieces, part, KEY_VALUE_SEPARATOR);
    if (pieces.size() != 2 || pieces[0] != COOKIE_PATH_KEY) return;
    utils::StringHelper::trim(pieces[1]);
    m_path = pieces[1];
}

Cookie* Cookie::create(const std::string& text)
{
    utils::formatted_log_t(EVERYTHING, "create");
    return SessionCookie::create(text);
}

Cookie::CreateMethod* Cookie::createMethods()
{
    static CreateMethod table[COOKIE_TYPE_COUNT];
    return table;
}

void Cookie::registerCreateMethod(CookieType_ type, CreateMethod method)
{
    utils::formatted_log_t(EVERYTHING, "registerCreateMethod");
    if (type < 0 || type >= COOKIE_TYPE_COUNT) return;
    createMethods()[type] = std::move(method);
}

const std::string& Cookie::getCookieDefaultPath()
{
    utils::formatted_log_t(EVERYTHING, "getCookieDefaultPath");
    static const std::string defaultPath("/");
    return defaultPath;
}

}  // namespace http
