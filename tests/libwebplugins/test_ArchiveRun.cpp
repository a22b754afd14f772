// The packing runs of the report archives: two runs at once that write
// their pieces under the same names each pack only their own, neither
// removes a piece the other still packs, and a run leaves nothing behind
// however it ends.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ReportHome.h"
#include "libwebplugins/kit/ArchiveRun.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace {

namespace d = plugins::downloads;
using d::ArchiveRun;

class ArchiveRuns : public ReportHome {
protected:
    void TearDown() override
    {
        for (const std::string& name : reportFiles()) d::withdraw(name);
        ReportHome::TearDown();
    }
    // The output of a shell command, stdout only.
    static std::string shell(const std::string& command)
    {
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
        return out;
    }
    // One download of run's archive, kept as a file of the test.
    std::string fetched(const std::string& name, const std::string& run)
    {
        std::string path;
        if (!d::take(name, run, path)) return std::string();
        const std::string kept = m_home + "/fetched." + run + ".zip";
        std::rename(path.c_str(), kept.c_str());
        return kept;
    }
    static std::string members(const std::string& archive) { return shell("unzip -Z1 '" + archive + "' 2>/dev/null"); }
    static std::string member(const std::string& archive, const std::string& entry)
    {
        return shell("unzip -p '" + archive + "' '" + entry + "' 2>/dev/null");
    }
    std::string source(const std::string& name, const std::string& content)
    {
        const std::string path = m_home + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // The packing folders in the report folder.
    std::size_t runFolders() const
    {
        std::size_t n = 0;
        for (const std::string& name : reportFiles()) n += name.rfind(".packing.", 0) == 0;
        return n;
    }
};

// The order two clients' reports can take: both write their pieces under
// the same names before either packs, and the first ends (and tidies up)
// before the second packs.
TEST_F(ArchiveRuns, OverlappingRunsEachPackTheirOwnPiecesUnderTheirNames)
{
    std::string pieceA, pieceB, archiveA, archiveB;
    std::unique_ptr<ArchiveRun> b;
    {
        ArchiveRun a;
        ASSERT_TRUE(a.ready());
        ASSERT_TRUE(d::writeOffered("json_0x5_tty.log", "tty of A", &pieceA));
        ASSERT_TRUE(a.takeOffer("json_0x5_tty.log", pieceA));
        b.reset(new ArchiveRun);
        ASSERT_TRUE(d::writeOffered("json_0x5_tty.log", "tty of B", &pieceB));
        ASSERT_TRUE(b->takeOffer("json_0x5_tty.log", pieceB));
        ASSERT_TRUE(a.add(source("a.log", "server log at A"), "0x5_logs/server.log"));
        ASSERT_TRUE(b->add(source("b.log", "server log at B"), "0x5_logs/server.log"));
        a.putLast("json_0x5_tty.log");
        ASSERT_TRUE(a.pack("0x5_reports.zip", &archiveA));
    }
    ASSERT_TRUE(b->pack("0x5_reports.zip", &archiveB));
    b.reset();

    EXPECT_EQ(0u, runFolders()) << "each run's folder goes with it";
    EXPECT_FALSE(d::withdraw("json_0x5_tty.log")) << "the pieces are no downloads of their own";
    const std::string zipA = fetched("0x5_reports.zip", archiveA), zipB = fetched("0x5_reports.zip", archiveB);
    ASSERT_FALSE(zipA.empty());
    ASSERT_FALSE(zipB.empty());
    EXPECT_EQ("0x5_logs/server.log\njson_0x5_tty.log\n", members(zipA));
    EXPECT_EQ("json_0x5_tty.log\n0x5_logs/server.log\n", members(zipB));
    EXPECT_EQ("tty of A", member(zipA, "json_0x5_tty.log"));
    EXPECT_EQ("server log at A", member(zipA, "0x5_logs/server.log"));
    EXPECT_EQ("tty of B", member(zipB, "json_0x5_tty.log"));
    EXPECT_EQ("server log at B", member(zipB, "0x5_logs/server.log"));
}

// Runs on threads of their own at the same time, as the server's request
// threads are.
TEST_F(ArchiveRuns, RunsOnConcurrentThreadsNeverMixTheirPieces)
{
    const int RUNS = 8;
    std::vector<std::string> archives(RUNS);
    std::vector<bool> packed(RUNS, false);
    std::vector<std::thread> threads;
    for (int i = 0; i < RUNS; ++i)
        threads.emplace_back([&, i] {
            ArchiveRun run;
            std::string piece;
            const std::string content = "dump of run " + std::to_string(i);
            packed[i] = d::writeOffered("snapdump_0x5_id1.zip", content, &piece) &&
                        run.takeOffer("snapdump_0x5_id1.zip", piece) &&
                        d::writeOffered("snapdump_0x5_id2.zip", content + " again", &piece) &&
                        run.takeOffer("snapdump_0x5_id2.zip", piece) && run.pack("0x5_reports.zip", &archives[i]);
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < RUNS; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(packed[i]);
        const std::string zip = fetched("0x5_reports.zip", archives[i]);
        EXPECT_EQ("dump of run " + std::to_string(i), member(zip, "snapdump_0x5_id1.zip"));
        EXPECT_EQ("dump of run " + std::to_string(i) + " again", member(zip, "snapdump_0x5_id2.zip"));
    }
    EXPECT_EQ(0u, runFolders());
}

TEST_F(ArchiveRuns, ARunThatEndsEarlyLeavesNeitherPiecesNorOffers)
{
    std::string piece;
    ASSERT_TRUE(d::writeOffered("json_0x5_pl.log", "pl", &piece));
    try {
        ArchiveRun run;
        ASSERT_TRUE(run.takeOffer("json_0x5_pl.log", piece));
        ASSERT_TRUE(run.add(source("c.log", "log"), "logs/zaltra/c.log"));
        ASSERT_EQ(1u, runFolders());
        throw std::runtime_error("the controller stopped answering");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(reportFiles().empty());
    EXPECT_FALSE(d::withdraw("json_0x5_pl.log", piece));

    // Refused: member names that would leave the run's folder.
    ArchiveRun run;
    for (const char* name : {"", "/etc/passwd", "../outside.log", "logs/../../x", "logs//x", "logs/"})
        EXPECT_FALSE(run.add(source("d.log", "log"), name)) << name;
    EXPECT_FALSE(run.add(m_home + "/missing.log", "missing.log"));
    EXPECT_TRUE(run.members().empty());
}

// A server that stopped in the middle of a packing leaves its folder;
// the next start removes it, and nothing else.
TEST_F(ArchiveRuns, FoldersLeftByAStoppedServerGoAtTheNextStart)
{
    ASSERT_EQ(0, mkdir((m_home + "/report/.packing.AbC123").c_str(), 0700));
    ASSERT_EQ(0, mkdir((m_home + "/report/.packing.AbC123/pieces").c_str(), 0700));
    std::ofstream(m_home + "/report/.packing.AbC123/pieces/x.log") << "x";
    ASSERT_EQ(0, mkdir((m_home + "/report/GEN8").c_str(), 0700));
    std::ofstream(m_home + "/report/json_0x5_tty.log") << "not offered";
    d::removeUnoffered();
    EXPECT_EQ((std::set<std::string>{"GEN8"}), reportFiles());
}

}  // namespace
