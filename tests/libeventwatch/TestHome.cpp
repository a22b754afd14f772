// Makes the run's home before main: its folders, and the working folder
// below it from which the settings find it.

#include "TestHome.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>

#include "../libsysbase/TempHome.h"

namespace testhome {

namespace {

testing_home::TempHome* made = nullptr;

testing_home::TempHome& home()
{
    if (made == nullptr) {
        made = new testing_home::TempHome();
        boost::filesystem::create_directories(made->path("logs"));
    }
    return *made;
}

// Removes the home once the tests are done, before the process's own
// objects go.
class HomeRemoval : public ::testing::Environment {
public:
    void TearDown() override
    {
        delete made;
        made = nullptr;
    }
};

// Before any test reads a setting.
const bool MADE = (home(), ::testing::AddGlobalTestEnvironment(new HomeRemoval), true);

}  // namespace

std::string path(const std::string& relative) { return home().path(relative); }

void write(const std::string& relative, const char* content)
{
    const std::string file = path(relative);
    if (content == nullptr) {
        boost::system::error_code ignored;
        boost::filesystem::remove(file, ignored);
        return;
    }
    boost::filesystem::create_directories(boost::filesystem::path(file).parent_path());
    std::ofstream(file) << content;
}

}  // namespace testhome
