// The main program's command line and run modes, run as a user would.

#include "Rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool waitForPort(int port, bool open, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (e2e::loopbackPortOpen(port) != open) {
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
        // An unknown option is a failure, named on standard error.
        EXPECT_EQ(run.status, c.invalid ? 1 : 0) << label << run.output;
        EXPECT_EQ(has(run.output, "Invalid command line"), c.invalid) << label << run.output;
        if (c.invalid) {
            EXPECT_TRUE(has(run.output, "unknown option: " + c.args.back())) << label << run.output;
        }
        EXPECT_EQ(has(run.output, "unknown option: "), c.invalid) << label << run.output;
        EXPECT_EQ(has(run.output, PROMPT), c.serves) << label << run.output;
    }
}

TEST(MainCommandLine, LastOptionWins)
{
    e2e::ServerRig rig(homeOnly());
    const auto run = rig.runZaltra({"-start", "-stop"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(has(run.output, "Zaltra is not running")) << run.output;
    EXPECT_FALSE(e2e::loopbackPortOpen(rig.fcgiPort()));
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

// A start that fails ends the program at once with a failure status, and
// says what failed on standard error and in the log, after the log line of
// its kind.
TEST(MainStartUp, FailuresEndTheProgramWithTheirReason)
{
    const struct {
        const char* label;
        std::function<void(e2e::ServerRig&)> spoil;
        std::string reason;
    } cases[] = {
        {"configuration file cannot be written",
         [](e2e::ServerRig& rig) {
             fs::remove(rig.home() + "/vital/Zaltra.conf");
             fs::create_directories(rig.home() + "/vital/Zaltra.conf/in-the-way");
         },
         "Can't create configuration file ../vital/Zaltra.conf"},
        {"provided key store missing",
         [](e2e::ServerRig& rig) {
             fs::remove(rig.home() + "/vital/key.store");
             fs::remove(rig.home() + "/bin/key.store");
         },
         "No such file or directory: \"../bin/key.store\""},
    };
    for (const auto& c : cases) {
        e2e::ServerRig rig(homeOnly());
        rig.prepareHome();
        c.spoil(rig);
        const auto run = rig.runZaltra({"-d"}, "", 15s);
        EXPECT_EQ(run.status, 1) << c.label << run.output;
        EXPECT_TRUE(has(run.output, c.reason)) << c.label << run.output;
        ASSERT_TRUE(rig.log().waitFor(c.reason, 5s)) << c.label;
        const auto lines = rig.log().lines();
        const auto kind = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return has(l, "main:main - std io Exception exiting");
        });
        ASSERT_NE(kind, lines.end()) << c.label;
        ASSERT_NE(kind + 1, lines.end()) << c.label;
        EXPECT_TRUE(has(*(kind + 1), c.reason)) << c.label << *(kind + 1);
    }
}

TEST(MainStartUp, PortInUseEndsTheProgramAtOnceWithItsReason)
{
    e2e::ServerRig rig(homeOnly());
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(rig.fcgiPort()));
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    listen(blocker, 1);

    // Standard input stays open: a failed start does not wait for 'x'.
    rig.prepareHome();
    e2e::Process server;
    const std::string output = rig.home() + "/../port-taken.log";
    server.start({rig.home() + "/bin/Zaltra", "-d"}, rig.home() + "/bin", rig.serverEnvironment(), output, true);
    const int status = server.wait(15s);
    close(blocker);
    EXPECT_EQ(status, 1);
    const std::string text = e2e::readFile(output);
    EXPECT_TRUE(has(text, PROMPT)) << text;
    EXPECT_TRUE(has(text, "FCGX_OpenSocket fails")) << text;
    EXPECT_TRUE(rig.log().waitFor("main:main - std io Exception exiting", 5s));
    EXPECT_TRUE(rig.log().waitFor("Exception : FCGX_OpenSocket fails", 5s));
}

TEST(MainModes, RekeyReportsItsResult)
{
    e2e::ServerRig rig(homeOnly());
    const auto run = rig.runZaltra({"-rekey"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(has(run.output, "\n Rekey success")) << run.output;
    EXPECT_GT(fs::file_size(rig.home() + "/vital/key.store"), 0u);
}

TEST(MainModes, ARekeyThatFailsEndsWithAFailureAndItsReason)
{
    e2e::ServerRig rig(homeOnly());
    rig.prepareHome();
    // A managed-server record that no key decrypts stops the re-key.
    e2e::writeFile(rig.home() + "/bin/managedservers/opsadmin", std::string(37, 'q'));
    const auto run = rig.runZaltra({"-rekey"}, "");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(has(run.output, "\n Rekey failed")) << run.output;
    EXPECT_TRUE(has(run.output, "the encrypted stores were not re-keyed")) << run.output;
}

// The pid file names a process that ignores the stop signal: after its
// minute the stop gives up and says so.
TEST(MainModes, AStopThatCannotStopTheServerEndsWithAFailure)
{
    e2e::ServerRig rig(homeOnly());
    rig.prepareHome();
    e2e::Process stubborn;
    stubborn.start({"/bin/bash", "-c", "trap '' TERM; exec /bin/sleep 90"}, rig.home(), {},
                   rig.home() + "/../stubborn.log", true);
    std::this_thread::sleep_for(300ms);
    e2e::writeFile(rig.home() + "/vital/Zaltra.pid", std::to_string(stubborn.pid()) + "\n");
    const auto run = rig.runZaltra({"-stop"}, "", 90s);
    stubborn.stop(SIGKILL, 5s);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(has(run.output, "did not stop within 60 seconds")) << run.output;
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

TEST(MainStartUp, RemovesHalfWrittenUploadsFromAFirmwareFolderSetElsewhereAndKeepsItsImages)
{
    // The setting is read lower-cased: the folder's name has no capitals.
    const std::string elsewhere = "/tmp/zaltra-fw-elsewhere-" + std::to_string(::getpid());
    e2e::RigOptions options = homeOnly();
    options.config.push_back("FW_DIR = " + elsewhere);
    e2e::ServerRig rig(options);
    rig.prepareHome();
    e2e::writeFile(elsewhere + "/1/0000000001", "image");
    e2e::writeFile(elsewhere + "/1/.upload-Xy12Zw", "half");
    e2e::writeFile(elsewhere + "/5/.upload-Ab34Cd", "half");
    const auto run = rig.runZaltra({"-remove"}, "");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(elsewhere + "/1/0000000001"));
    EXPECT_FALSE(fs::exists(elsewhere + "/1/.upload-Xy12Zw"));
    EXPECT_FALSE(fs::exists(elsewhere + "/5/.upload-Ab34Cd"));
    fs::remove_all(elsewhere);
}

}  // namespace
