#pragma once
// A suite of requests on the drives of one Gen8 controller, at PLACE in
// the simulator's dump: each test leaves the simulator as the topology
// laid it out and the command layer reading it afresh, and the requests
// run as the fixture's administrator.

#include <string>

#include <gtest/gtest.h>

#include "Accounts.h"
#include "Rig.h"

namespace e2e {

template <typename Suite, int PLACE>
class Gen8DriveSuite : public LoggedInTest<Suite> {
protected:
    using LoggedInTest<Suite>::rig;
    using LoggedInTest<Suite>::admin;
    using LoggedInTest<Suite>::sim;

    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("clear");
        sim("reset");
        sim("event " + std::to_string(PLACE) + " 14");
        sim("settle");
    }

    static Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin});
    }
    // The drive's allowed operations patched as given, and the command
    // layer told to read the controller again.
    static void patchAllowed(int drive, const std::string& fields)
    {
        ASSERT_EQ(sim("patch " + std::to_string(PLACE) + " pd " + std::to_string(drive) + " QX8_PD_ALLOWED_OPS " + fields),
                  "ok");
        ASSERT_EQ(sim("event " + std::to_string(PLACE) + " 14").rfind("ok", 0), 0u);
        ASSERT_EQ(sim("settle"), "ok");
    }
};

}  // namespace e2e
