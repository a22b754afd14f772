#pragma once
// A locale whose decimal mark is a comma, compiled once per test process
// into a folder of its own (LOCPATH names it), so that a test can format
// under it on a host that has only the C locales installed. The host's
// locale sources come from the Debian package "locales".

#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <string>

namespace comma_locale {

inline const char* name() { return "de_DE.UTF-8"; }

class Compiled {
public:
    Compiled()
    {
        namespace fs = boost::filesystem;
        m_folder = fs::temp_directory_path() / fs::unique_path("zaltra-locale-%%%%-%%%%");
        boost::system::error_code ignored;
        if (!fs::create_directories(m_folder, ignored)) return;
        // localedef -c may warn with a non-zero status and still write it.
        const std::string command =
            "localedef -c -i de_DE -f UTF-8 '" + (m_folder / name()).string() + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
        m_ready = fs::exists(m_folder / name() / "LC_NUMERIC", ignored);
        if (m_ready) setenv("LOCPATH", m_folder.string().c_str(), 1);
    }
    ~Compiled()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_folder, ignored);
    }
    bool ready() const { return m_ready; }

private:
    boost::filesystem::path m_folder;
    bool m_ready = false;
};

// True when the locale can be used; LOCPATH then points at it for the rest
// of the process.
inline bool available()
{
    static const Compiled compiled;
    return compiled.ready();
}

}  // namespace comma_locale
