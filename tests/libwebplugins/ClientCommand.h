#pragma once
// A client's request as the login and batch tests need it: FakeCommand
// with a query, the request URI as received, the answer's headers and the
// Set-Cookie texts the answer would carry.

#include <map>
#include <string>
#include <vector>

#include "FakeCommand.h"
#include "libfcgicmd/Cookie.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/PluginManager.h"

class ClientCommand : public FakeCommand {
public:
    ClientCommand(http::RestApi::RestVerb_ verb, const std::string& path, const std::string& sessionId = std::string(),
                  const std::string& query = "")
        : FakeCommand(verb, path, sessionId), m_query(query), m_requestUri(path)
    {
        if (!query.empty()) m_requestUri += "?" + query;
        std::size_t from = 0;
        while (from < query.size()) {
            std::size_t end = query.find('&', from);
            if (end == std::string::npos) end = query.size();
            const std::string pair = query.substr(from, end - from);
            const std::size_t equals = pair.find('=');
            if (equals == std::string::npos)
                m_values[pair] = std::string();
            else
                m_values[pair.substr(0, equals)] = pair.substr(equals + 1);
            from = end + 1;
        }
    }
    ClientCommand(http::RestApi::RestVerb_ verb, const std::string& path, const std::string& sessionId,
                  const json::Object& body)
        : ClientCommand(verb, path, sessionId)
    {
        setRequestBody(body);
    }

    const std::string& getRequestURI() const override { return m_requestUri; }
    const std::string& getQuery() const override { return m_query; }
    const std::string& getQueryValue(const std::string& name) const override
    {
        auto found = m_values.find(name);
        return found == m_values.end() ? m_none : found->second;
    }
    std::string& getQueryValue(const std::string& name, std::string& value) const override
    {
        value = getQueryValue(name);
        return value;
    }
    void addResponseCookie(http::Cookie* cookie) override
    {
        if (cookie != nullptr) m_setCookies.push_back(std::string(*cookie));
        delete cookie;
    }
    void setResponseHeader(const std::string& name, const std::string& value) override { m_headers[name] = value; }
    const std::string& getResponseHeader(const std::string& name) const override
    {
        auto found = m_headers.find(name);
        return found == m_headers.end() ? m_none : found->second;
    }

    // The dispatcher's verdict; the handler's status is getResponseStatus().
    int run() { return launcher::PluginManager::get_instance()->execute(this); }

    std::string answerText() { return json::Writer::ToString(getResponseBody()); }

    const std::vector<std::string>& setCookies() const { return m_setCookies; }
    bool hasHeader(const std::string& name) const { return m_headers.count(name) != 0; }

private:
    std::string m_query;
    std::string m_requestUri;
    std::string m_none;
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::string> m_headers;
    std::vector<std::string> m_setCookies;
};

// Parses a JSON text into an object, for expected bodies written as text.
inline json::Object jsonObject(const std::string& text)
{
    json::Object object;
    json::Reader::Read(object, text);
    return object;
}
