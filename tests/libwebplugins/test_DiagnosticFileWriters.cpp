// The report-file writers of both controller-operation plugins: what each
// puts into the report folder, under which name and mode, and that a
// failed write leaves neither a file nor an offer.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReportHome.h"
#include "libwebplugins/kit/DiagnosticFileWriters.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace {

using plugins::BinaryReportFile;
using plugins::DiagnosticFileWriter;

// Offers left open would meet the next test's names.
class ReportWriters : public ReportHome {
protected:
    void TearDown() override
    {
        // The names are read from the report folder, so the offers are withdrawn before the base
        // class's own teardown.
        for (const std::string& name : reportFiles()) plugins::downloads::withdraw(name);
        ReportHome::TearDown();
    }
    // What one download of name serves; empty when nothing is offered.
    static std::string downloaded(const std::string& name)
    {
        std::string path;
        // The marker keeps a missing offer apart from an offered file of no bytes, which comes
        // back as an empty string.
        if (!plugins::downloads::take(name, path)) return "<not offered>";
        // Binary mode and the stream buffer iterators keep NUL bytes and white space, which the
        // image cases compare.
        std::ifstream in(path, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Once taken, the file is the test's to delete; the checks for an empty folder after a
        // download rest on this.
        std::remove(path.c_str());
        return content;
    }
    // Gives the permission bits alone, or 0 when there is no such file. The name must have the
    // letter case it has on disk.
    unsigned modeOf(const std::string& name) const
    {
        struct stat status;
        if (stat((m_home + "/report/" + name).c_str(), &status) != 0) return 0;
        return status.st_mode & 0777;
    }
};

TEST_F(ReportWriters, ListsAndImagesAreWrittenWholeUnderTheLowerCasedName)
{
    const DiagnosticFileWriter& older = DiagnosticFileWriter::older();
    const DiagnosticFileWriter& gen8 = DiagnosticFileWriter::gen8();
    // The length is given because the literal holds a NUL; without it the string would end after
    // "a".
    const std::string image("a\0b\xff", 4);
    struct Case {
        const char* what;
        const DiagnosticFileWriter* writer;
        std::vector<std::string> records;  // list writer when image is null
        const std::string* image;
        // Passed apart from the image's own size, so that a valid pointer can go with a length of
        // 0.
        std::size_t length;
        // Both the content and, by its length, the size the writer must report. The texts
        // "ab\0zz", "" and "c" give "ab", nothing and "c", so "abc" and a size of 3.
        std::string expected;
    } cases[] = {
        {"two texts, no separator", &older, {"ab", "cd"}, nullptr, 0, "abcd"},
        {"each text ends at its first NUL", &older, {std::string("ab\0zz", 5), "", "c"}, nullptr, 0, "abc"},
        {"only empty texts", &older, {"", ""}, nullptr, 0, ""},
        {"the newer list writer", &gen8, {"tty ", "log"}, nullptr, 0, "tty log"},
        {"an image passes unchanged", &older, {}, &image, 4, image},
        {"an image of length 0", &older, {}, &image, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects 99, so a writer that left the size alone would fail even where the file
        // is empty.
        unsigned int size = 99;
        const bool written = c.image == nullptr
                                 ? c.writer->writeServerDiag(c.records, "JSON_0x5_TTY.log", size)
                                 : c.writer->writeServerDiag(c.image->data(), c.length, "JSON_0x5_TTY.log", size);
        ASSERT_TRUE(written);
        EXPECT_EQ(c.expected.size(), size);
        EXPECT_EQ((std::set<std::string>{"json_0x5_tty.log"}), reportFiles()) << "no temporary is left";
        EXPECT_EQ(c.expected, downloaded("json_0x5_tty.log"));
        EXPECT_TRUE(reportFiles().empty());
    }
}

TEST_F(ReportWriters, DocumentsAndBinaryFilesFollowTheirGeneration)
{
    json::Object document;
    document["status"] = "ok";
    std::string text;
    // The same document serialized here gives the exact bytes and length expected in the file.
    json::Writer::Append(document, text);

    unsigned int size = 0;
    ASSERT_TRUE(DiagnosticFileWriter::older().writeServerDiag(document, "Ctrl_Report.LOG", size));
    EXPECT_EQ(text.size(), size);
    EXPECT_EQ(0640u, modeOf("ctrl_report.log"));
    EXPECT_EQ(text, downloaded("ctrl_report.log"));

    {
        // The block ends the object's life before the file is looked at: an offered file outlives
        // the object that wrote it.
        BinaryReportFile dump;
        ASSERT_TRUE(DiagnosticFileWriter::older().createBinaryFile("SnapDump_1.bin", dump));
        EXPECT_EQ("snapdump_1.bin", dump.name());
        dump.stream().write("\0\1\2", 3);
        ASSERT_TRUE(dump.offer(size));
        EXPECT_EQ(3u, size);
    }
    EXPECT_EQ(0640u, modeOf("snapdump_1.bin"));
    EXPECT_EQ(std::string("\0\1\2", 3), downloaded("snapdump_1.bin"));

    // The newer generation keeps the letter case of binary files and
    // documents, and leaves their mode alone.
    {
        BinaryReportFile dump;
        ASSERT_TRUE(DiagnosticFileWriter::gen8().createBinaryFile("RttDump_5.bin", dump));
        dump.stream() << "trace";
        ASSERT_TRUE(dump.offer(size));
    }
    EXPECT_EQ((std::set<std::string>{"RttDump_5.bin"}), reportFiles());
    // The file on disk is "RttDump_5.bin", yet the lower-case name finds it: offers are matched
    // without regard to letter case.
    EXPECT_EQ("trace", downloaded("rttdump_5.bin"));
    ASSERT_TRUE(DiagnosticFileWriter::gen8().writeServerDiag(document, "Gen8_Report.json", size));
    EXPECT_EQ((std::set<std::string>{"Gen8_Report.json"}), reportFiles());
}

TEST_F(ReportWriters, WhatCannotBeWrittenLeavesNoFileAndNoOffer)
{
    // Starts at a value other than 0, so the checks below show that a failed write resets it.
    unsigned int size = 7;
    // A name the download route could not reach is never a path.
    EXPECT_FALSE(DiagnosticFileWriter::older().writeServerDiag(std::vector<std::string>{"x"}, "../escape.log", size));
    EXPECT_EQ(0u, size);
    // A null image with a length of 5 is refused, not read.
    EXPECT_FALSE(DiagnosticFileWriter::older().writeServerDiag(nullptr, 5, "image.bin", size));

    // A binary file dropped before it is offered is removed.
    {
        BinaryReportFile dump;
        ASSERT_TRUE(DiagnosticFileWriter::older().createBinaryFile("half.bin", dump));
        dump.stream() << "half";
        EXPECT_EQ(1u, reportFiles().size());
    }
    EXPECT_TRUE(reportFiles().empty());
    EXPECT_EQ("<not offered>", downloaded("half.bin"));

    // Without a report folder nothing is written or offered.
    std::system(("rm -rf '" + m_home + "/report'").c_str());
    size = 7;
    EXPECT_FALSE(DiagnosticFileWriter::older().writeServerDiag(std::vector<std::string>{"x"}, "gone.log", size));
    EXPECT_EQ(0u, size);
    // After a failed create the object stays closed, and offering it answers false.
    BinaryReportFile dump;
    EXPECT_FALSE(DiagnosticFileWriter::older().createBinaryFile("gone.bin", dump));
    EXPECT_FALSE(dump.isOpen());
    EXPECT_FALSE(dump.offer(size));
    EXPECT_EQ("<not offered>", downloaded("gone.log"));
}

TEST_F(ReportWriters, AWithdrawnOfferTakesTheNewestRunsFile)
{
    unsigned int size = 0;
    const DiagnosticFileWriter& older = DiagnosticFileWriter::older();
    ASSERT_TRUE(older.writeServerDiag(std::vector<std::string>{"one"}, "packed.log", size));
    ASSERT_TRUE(older.writeServerDiag(std::vector<std::string>{"two"}, "packed.log", size));
    // Two runs under one name leave two offers. The first withdrawal takes the file of "two", the
    // second that of "one", and the third finds nothing and answers false.
    EXPECT_TRUE(plugins::downloads::withdraw("packed.log"));
    // The newest run's file went; the earlier run's stays for its offer.
    EXPECT_TRUE(namedFiles().empty());
    EXPECT_EQ(1u, keptAside()) << "one offer is still open";
    EXPECT_TRUE(plugins::downloads::withdraw("PACKED.log"));
    EXPECT_TRUE(reportFiles().empty());
    EXPECT_FALSE(plugins::downloads::withdraw("packed.log"));
}

}  // namespace
