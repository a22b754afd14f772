// The discovery registry's lists: what the server list is handed, which of
// the two lists wins, and the entries that may be added and found again.
// The registry is one per process, so its life is told in one test.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>
#include <string>

#include "libpeerfind/DiscoveryRegistry.h"
#include "libsysbase/Json.h"
#include "libsysbase/System.h"

namespace {

json::Object server(const std::string& id, const std::string& name)
{
    json::Object o;
    json::Object& value = o["value"];
    json::Object& properties = value["properties"];
    properties["displayId"] = id;
    properties["name"] = name;
    return o;
}

std::string member(const json::UnknownElement& e, const char* object, const char* name)
{
    const json::Object& o = e;
    const json::Object& inner = o[object];
    return static_cast<const json::String&>(inner[name]).Value();
}

TEST(DiscoveryRegistry, HandsOutThePublishedHostsElseThePartialOnesAndKeepsTheFirstOfAKey)
{
    discovery::ServerDiscovery* registry = discovery::ServerDiscovery::getInstance();
    RemoteServerDiscovery* remote = RemoteServerDiscovery::getInstance();
    EXPECT_EQ(registry->getDiscoveredHost().Size(), 0u);
    EXPECT_TRUE(registry->getDiscoveredServerStatus());

    // Found hosts stay partial until a refresh publishes them.
    remote->addDiscoveredHost("b-host", R"({"properties": {"displayId": "b-host"}})", false);
    remote->addDiscoveredHost("a-host", "", true);
    remote->addDiscoveredHost("broken", "{\n\"x\": }", false);
    remote->addDiscoveredHost("empty", "", false);
    json::Array partial = registry->getDiscoveredHost();
    ASSERT_EQ(partial.Size(), 2u);
    EXPECT_EQ(member(partial[0], "properties", "displayId"), "a-host");  // a placeholder, in key order
    EXPECT_EQ(member(partial[0], "self", "type"), "SYSTEM");
    EXPECT_EQ(member(partial[1], "properties", "displayId"), "b-host");

    // A host added by hand is published at once, and the published list
    // is all the server list then sees.
    EXPECT_EQ(registry->addHost("", server("c-host", "first"), false), 1);
    EXPECT_EQ(registry->addHost("", server("c-host", "second"), false), 1);
    json::Array published = registry->getDiscoveredHost();
    ASSERT_EQ(published.Size(), 1u);
    EXPECT_EQ(member(published[0], "properties", "name"), "first");

    EXPECT_TRUE(registry->removeSpecificServer("c-host"));
    EXPECT_FALSE(registry->removeSpecificServer("c-host"));
    EXPECT_EQ(registry->getDiscoveredHost().Size(), 2u);

    remote->refreshOnce();
    EXPECT_FALSE(registry->getDiscoveredServerStatus());
}

TEST(DiscoveryRegistry, SearchedHostsAreMarkedManualAndFoundByTheirId)
{
    discovery::ServerDiscovery* registry = discovery::ServerDiscovery::getInstance();
    json::Object untouched;
    untouched["kept"] = true;
    EXPECT_EQ(registry->getSearchHost("never-added", untouched), 2);
    EXPECT_EQ(untouched.Size(), 1u);

    json::Object request;
    json::Object& parameters = request["parameters"];
    parameters["address"] = "10.0.0.9";
    EXPECT_EQ(registry->addToSearchHostList("search-1", request, json::Object(), true), 1);
    json::Object found;
    ASSERT_EQ(registry->getSearchHost("search-1", found), 1);
    const json::Object& properties = found["properties"];
    EXPECT_EQ(static_cast<const json::String&>(properties["displayId"]).Value(), "10.0.0.9");
    EXPECT_TRUE(static_cast<const json::Boolean&>(properties["isManual"]).Value());
    EXPECT_EQ(registry->getDiscoveredHosts().size(), 1u);
}

TEST(DiscoveryRegistry, SlpAttributesAreJoinedByCommas)
{
    std::string attributes;
    RemoteServerDiscovery* remote = RemoteServerDiscovery::getInstance();
    remote->addSlpAttributes("name=", "zaltra", attributes);
    EXPECT_EQ(attributes, "(name=zaltra)");
    remote->addSlpAttributes("port=", "9000", attributes);
    EXPECT_EQ(attributes, "(name=zaltra),(port=9000)");
}

// The home is the parent of the working directory, as in an installation.
TEST(DiscoveryRegistry, ARegistrationLineIsRecordedOnceInTheHomesFile)
{
    namespace fs = boost::filesystem;
    const fs::path previous = fs::current_path();
    const fs::path home = fs::temp_directory_path() / fs::unique_path("zaltra-slp-%%%%-%%%%");
    fs::create_directories(home / "bin");
    fs::current_path(home / "bin");
    RemoteServerDiscovery* remote = RemoteServerDiscovery::getInstance();
    remote->writeSlpRegistrationUrl("service:zaltra://10.0.0.1:8081");
    remote->writeSlpRegistrationUrl("service:zaltra://10.0.0.1:8081");
    remote->writeSlpRegistrationUrl("service:zaltra://10.0.0.2:8081");
    remote->writeSlpRegistrationUrl("service:zaltra://10.0.0.1:8081");
    fs::current_path(previous);
    std::string text;
    {
        std::ifstream in((home / "installtype").string());
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(home);
    EXPECT_EQ(text, "service:zaltra://10.0.0.1:8081\nservice:zaltra://10.0.0.2:8081\n");
}

}  // namespace
