// The main program's command line and run modes, run as a user would.

#include "Rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool portOpen(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool open = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return open;
}

bool waitForPort(int port, bool open, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (portOpen(port) != open) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

e2e::RigOptions homeOnly()
{
    e2e::RigOptions options;
    options.startServer = false;
    return options;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string PROMPT = "Press 'x' followed by <Enter> to terminate the program...";

TEST(MainCommandLine, OptionsAndTheirModes)
{
    const struct {
        std::vector<std::string> args;
        bool invalid;
        bool serves;  // the foreground mode, left with 'x'
    } cases[] = {
        {{}, false, true},
        {{"-install"}, false, true},
        {{"-install", "auto"}, false, true},
        {{"-debug"}, false, true},
        {{"-d"}, false, true},
        {{"-remove"}, false, false},
        {{"-install", "auto", "-remove"}, false, false},  // "auto" is taken by -install
        {{"-install", "-remove"}, false, false},
        {{"auto"}, true, false},
        {{"-stop", "-bogus"}, true, false},
        {{"-DEBUG"}, true, false},
        {{"--debug"}, true, false},
    };
    e2e::ServerRig rig(homeOnly());
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        const auto run = rig.runZaltra(c.args, "x\n");
        EXPECT_EQ(run.status, 0) << label << run.output;
        EXPECT_EQ(has(run.output, "Invalid command line"), c.invalid) << label << run.output;
        EXPECT_EQ(has(run.output, PROMPT), c.serves) << label << run.output;
    }
}

TEST(MainCommandLine, LastOptionWins)
{
    e2e::ServerRig rig(homeOnly());
    const auto run = rig.runZaltra({"-start", "-stop"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(has(run.output, "Zaltra is not running")) << run.output;
    EXPECT_FALSE(portOpen(rig.fcgiPort()));
}

TEST(MainModes, StartDetachesAndServesAndStopEndsIt)
{
    e2e::ServerRig rig(homeOnly());
    const auto start = rig.runZaltra({"-start"}, "");
    EXPECT_EQ(start.status, 0);
    ASSERT_TRUE(waitForPort(rig.fcgiPort(), true, 15s)) << start.output;
    EXPECT_TRUE(fs::exists(rig.home() + "/vital/Zaltra.pid"));

    const auto again = rig.runZaltra({"-start"}, "");
    EXPECT_TRUE(has(again.output, "already running")) << again.output;

    const auto stop = rig.runZaltra({"-stop"}, "", 60s);
    EXPECT_EQ(stop.status, 0);
    EXPECT_TRUE(has(stop.output, "Zaltra stopped")) << stop.output;
    EXPECT_TRUE(waitForPort(rig.fcgiPort(), false, 5s));
    EXPECT_FALSE(fs::exists(rig.home() + "/vital/Zaltra.pid"));

    const auto stopAgain = rig.runZaltra({"-stop"}, "");
    EXPECT_TRUE(has(stopAgain.output, "Zaltra is not running")) << stopAgain.output;
}

TEST(MainModes, ForegroundServerStopsOnSigint)
{
    e2e::ServerRig rig(homeOnly());
    rig.prepareHome();
    e2e::Process server;
    server.start({rig.home() + "/bin/Zaltra", "-d"}, rig.home() + "/bin", rig.serverEnvironment(),
                 rig.home() + "/../sigint.log", true);
    ASSERT_TRUE(waitForPort(rig.fcgiPort(), true, 15s));
    EXPECT_EQ(server.stop(SIGINT, 10s), 0);
}

TEST(MainModes, PortInUseIsReportedAndTheProgramWaitsForX)
{
    e2e::ServerRig rig(homeOnly());
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(rig.fcgiPort()));
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    listen(blocker, 1);

    const auto run = rig.runZaltra({"-d"}, "abc\nx\n");
    close(blocker);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(has(run.output, "FCGX_OpenSocket fails")) << run.output;

    // Without a terminal the end of input ends the wait as well.
    const int again = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(bind(again, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    listen(again, 1);
    const auto eof = rig.runZaltra({"-d"}, "", 15s);
    close(again);
    EXPECT_EQ(eof.status, 0) << eof.output;
}

TEST(MainModes, RekeyReportsItsResult)
{
    e2e::ServerRig rig(homeOnly());
    const auto run = rig.runZaltra({"-rekey"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(has(run.output, "\n Rekey success")) << run.output;
    EXPECT_GT(fs::file_size(rig.home() + "/vital/key.store"), 0u);
}

TEST(MainStartUp, EmptiesOnlyTheNumberedUploadFoldersAndWritesTheConfiguration)
{
    e2e::ServerRig rig(homeOnly());
    rig.prepareHome();
    const std::string upload = rig.home() + "/server/upload_files";
    e2e::writeFile(upload + "/3/image.rom", "firmware");
    e2e::writeFile(upload + "/9/sub/part.bin", "x");
    e2e::writeFile(upload + "/keep.txt", "stays");
    const auto run = rig.runZaltra({"-remove"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(upload + "/3/image.rom"));
    EXPECT_FALSE(fs::exists(upload + "/9/sub"));
    EXPECT_TRUE(fs::exists(upload + "/3"));
    EXPECT_TRUE(fs::exists(upload + "/keep.txt"));

    const std::string conf = e2e::readFile(rig.home() + "/vital/Zaltra.conf");
    EXPECT_TRUE(has(conf, "listening_port = " + std::to_string(rig.fcgiPort()))) << conf;
    rig.runZaltra({"-remove"}, "");
    EXPECT_EQ(e2e::readFile(rig.home() + "/vital/Zaltra.conf"), conf);
}

}  // namespace
