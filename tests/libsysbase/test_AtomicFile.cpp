#include "libsysbase/AtomicFile.h"

#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include <string>

#include <gtest/gtest.h>

#include "TempHome.h"

namespace {

using testing_home::modeOf;

std::size_t filesIn(const std::string& folder)
{
    std::size_t n = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(AtomicFile, ReplacesTheContentWithTheGivenModeAndLeavesNoTemporaryFile)
{
    testing_home::TempHome home;
    const std::string path = home.write("report/file.txt", "old");
    chmod(path.c_str(), 0640);
    EXPECT_EQ(0640u, utils::currentMode(path, 0644));

    ASSERT_TRUE(utils::writeFileAtomically(path, "new content", utils::currentMode(path, 0644)));
    EXPECT_EQ("new content", home.read("report/file.txt"));
    EXPECT_EQ(0640u, modeOf(path));
    EXPECT_EQ(1u, filesIn(home.path("report")));

    ASSERT_TRUE(utils::writeFileAtomically(path, "", 0600));
    EXPECT_EQ("", home.read("report/file.txt"));
    EXPECT_EQ(0600u, modeOf(path));
}

TEST(AtomicFile, AMissingFileTakesTheFallbackMode)
{
    testing_home::TempHome home;
    EXPECT_EQ(0644u, utils::currentMode(home.path("report/none"), 0644));
    ASSERT_TRUE(utils::writeFileAtomically(home.path("report/none"), "x", 0644));
    EXPECT_EQ("x", home.read("report/none"));
}

TEST(AtomicFile, WithATemporaryNameThePathStaysUntilTheCallerRenames)
{
    testing_home::TempHome home;
    const std::string path = home.write("report/store", "old");
    std::string temporary;
    ASSERT_TRUE(utils::writeFileAtomically(path, "new", 0600, &temporary));
    EXPECT_EQ("old", home.read("report/store"));
    ASSERT_EQ(0u, temporary.rfind(path + ".tmp-", 0)) << temporary;
    EXPECT_EQ(0600u, modeOf(temporary));
    ASSERT_EQ(0, std::rename(temporary.c_str(), path.c_str()));
    EXPECT_EQ("new", home.read("report/store"));
}

TEST(AtomicFile, AFolderThatCannotTakeTheNewFileFailsAndChangesNothing)
{
    testing_home::TempHome home;
    std::string temporary = "unchanged";
    EXPECT_FALSE(utils::writeFileAtomically(home.path("missing/file"), "x", 0644, &temporary));
    EXPECT_EQ("unchanged", temporary);
    EXPECT_FALSE(boost::filesystem::exists(home.path("missing")));

    // The target is a folder: the new file is written, the rename fails, and
    // the new file is removed again.
    const std::string folder = home.path("report/taken");
    boost::filesystem::create_directories(folder + "/inside");
    EXPECT_FALSE(utils::writeFileAtomically(folder, "x", 0644));
    EXPECT_TRUE(boost::filesystem::is_directory(folder));
    EXPECT_EQ(1u, filesIn(home.path("report")));
}

// Each unreadable file keeps its content under the first free name; what is
// no regular file stays where it is.
TEST(AtomicFile, AnUnreadableFileIsSetAsideUnderTheFirstFreeNameAndAFolderStays)
{
    testing_home::TempHome home;
    const std::string path = home.path("vital/stored.json");
    std::string aside;
    const struct {
        const char* content;
        const char* aside;
    } cases[] = {{"first", ".unreadable"}, {"second", ".unreadable.1"}, {"third", ".unreadable.2"}};
    for (const auto& c : cases) {
        home.write("vital/stored.json", c.content);
        ASSERT_TRUE(utils::setAsideUnreadable(path, aside)) << c.content;
        EXPECT_EQ(path + c.aside, aside);
        EXPECT_FALSE(boost::filesystem::exists(path));
    }
    for (const auto& c : cases) EXPECT_EQ(c.content, home.read(std::string("vital/stored.json") + c.aside));

    EXPECT_FALSE(utils::setAsideUnreadable(path, aside));
    EXPECT_TRUE(aside.empty());
    boost::filesystem::create_directories(path + "/inside");
    EXPECT_FALSE(utils::setAsideUnreadable(path, aside));
    EXPECT_TRUE(aside.empty());
    EXPECT_TRUE(boost::filesystem::is_directory(path + "/inside"));
}

}  // namespace
