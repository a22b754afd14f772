#pragma once
// The alert configuration of a test whose events are mailed to a loopback
// mail peer (tests/common/SmtpSink.h).

#include <string>

namespace e2e {

// Every severity's actions are a plain-SMTP mail to the peer on `port`
// and, `withSystemLog`, the system-log line before it. With a password the
// mail logs in as "alerts" with it.
inline std::string mailAlertConfiguration(int port, bool withSystemLog, const std::string& password = std::string())
{
    const std::string actions = withSystemLog ? R"(["systemlog", "email"])" : R"(["email"])";
    std::string rules;
    for (const char* severity : {"INFO", "WARNING", "CRITICAL", "FATAL"})
        rules += std::string(rules.empty() ? "" : ",") + R"({"severity": ")" + severity + R"(", "actions": )" +
                 actions + "}";
    const std::string systemLog =
        withSystemLog ? R"({"name": "systemlog", "isActive": true, "type": "SYSTEMLOG"},)" : "";
    return R"({"global": [)" + rules + R"(],
        "actions": [)" +
           systemLog + R"({"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true, "useSSL": false,
          "sender": "zaltra@example.test", "host": "127.0.0.1", "protocol": "SMTP", "port": )" +
           std::to_string(port) + R"(, "to": ["ops@example.test"],
          "authentication": )" +
           (password.empty() ? std::string(R"({"type": "NONE"})")
                             : R"({"type": "LOGIN"}, "username": "alerts", "password": ")" + password + "\"") +
           "}]}";
}

}  // namespace e2e
