#include "libsysbase/AppException.h"

#include <cstring>

namespace utils {

std::string sourceName(const char* file)
{
    std::string path = file ? file : "";
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    return path;
}

std::string AppException::compose(const std::string& file, unsigned int line, const std::string& message)
{
    return "File : " + file + " Line : " + std::to_string(line) + " Exception : " + message;
}

AppException::AppException(std::string file, unsigned int line, std::string message)
    : m_file(std::move(file)), m_line(line), m_text(compose(m_file, m_line, message))
{
}

AppException::~AppException() = default;

const char* AppException::what() const noexcept { return m_text.c_str(); }

PluginException::PluginException(std::string file, unsigned int line, std::string message, unsigned int statusCode)
    : AppException(file, line, message),
      m_statusCode(statusCode),
      m_file(std::move(file)),
      m_line(line),
      m_statusMessage(std::move(message))
{
}

PluginException::~PluginException() = default;

const char* PluginException::what() const noexcept
{
    m_text = compose(m_file, m_line, m_statusMessage);
    return m_text.c_str();
}

InputException::InputException(std::string file, unsigned int line, std::string message)
    : AppException(file, line, message), m_file(std::move(file)), m_line(line), m_statusMessage(std::move(message))
{
}

InputException::~InputException() = default;

const char* InputException::what() const noexcept
{
    m_text = compose(m_file, m_line, m_statusMessage);
    return m_text.c_str();
}

}  // namespace utils
