#pragma once
// A home of the test's own for the tests of report files: the report folder
// is "../report/" from the working directory, as it is for the server.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

class ReportHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zaltra-downloads-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_home = tmpl;
        ASSERT_EQ(0, mkdir((m_home + "/bin").c_str(), 0700));
        ASSERT_EQ(0, mkdir((m_home + "/report").c_str(), 0700));
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        m_cwd = cwd;
        ASSERT_EQ(0, chdir((m_home + "/bin").c_str()));
    }
    void TearDown() override
    {
        if (!m_cwd.empty()) {
            EXPECT_EQ(0, chdir(m_cwd.c_str()));
        }
        std::system(("rm -rf '" + m_home + "'").c_str());
    }
    // The files kept aside for an earlier run's offer of a name, counted
    // apart from the folder's other files.
    std::size_t keptAside() const
    {
        std::size_t n = 0;
        for (const std::string& name : reportFiles()) n += name.rfind(".offered.", 0) == 0;
        return n;
    }
    // The report folder's files, without those kept aside.
    std::set<std::string> namedFiles() const
    {
        std::set<std::string> names;
        for (const std::string& name : reportFiles())
            if (name.rfind(".offered.", 0) != 0) names.insert(name);
        return names;
    }
    std::set<std::string> reportFiles() const
    {
        std::set<std::string> names;
        DIR* folder = opendir((m_home + "/report").c_str());
        if (folder == nullptr) return names;
        while (dirent* entry = readdir(folder))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
        closedir(folder);
        return names;
    }
    static std::string contentOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_home, m_cwd;
};
