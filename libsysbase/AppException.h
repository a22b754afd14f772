#pragma once
// The system's exception classes. Each records where it was thrown as a
// path below the source tree without extension and a line number.

#include <exception>
#include <string>

namespace utils {

// "libsysbase/KeyValueParser.cpp" -> "libsysbase/KeyValueParser". The build
// maps the source root away from __FILE__, so ZSRC is already relative.
std::string sourceName(const char* file);

#define ZSRC ::utils::sourceName(__FILE__)

class AppException : public std::exception {
public:
    AppException(std::string file, unsigned int line, std::string message);
    ~AppException() override;
    const char* what() const noexcept override;

protected:
    static std::string compose(const std::string& file, unsigned int line, const std::string& message);

private:
    std::string m_file;
    unsigned int m_line;
    std::string m_text;
};

class PluginException : public AppException {
public:
    PluginException(std::string file, unsigned int line, std::string message, unsigned int statusCode);
    ~PluginException() override;
    const char* what() const noexcept override;
    unsigned int getErrorStatusCode() const { return m_statusCode; }
    const char* getErrorStatusMessage() const { return m_statusMessage.c_str(); }

private:
    unsigned int m_statusCode;
    std::string m_file;
    unsigned int m_line;
    std::string m_statusMessage;
    mutable std::string m_text;
};

class InputException : public AppException {
public:
    InputException(std::string file, unsigned int line, std::string message);
    ~InputException() override;
    const char* what() const noexcept override;
    unsigned int getErrorStatusCode() const { return m_statusCode; }
    const char* getErrorStatusMessage() const { return m_statusMessage.c_str(); }

private:
    unsigned int m_statusCode = 2;
    std::string m_file;
    unsigned int m_line;
    mutable std::string m_text;
    std::string m_statusMessage;
};

}  // namespace utils
