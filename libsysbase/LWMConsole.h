#pragma once
// The administrator's text console of a light-weight monitor installation:
// shows and edits the e-mail actions of the alert configuration on the
// standard input and output. A password typed here goes into the encrypted
// SMTP-server file only; the configuration file keeps an empty one.

#include "libsysbase/Json.h"

#include <string>

namespace utils {
class SharedMutex;
}

namespace launcher {

class LWMConsole {
public:
    static LWMConsole* get_instance();

    // False when refused or when the configuration cannot be loaded.
    bool commandLineInterface();
    int getOption();
    int loadAlertConfiguration();
    int viewSettings();
    void editSettings();
    void encryptEmailConfig(const json::Object& action);
    std::string getEmailName(json::Object action);

    static constexpr unsigned int LIGHT_WEIGHT_MONITOR = 129;

    static utils::SharedMutex m_config_read_write_mutex;

private:
    LWMConsole() = default;

    // Takes this action's password out of the SMTP-server file, unless
    // another e-mail action still logs in with the same credentials.
    void removeStoredPassword(const json::Object& action, std::size_t actionIndex);
    void saveAlertConfiguration();

    json::Object m_alertConfig;
};

}  // namespace launcher
