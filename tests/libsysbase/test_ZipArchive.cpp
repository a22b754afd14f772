// Zip archives of report files, checked with the standard unzip tool.

#include "libsysbase/Compression.h"

#include <gtest/gtest.h>

#include "Shell.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

namespace fs = boost::filesystem;

// Everything the command writes, stderr too.
std::string run(const std::string& command, int& status) { return testing_shell::shell(command + " 2>&1", status); }

// Gives each test a temporary folder of its own with a report folder inside, plus helpers to
// create files, set their times and list an archive through unzip. The archives are written into
// that same report folder.
class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each percent sign is replaced by a random hexadecimal digit, so runs at the same time do
        // not share a folder.
        m_root = fs::temp_directory_path() / fs::unique_path("zaltra-zip-%%%%-%%%%");
        fs::create_directories(m_root / "report");
    }
    void TearDown() override
    {
        // With an error code remove_all does not throw, so a failed clean-up does not turn into a
        // test failure.
        boost::system::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    std::string file(const std::string& relative, const std::string& content)
    {
        const fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the path is returned.
        std::ofstream(path.string(), std::ios::binary) << content;
        return path.string();
    }

    // The local time given, as the file's modification time.
    void touch(const std::string& path, int year, int month, int day, int hour, int minute, int second)
    {
        std::tm local{};
        // The structure counts years from 1900 and months from 0, so January 2023 is stored as 123
        // and 0.
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // A negative value lets mktime find out whether daylight saving time applies on that date;
        // a fixed 0 would shift summer times by an hour.
        local.tm_isdst = -1;
        utimbuf times{};
        times.actime = times.modtime = mktime(&local);
        utime(path.c_str(), &times);
    }

    // Has no extension: the archive appears under this name with .zip added.
    std::string archiveBase() { return (m_root / "report" / "bundle").string(); }

    // The entry names in archive order, as unzip reads them.
    std::vector<std::string> entries(const std::string& zip)
    {
        int status = 0;
        const std::string out = run("unzip -Z1 " + zip, status);
        std::vector<std::string> names;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t end = out.find('\n', start);
            const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // The command's stderr is mixed into the output, so unzip's own messages are dropped
            // here. Without this an empty archive would seem to hold an entry called "Empty
            // zipfile."
            if (!line.empty() && line.compare(0, 8, "warning ") != 0 && line != "Empty zipfile.") names.push_back(line);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return names;
    }

    fs::path m_root;
};

TEST_F(ZipArchiveTest, ReportFilesArePackedUnderNamesRelativeToTheReportFolder)
{
    // The first path loses everything up to its report folder, the second has no such folder and
    // keeps its full path, and the third is cut at the first of two markers.
    std::vector<std::string> paths = {
        file("report/ctrl0/log.txt", "controller log\n"),
        file("outside/plain.txt", "no marker"),
        file("report/a/report/b.txt", "marker twice"),
    };
    std::string base = archiveBase();
    utils::Compression zip(base);
    // The other tests go straight to inserting or writing, so this call is not a precondition for
    // either.
    zip.openZipFile();
    for (std::string& p : paths) zip.insertFileToZip(p);
    ASSERT_EQ(0, zip.writeToZipFile());

    const std::string archive = base + ".zip";
    int status = 0;
    const std::string test = run("unzip -t " + archive, status);
    EXPECT_EQ(0, status) << test;
    EXPECT_NE(std::string::npos, test.find("No errors detected")) << test;

    const std::vector<std::string> expected = {"ctrl0/log.txt", paths[1], "a/report/b.txt"};
    EXPECT_EQ(expected, entries(archive));

    const std::string listing = run("unzip -v " + archive, status);
    // Defl:N is how unzip marks a deflated entry, so the data was compressed and not merely
    // stored.
    EXPECT_NE(std::string::npos, listing.find("Defl:N")) << listing;
    EXPECT_EQ("controller log\n", run("unzip -p " + archive + " ctrl0/log.txt", status));
}

TEST_F(ZipArchiveTest, EntryNamesFollowTheFirstReportMarker)
{
    struct Case {
        const char* path;
        const char* name;
    };
    // The marker is the folder name with a slash on both sides. The last case has no slash in
    // front, so its name stays whole.
    const Case cases[] = {
        {"../report/ctrl0/log.txt", "ctrl0/log.txt"},
        {"/var/tmp/log.txt", "/var/tmp/log.txt"},
        {"/x/report/y/report/z.txt", "y/report/z.txt"},
        {"report/no-leading-slash.txt", "report/no-leading-slash.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.name, utils::Compression::entryName(c.path)) << c.path;
}

TEST_F(ZipArchiveTest, EntriesCarryTheFilesLocalModificationTimeInTwoSecondSteps)
{
    std::string path = file("report/month-end.txt", "x");
    // Zip times count seconds in steps of two: 59 / 2 gives 29, which reads back as 58. The date
    // is the last day of a month in local time, so a wrong month base or a conversion to UTC would
    // be visible.
    touch(path, 2023, 1, 31, 23, 59, 59);
    std::string other = file("report/morning.txt", "y");
    // An even second comes back unchanged, and 29 February checks a leap day.
    touch(other, 2024, 2, 29, 7, 5, 4);

    std::string base = archiveBase();
    utils::Compression zip(base);
    zip.insertFileToZip(path);
    zip.insertFileToZip(other);
    ASSERT_EQ(0, zip.writeToZipFile());

    // "unzip -Z -T" lists each entry with its time as yyyymmdd.hhmmss.
    int status = 0;
    const std::string listing = run("unzip -Z -T " + base + ".zip", status);
    EXPECT_NE(std::string::npos, listing.find("20230131.235958 month-end.txt")) << listing;
    EXPECT_NE(std::string::npos, listing.find("20240229.070504 morning.txt")) << listing;
}

TEST_F(ZipArchiveTest, MissingFilesFailTheResultWhileEmptyAndOversizedFilesAreLeftOut)
{
    std::string empty = file("report/empty.log", "");
    std::string largest = (m_root / "report" / "largest.bin").string();
    std::string oversized = (m_root / "report" / "oversized.bin").string();
    // The comma expression first creates the empty file and then yields its path; truncate extends
    // it to the wanted length without writing the content. Exactly MAX_FILE_SIZE is still packed,
    // one byte more is not.
    ASSERT_EQ(0, truncate((file("report/largest.bin", ""), largest).c_str(), utils::Compression::MAX_FILE_SIZE));
    ASSERT_EQ(0,
              truncate((file("report/oversized.bin", ""), oversized).c_str(), utils::Compression::MAX_FILE_SIZE + 1));
    std::string missing = (m_root / "report" / "missing.log").string();

    {
        std::string base = archiveBase();
        utils::Compression zip(base);
        for (std::string* p : {&empty, &largest, &oversized, &missing}) zip.insertFileToZip(*p);
        // The missing file alone makes the result 2; the second block shows that the empty and the
        // oversized file leave it at 0.
        EXPECT_EQ(2, zip.writeToZipFile());
        EXPECT_EQ(std::vector<std::string>{"largest.bin"}, entries(base + ".zip"));
        int status = 0;
        // The archive must be complete and readable even though the result reports a missing file.
        run("unzip -tq " + base + ".zip", status);
        EXPECT_EQ(0, status);
    }
    {
        std::string base = archiveBase() + "-complete";
        utils::Compression zip(base);
        for (std::string* p : {&empty, &largest, &oversized}) zip.insertFileToZip(*p);
        EXPECT_EQ(0, zip.writeToZipFile());
        EXPECT_EQ(std::vector<std::string>{"largest.bin"}, entries(base + ".zip"));
    }
}

TEST_F(ZipArchiveTest, AnEmptyListGivesAnEmptyArchiveAndARepeatedPathTwoEntries)
{
    {
        std::string base = archiveBase();
        utils::Compression zip(base);
        EXPECT_EQ(0, zip.writeToZipFile());
        ASSERT_TRUE(fs::exists(base + ".zip"));
        // Relies on entries() dropping the message unzip prints for an archive without entries.
        EXPECT_TRUE(entries(base + ".zip").empty());
        int status = 0;
        const std::string listing = run("unzip -l " + base + ".zip", status);
        EXPECT_NE(std::string::npos, listing.find("zipfile is empty")) << listing;
    }
    {
        std::string path = file("report/twice.txt", "again");
        std::string base = archiveBase() + "-twice";
        utils::Compression zip(base);
        // The same path is added twice and must not be merged, so the archive lists one name two
        // times.
        zip.insertFileToZip(path);
        zip.insertFileToZip(path);
        EXPECT_EQ(0, zip.writeToZipFile());
        EXPECT_EQ((std::vector<std::string>{"twice.txt", "twice.txt"}), entries(base + ".zip"));
    }
}

TEST_F(ZipArchiveTest, AnArchiveThatCannotBeCreatedFailsAtOnceAndAnExistingOneIsReplaced)
{
    {
        std::string base = (m_root / "no-such-folder" / "bundle").string();
        std::string path = file("report/a.txt", "a");
        utils::Compression zip(base);
        zip.insertFileToZip(path);
        // A result of 1 means the archive itself could not be created, here because its folder
        // does not exist, as opposed to 2 for a missing input file.
        EXPECT_EQ(1, zip.writeToZipFile());
    }
    {
        std::string base = archiveBase();
        // Lies exactly where the archive will go, base plus .zip. Its content is no archive, so
        // the new one has to replace it and not add to it.
        file("report/bundle.zip", "not an archive at all");
        std::string path = file("report/b.txt", "b");
        utils::Compression zip(base);
        zip.insertFileToZip(path);
        EXPECT_EQ(0, zip.writeToZipFile());
        EXPECT_EQ(std::vector<std::string>{"b.txt"}, entries(base + ".zip"));
    }
}

}  // namespace
