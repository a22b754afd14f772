#pragma once
// A throw-away installation home for tests. The server's home is the
// parent of its working directory, so the fixture creates
// <temp>/{bin,vital,data/conf,...} and runs the test from <temp>/bin;
// paths derived from the home then read "../...".

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace testing_home {

class TempHome {
public:
    TempHome()
    {
        namespace fs = boost::filesystem;
        m_previous = fs::current_path();
        m_root = fs::temp_directory_path() / fs::unique_path("zaltra-home-%%%%-%%%%-%%%%");
        for (const char* folder :
             {"bin", "vital", "data/conf/monitor", "data/conf/languages/en-US", "report", "lib64"}) {
            fs::create_directories(m_root / folder);
        }
        fs::current_path(m_root / "bin");
    }

    ~TempHome()
    {
        namespace fs = boost::filesystem;
        boost::system::error_code ignored;
        fs::current_path(m_previous, ignored);
        fs::remove_all(m_root, ignored);
    }

    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // Absolute path of a file or folder below the home.
    std::string path(const std::string& relative) const { return (m_root / relative).string(); }

    // Writes a file below the home, creating its folder; returns its path.
    std::string write(const std::string& relative, const std::string& content) const
    {
        const boost::filesystem::path file = m_root / relative;
        boost::filesystem::create_directories(file.parent_path());
        std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
        out << content;
        return file.string();
    }

    std::string read(const std::string& relative) const
    {
        std::ifstream in((m_root / relative).string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    boost::filesystem::path m_previous;
    boost::filesystem::path m_root;
};

// The permission bits of a file; all bits set when it does not exist.
inline unsigned int modeOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0xFFFFFFFF;
    return status.st_mode & 07777;
}

}  // namespace testing_home
