// The command layer as the running server has it: loaded from the home's
// plugin folder with the simulated command libraries behind it, and its
// cache routes answered through lighttpd.

#include "Answers.h"
#include "Rig.h"

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

std::vector<std::string> traceLines(const std::string& path)
{
    std::istringstream in(e2e::readFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

class CommandLayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        trace = e2e::uniqueTempDir("zaltra-trace") + "/trace.txt";
        e2e::RigOptions options;
        options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
        options.env["ZALTRA_SIM_TRACE"] = trace;
        rig = new e2e::ServerRig(options);
    }
    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
        e2e::removeTree(trace.substr(0, trace.rfind('/')));
    }
    static e2e::Response call(const std::string& method, const std::string& path,
                              const std::vector<std::string>& headers = {})
    {
        return rig->request(method, rig->uriPrefix() + path, method == "POST" ? "{}" : "", headers);
    }
    static std::string session(int level)
    {
        return e2e::cookieHeader(rig->request("POST", rig->uriPrefix() + "/1.0/e2e/session",
                                              "{\"accessLevel\":" + std::to_string(level) + "}"));
    }

    static e2e::ServerRig* rig;
    static std::string trace;
};
e2e::ServerRig* CommandLayerTest::rig = nullptr;
std::string CommandLayerTest::trace;

TEST_F(CommandLayerTest, StartUpLoadsEveryOlderCommandLibrary)
{
    // The accept loop runs once the plugins have started, so an answer
    // means the command layer's start-up is over.
    ASSERT_EQ(call("GET", "/1.0/e2e/ping").status, 200);
    const auto lines = traceLines(trace);
    for (const char* library : {"vorlex ", "vorlexit ", "vorlexir-3 ", "vorlexir-2 "})
        EXPECT_GT(countPrefix(lines, library), 0u) << library << " was never called";
}

TEST_F(CommandLayerTest, CacheRoutesAnswerFullAccessAndRefuseOthers)
{
    const std::string full = session(2);
    const std::string readOnly = session(1);
    EXPECT_EQ(call("POST", "/forcecache").status, 401);
    EXPECT_EQ(call("POST", "/forcecache", {readOnly}).status, 403);
    EXPECT_EQ(call("POST", "/controller/0/selectivecache", {readOnly}).status, 403);

    // Both routes answer without reaching a command library.
    const size_t before = traceLines(trace).size();
    EXPECT_EQ(call("POST", "/forcecache", {full}).status, 200);
    EXPECT_EQ(call("POST", "/controller/0/selectivecache", {full}).status, 200);
    EXPECT_EQ(traceLines(trace).size(), before);
    EXPECT_TRUE(rig->server().running());
}

// A warm controller list goes to no library: each Gen8 controller's record
// is read past the cache once after its event and then taken from the
// cache, and the IT controller's refused configuration read is refused
// again from what was kept. The Gen8 controllers count their enclosures by
// kind, which needs none of the enclosures' status pages (sensor readings,
// read live). Profile lists, failed-NVMe lists, patrol-read properties and
// the enclosures' other pages are answered as kept. An event or a write on
// the way drops kept answers, so a few tries tell.
TEST_F(CommandLayerTest, AWarmControllerListSendsNoLibraryCommand)
{
    const std::string path = "/1.0/servers/0/controllers";
    const std::string viewer = session(1);
    ASSERT_EQ(call("GET", path, {viewer}).status, 200);
    std::vector<std::string> sent;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const size_t before = traceLines(trace).size();
        ASSERT_EQ(call("GET", path, {viewer}).status, 200);
        const auto lines = traceLines(trace);
        sent.assign(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
        if (sent.empty()) break;
    }
    EXPECT_EQ(sent, std::vector<std::string>{});
}

}  // namespace
