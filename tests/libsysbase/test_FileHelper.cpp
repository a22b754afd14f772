/*
 * Runs the file helpers and folder searches on real files below a temporary home and checks the
 * outcome through Boost.Filesystem or the home's own reader. FileHelperTest supplies that home,
 * and GoogleTest builds the fixture anew for each test, so no test sees another's files.
 * SearchTest adds one folder of look-alike entries that the search tests share as input. Much of
 * what is checked is the line between quiet and loud failure: several helpers accept a missing
 * path without complaint, while others throw filesystem_error.
 */
#include "libsysbase/FileHelper.h"

#include "libsysbase/Json.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <ctime>
#include <fstream>
#include <set>
#include <sys/stat.h>

using utils::FileHelper;
namespace fs = boost::filesystem;

namespace {

using testing_home::modeOf;

class FileHelperTest : public ::testing::Test {
protected:
    testing_home::TempHome home;
};

TEST_F(FileHelperTest, FileSizeIsZeroForMissingOrEmptyFiles)
{
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        int size;
    } cases[] = {{"missing", nullptr, 0}, {"empty", "", 0}, {"three", "abc", 3}};
    // The path is built even when no file is written, so "missing" asks for the size of a file
    // that does not exist and must get 0, the same answer as for an empty one.
    for (const Case& c : cases) {
        std::string path = home.path(std::string("data/") + c.name);
        if (c.content != nullptr) home.write(std::string("data/") + c.name, c.content);
        EXPECT_EQ(FileHelper::getFileSize(path), c.size) << c.name;
    }
}

TEST_F(FileHelperTest, IsFileEmptyLooksAtTheNextRead)
{
    home.write("data/empty", "");
    home.write("data/full", "x");
    std::ifstream empty(home.path("data/empty"));
    std::ifstream full(home.path("data/full"));
    EXPECT_TRUE(FileHelper::isFileEmpty(empty));
    EXPECT_FALSE(FileHelper::isFileEmpty(full));
    // Taking the only character leaves the stream at its end, and the same file then counts as
    // empty: the answer depends on the read position, not on the file's size.
    full.get();
    EXPECT_TRUE(FileHelper::isFileEmpty(full));
}

TEST_F(FileHelperTest, RemoveFileTakesFilesAndEmptyFoldersAndIgnoresMissingOnes)
{
    std::string file = home.write("data/f", "x");
    std::string folder = home.path("data/emptydir");
    fs::create_directories(folder);
    std::string missing = home.path("data/none");

    FileHelper::removeFile(file);
    FileHelper::removeFile(folder);
    EXPECT_NO_THROW(FileHelper::removeFile(missing));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder));

    // A folder that still holds something is not removed: the call throws and the inner file
    // stays. Emptying a folder is the work of removeFilesInPath.
    home.write("data/full/inner", "x");
    std::string full = home.path("data/full");
    EXPECT_THROW(FileHelper::removeFile(full), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(home.path("data/full/inner")));
}

TEST_F(FileHelperTest, RemoveFilesInPathEmptiesTheFolderAndKeepsIt)
{
    home.write("data/up/a.bin", "a");
    // A file two folders down makes sure that whole subtrees go, not just the files at the top.
    home.write("data/up/sub/deep/b.bin", "b");
    std::string folder = home.path("data/up");
    FileHelper::removeFilesInPath(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    std::string missing = home.path("data/none");
    EXPECT_NO_THROW(FileHelper::removeFilesInPath(missing));
    // The missing folder must not come into being as a side effect.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(FileHelperTest, CopyFileReplacesTheDestinationAndFailsForAMissingSource)
{
    std::string source = home.write("bin/key.store", "new");
    // The old content is longer than the new, 11 bytes against 3, so a copy that failed to cut the
    // file off would leave a tail behind.
    std::string destination = home.write("vital/key.store", "old content");
    FileHelper::copyFile(source, destination);
    EXPECT_EQ(home.read("vital/key.store"), "new");

    std::string missing = home.path("bin/none");
    std::string target = home.path("vital/none");
    EXPECT_THROW(FileHelper::copyFile(missing, target), fs::filesystem_error);
    // A failed copy must not leave an empty destination that could pass for a copied file.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(FileHelperTest, CreateDirectoryMakesParentsAndReportsWhetherItCreated)
{
    const std::string path = home.path("server/upload_files/3");
    // The result tells whether a folder was created, not whether it exists: the second call with
    // the same path gives false although the folder is there.
    EXPECT_TRUE(FileHelper::createDirectory(path));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(modeOf(path), 0755u);
    EXPECT_FALSE(FileHelper::createDirectory(path));

    // A file in the way cannot become a folder.
    home.write("data/blocker", "x");
    EXPECT_THROW(FileHelper::createDirectory(home.path("data/blocker/sub")), fs::filesystem_error);
}

TEST_F(FileHelperTest, ZaltraFilePermissionIsOwnerWriteGroupRead)
{
    const std::string file = home.write("vital/value.store", "v");
    ::chmod(file.c_str(), 0666);
    // The file starts at 0666, so the 0640 below can only come from the helper: read and write for
    // the owner, read for the group, nothing for others.
    EXPECT_EQ(FileHelper::applyZaltraFilePermission(file), 0);
    EXPECT_EQ(modeOf(file), 0640u);

    const std::string missing = home.path("vital/none");
    // A missing file also gives 0 and is not created, so 0 doesn't prove that the file exists.
    EXPECT_EQ(FileHelper::applyZaltraFilePermission(missing), 0);
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(FileHelperTest, LastModifiedTimeIsInSecondsSince1970)
{
    std::string file = home.write("data/t", "x");
    // A fixed time is set first, so the result can be compared exactly instead of against the
    // clock.
    fs::last_write_time(file, 1600000000);
    std::int64_t time = 0;
    FileHelper::getLastModifiedTime(file, time);
    EXPECT_EQ(time, 1600000000);

    std::string missing = home.path("data/none");
    EXPECT_THROW(FileHelper::getLastModifiedTime(missing, time), fs::filesystem_error);
}

TEST_F(FileHelperTest, ConvertFsPathGivesTheCanonicalForm)
{
    home.write("data/conf/x.ini", "");
    // The expected path is made canonical as well, because the temporary home may itself lie
    // behind a symbolic link.
    const std::string expected = fs::canonical(home.path("data/conf/x.ini")).string();

    // Without a base the path is resolved from the working directory, which therefore has to be a
    // folder directly below the home for "../data" to be found.
    std::string fromWorkingDirectory = "../data/./conf/../conf/x.ini";
    FileHelper::convertFsPath(fromWorkingDirectory);
    EXPECT_EQ(fromWorkingDirectory, expected);

    std::string fromBase = "conf/x.ini";
    FileHelper::convertFsPath(fromBase, home.path("data"));
    EXPECT_EQ(fromBase, expected);

    fs::create_symlink(home.path("data/conf"), home.path("data/link"));
    std::string throughLink = home.path("data/link/x.ini");
    FileHelper::convertFsPath(throughLink);
    EXPECT_EQ(throughLink, expected);

    std::string missing = "../data/none";
    // Canonical form needs an existing target, so a missing one throws instead of being tidied as
    // text.
    EXPECT_THROW(FileHelper::convertFsPath(missing), fs::filesystem_error);
}

TEST_F(FileHelperTest, JsonReportGoesBelowTheHomeWithItsSize)
{
    json::Object report;
    report["server"] = json::String("host-1");
    report["count"] = json::Number(3);

    // Starting from -1 shows that the helper sets the size itself.
    int size = -1;
    FileHelper::writeJSONFile(report, "Json_ServerReport.log", "../elsewhere/", "/report/", size);

    // The report is found under the home joined with "/report/"; the "../elsewhere/" argument does
    // not decide where it lands.
    const std::string written = home.read("report/Json_ServerReport.log");
    EXPECT_EQ(written, json::Writer::ToString(json::UnknownElement(report)));
    EXPECT_EQ(size, static_cast<int>(written.size()));
    EXPECT_GT(size, 0);

    // A second report replaces the first.
    json::Object small;
    FileHelper::writeJSONFile(small, "Json_ServerReport.log", "../elsewhere/", "/report/", size);
    EXPECT_EQ(home.read("report/Json_ServerReport.log"), "{}");
    // An empty object is written as "{}", so the size must fall to 2 and nothing of the longer
    // first report may remain.
    EXPECT_EQ(size, 2);
}

TEST_F(FileHelperTest, JsonReportIntoAMissingFolderReportsSizeZero)
{
    json::Object report;
    report["a"] = json::Number(1);
    int size = -1;
    // Unlike the copy and time helpers, this one doesn't throw when it can't write; the caller
    // learns of the failure only from a size of 0.
    EXPECT_NO_THROW(FileHelper::writeJSONFile(report, "r.json", "../x/", "/no/such/folder/", size));
    EXPECT_EQ(size, 0);
}

// Sets out entries that are easy to confuse: names differing in case, a double extension, a bare
// ".json", a folder named like a file, a link to a folder and a link to nothing.
class SearchTest : public FileHelperTest {
protected:
    void SetUp() override
    {
        home.write("data/s/a.json", "");
        home.write("data/s/a.JSON", "");
        home.write("data/s/b.json.bak", "");
        home.write("data/s/noext", "");
        home.write("data/s/.json", "");
        fs::create_directories(home.path("data/s/c.json"));
        fs::create_directories(home.path("data/s/sub"));
        fs::create_symlink(home.path("data/s/sub"), home.path("data/s/linkdir"));
        fs::create_symlink(home.path("data/s/none"), home.path("data/s/dangling.json"));
        folder = home.path("data/s");
    }
    std::string folder;
};

TEST_F(SearchTest, FileSearchNamesEveryEntryThatIsNotAFolder)
{
    std::set<std::string> names{"kept"};
    utils::FileSearch().getFileNames(folder, names);
    // The link to nothing counts as a file since it leads to no folder, while linkdir and c.json
    // are left out. "kept" shows that results are added to the set, not put in its place.
    EXPECT_EQ(names,
              (std::set<std::string>{"kept", ".json", "a.JSON", "a.json", "b.json.bak", "dangling.json", "noext"}));
}

TEST_F(SearchTest, DirectorySearchGivesFullPathsFollowingLinks)
{
    std::set<std::string> names;
    utils::DirectorySearch().getDirNames(folder, names);
    // A link to a folder is listed under its own path, not its target's. The slashed call below
    // must give the same paths, without a doubled separator.
    EXPECT_EQ(names, (std::set<std::string>{folder + "/c.json", folder + "/linkdir", folder + "/sub"}));

    std::set<std::string> withSlash;
    std::string slashed = folder + "/";
    utils::DirectorySearch().getDirNames(slashed, withSlash);
    EXPECT_EQ(withSlash, names);
}

TEST_F(SearchTest, ExtensionSearchComparesTheLastExtensionExactly)
{
    std::set<std::string> names;
    utils::getFileNames(folder, names, ".json");
    // a.JSON fails on case, b.json.bak has the extension .bak, and c.json is a folder. An empty
    // extension, as below, selects only names that have none.
    EXPECT_EQ(names, (std::set<std::string>{".json", "a.json", "dangling.json"}));

    std::set<std::string> none;
    utils::getFileNames(folder, none, "");
    EXPECT_EQ(none, (std::set<std::string>{"noext"}));
}

// A folder that isn't there counts as one without entries, in contrast to the next test, where a
// file in its place is an error.
TEST_F(SearchTest, SearchesOfAMissingFolderLeaveTheSetAlone)
{
    std::string missing = home.path("data/none");
    std::set<std::string> names{"kept"};
    utils::FileSearch().getFileNames(missing, names);
    utils::DirectorySearch().getDirNames(missing, names);
    utils::getFileNames(missing, names, ".json");
    EXPECT_EQ(names, (std::set<std::string>{"kept"}));
}

TEST_F(SearchTest, SearchesOfAFileFailWithAFileSystemError)
{
    std::string file = home.path("data/s/a.json");
    std::set<std::string> names;
    EXPECT_THROW(utils::FileSearch().getFileNames(file, names), fs::filesystem_error);
    EXPECT_THROW(utils::DirectorySearch().getDirNames(file, names), fs::filesystem_error);
    EXPECT_THROW(utils::getFileNames(file, names, ".json"), fs::filesystem_error);
}

}  // namespace
