#pragma once
// Host accounts that exist only in fixture files served by the NSS
// wrapper, for end-to-end tests that log in as a browser does.
//
// opsadmin "Adm1n-pass" (primary group 0, full access), viewer "V1ew-pass"
// (group "users", read access); hashes made with `openssl passwd -6`.

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Answers.h"
#include "Rig.h"
#include "SimModel.h"
#include "tests/common/SimControl.h"

namespace e2e {

inline std::string nssWrapperLibrary()
{
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so", "/usr/lib64/libnss_wrapper.so", "/usr/lib/libnss_wrapper.so"})
        if (access(path, R_OK) == 0) return path;
    return "";
}

// Writes the account files into folder and has the server read them.
inline void useFixtureAccounts(RigOptions& options, const std::string& folder)
{
    writeFile(folder + "/passwd",
              "opsadmin:x:1001:0:Operator:/home/opsadmin:/bin/sh\n"
              "viewer:x:1002:100:Viewer:/home/viewer:/bin/sh\n");
    writeFile(folder + "/group", "root:x:0:\nusers:x:100:\n");
    writeFile(folder + "/shadow",
              "opsadmin:$6$fixture8162$S0YAEqsVdRAxtIchDacDwEfkq999XXj/ISKuKwQrpZ5DkWYSSvI/"
              "G4iTXBDFrqYOsAEW.34QzkYMsfae/HA.R/:19000:0:99999:7:::\n"
              "viewer:$6$fixture11173$oYgeS99US2tYvY8iJJs7VreXe0JY5Wy4qzEr5qyos3m3LzVnp2HBTVHu8WjknuC1a5"
              "deXfU4ZTBmd5/ZJQnUD1:19000:0:99999:7:::\n");
    options.preload.push_back(nssWrapperLibrary());
    options.env["NSS_WRAPPER_PASSWD"] = folder + "/passwd";
    options.env["NSS_WRAPPER_GROUP"] = folder + "/group";
    options.env["NSS_WRAPPER_SHADOW"] = folder + "/shadow";
}

inline std::string loginBody(const std::string& user, const std::string& password, const std::string& extra = "")
{
    return "{\"authentication\": {\"type\": \"HOST\"}, \"username\": \"" + user + "\", \"password\": \"" + password +
           "\"" + extra + "}";
}

// The fixture of a suite that logs in: one server with the fixture
// accounts and the test plugin for the whole suite, configured with
// Suite::config(); the tests skip where the NSS wrapper is missing.
template <typename Suite>
class AccountsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (nssWrapperLibrary().empty()) return;
        folder = new std::string(uniqueTempDir("zaltra-e2e-accounts"));
        RigOptions options;
        options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
        useFixtureAccounts(options, *folder);
        options.config = Suite::config();
        rig = new ServerRig(options);
    }
    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
        if (folder != nullptr) removeTree(*folder);
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        if (rig != nullptr) return;
        // A server that did not start is a failure, not a missing package.
        if (nssWrapperLibrary().empty())
            GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed";
        FAIL() << "the suite's test server did not start";
    }

    static ServerRig* rig;
    static std::string* folder;
};
template <typename Suite>
ServerRig* AccountsTest<Suite>::rig = nullptr;
template <typename Suite>
std::string* AccountsTest<Suite>::folder = nullptr;

// The fixture of a suite that works logged in: one server for the whole
// suite with the fixture accounts, the simulator's control socket in the
// suite's folder and a session of each account. Suite::NAME names the
// folder; Suite::prepare(options, folder) adds what the suite needs (test
// plugins, a topology of its own). The tests skip where the NSS wrapper is
// missing.
template <typename Suite>
class LoggedInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (nssWrapperLibrary().empty()) return;
        folder = new std::string(uniqueTempDir(std::string("zaltra-e2e-") + Suite::NAME));
        RigOptions options;
        useFixtureAccounts(options, *folder);
        options.env["ZALTRA_SIM_CONTROL"] = *folder + "/control";
        Suite::prepare(options, *folder);
        rig = new ServerRig(options);
        admin = new std::string(login("opsadmin", "Adm1n-pass"));
        viewer = new std::string(login("viewer", "V1ew-pass"));
    }
    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
        if (folder != nullptr) removeTree(*folder);
        delete folder;
        delete admin;
        delete viewer;
        folder = admin = viewer = nullptr;
    }
    void SetUp() override
    {
        if (rig != nullptr) return;
        // A server that did not start is a failure, not a missing package.
        if (nssWrapperLibrary().empty())
            GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed";
        FAIL() << "the suite's test server did not start";
    }

    // The cookie header of a new session of the account.
    static std::string login(const std::string& user, const std::string& password)
    {
        const Response r = rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login", loginBody(user, password));
        EXPECT_EQ(200, r.status) << r.body;
        return cookieHeader(r);
    }
    static std::string sim(const std::string& line) { return testsupport::simControl(*folder + "/control", line); }
    // The simulator's model as a request could change it, every controller
    // without what the clock changes on its own (see SimModel.h): a test
    // that checks what a request changed reads it before and after.
    static nlohmann::json model() { return clockFree(nlohmann::json::parse(sim("dump"))); }
    // Where the model differs now from `before`, at most `most` places:
    // none when the requests since changed nothing.
    static std::vector<std::string> changedSince(const nlohmann::json& before, std::size_t most = 8)
    {
        return differences(before, model(), most);
    }
    // The same for the one controller at `place` in the model, against
    // its entry of an earlier model() (model()[place]).
    static std::vector<std::string> changedIn(std::size_t place, const nlohmann::json& before, std::size_t most = 8)
    {
        return differences(before, model()[place], most);
    }
    // The calls of a held controller (its id in the simulator) that wait in
    // its library now.
    static unsigned heldCalls(const std::string& controller) { return unsigned(std::stoul(sim("held " + controller))); }
    // Waits, for at most 30 s, until at least count of them wait there;
    // how many do.
    static unsigned waitForHeldCalls(const std::string& controller, unsigned count)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        unsigned calls = heldCalls(controller);
        for (; calls < count && std::chrono::steady_clock::now() < until; calls = heldCalls(controller))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return calls;
    }
    // The simulator's events wait from here to the end of the scope, even
    // when an assertion ends the test early.
    struct HeldEvents {
        HeldEvents() : held(sim("events hold") == "ok") {}
        ~HeldEvents() { sim("events release"); }
        HeldEvents(const HeldEvents&) = delete;
        HeldEvents& operator=(const HeldEvents&) = delete;
        const bool held;
    };

    static ServerRig* rig;
    static std::string* folder;
    static std::string* admin;   // the cookie header of opsadmin's session
    static std::string* viewer;  // and of viewer's
};
template <typename Suite>
ServerRig* LoggedInTest<Suite>::rig = nullptr;
template <typename Suite>
std::string* LoggedInTest<Suite>::folder = nullptr;
template <typename Suite>
std::string* LoggedInTest<Suite>::admin = nullptr;
template <typename Suite>
std::string* LoggedInTest<Suite>::viewer = nullptr;

}  // namespace e2e
