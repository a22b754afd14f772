// The storage plugins' kit beyond the controller preamble: element URIs in
// bodies, report downloads, the exception policy, the operation descriptor
// and the rows that let every access level write.

#include <algorithm>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "FakeCommand.h"
#include "ReportHome.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Json.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/core/AuthenticationPlugin.h"
#include "libwebplugins/kit/ServerIds.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/gen8/ControllersGen8Plugin.h"

namespace {

using plugins::ElementRef;

TEST(ElementUri, OnlyThisServersUriOfAnElementOfThisControllerIsTaken)
{
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    const std::string c3 = prefix + "/1.0/servers/0/controllers/gen7/3";
    const unsigned drivesOrGroups = plugins::ELEMENT_DRIVE | plugins::ELEMENT_DRIVE_GROUP;
    struct Case {
        std::string uri;
        unsigned kinds;
        bool taken;
        plugins::ElementKind kind;
        std::uint32_t id;
    };
    const Case cases[] = {
        {c3 + "/physicalDevices/8", drivesOrGroups, true, plugins::ELEMENT_DRIVE, 8},
        {c3 + "/PHYSICALDEVICES/008", drivesOrGroups, true, plugins::ELEMENT_DRIVE, 8},  // routes match in any case
        {c3 + "/drivegroups/2", drivesOrGroups, true, plugins::ELEMENT_DRIVE_GROUP, 2},
        {c3 + "/virtualdrives/255", plugins::ELEMENT_VIRTUAL_DRIVE, true, plugins::ELEMENT_VIRTUAL_DRIVE, 255},
        {c3 + "/freespaces/1", plugins::ELEMENT_FREE_SPACE, true, plugins::ELEMENT_FREE_SPACE, 1},
        // A free space's id holds its group's reference above its index.
        {c3 + "/freespaces/196609", plugins::ELEMENT_FREE_SPACE, true, plugins::ELEMENT_FREE_SPACE, 196609},
        {c3 + "/freespaces/4294967296", plugins::ELEMENT_FREE_SPACE, false, {}, 0},
        {c3 + "/drivegroups/3/freespaces/196609", plugins::ELEMENT_FREE_SPACE, true, plugins::ELEMENT_FREE_SPACE,
         196609},
        {c3 + "/drivegroups/3/freespaces/196609", drivesOrGroups, false, {}, 0},
        {c3 + "/drivegroups/65536/freespaces/1", plugins::ELEMENT_FREE_SPACE, false, {}, 0},
        {c3 + "/drivegroups/3/freespaces/1/x", plugins::ELEMENT_FREE_SPACE, false, {}, 0},
        {c3 + "/drivegroups/3/physicalDevices/1", plugins::ELEMENT_FREE_SPACE | drivesOrGroups, false, {}, 0},
        {c3 + "/physicalDevices/3/freespaces/1", plugins::ELEMENT_FREE_SPACE | drivesOrGroups, false, {}, 0},
        {c3 + "/virtualdrives/256", plugins::ELEMENT_VIRTUAL_DRIVE, false, {}, 0},  // not virtual drive 0
        {c3 + "/physicalDevices/65544", drivesOrGroups, false, {}, 0},             // not drive 8
        {c3 + "/virtualdrives/2", drivesOrGroups, false, {}, 0},                    // a kind the member does not name
        {c3 + "/physicalDevices/-1", drivesOrGroups, false, {}, 0},
        {c3 + "/physicalDevices/+1", drivesOrGroups, false, {}, 0},
        {c3 + "/physicalDevices/1a", drivesOrGroups, false, {}, 0},
        {c3 + "/physicalDevices/", drivesOrGroups, false, {}, 0},
        {c3 + "/physicalDevices/1/", drivesOrGroups, false, {}, 0},
        {c3 + "/physicalDevices/1/operations", drivesOrGroups, false, {}, 0},
        {c3 + "/physicalDevices/1?x=1", drivesOrGroups, false, {}, 0},
        {c3 + "//physicalDevices/1", drivesOrGroups, false, {}, 0},
        {prefix + "/1.0/servers/0/controllers/gen7/4/physicalDevices/1", drivesOrGroups, false, {}, 0},
        {prefix + "/1.0/servers/0/controllers/gen7/03/physicalDevices/1", drivesOrGroups, true, plugins::ELEMENT_DRIVE,
         1},
        {prefix + "/1.0/servers/1/controllers/gen7/3/physicalDevices/1", drivesOrGroups, false, {}, 0},
        {prefix + "/1.0/servers/0/controllers/gen8/3/physicalDevices/1", drivesOrGroups, false, {}, 0},
        {"/elsewhere/1.0/servers/0/controllers/gen7/3/physicalDevices/1", drivesOrGroups, false, {}, 0},
        {"", drivesOrGroups, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        ElementRef ref{plugins::ELEMENT_FREE_SPACE, 777};
        EXPECT_EQ(c.taken, plugins::parseElementUri(c.uri, "0", 3, c.kinds, ref));
        if (c.taken) {
            EXPECT_EQ(c.kind, ref.kind);
            EXPECT_EQ(c.id, ref.id);
        } else {
            EXPECT_EQ(777u, ref.id);
        }
    }
    ElementRef nested{plugins::ELEMENT_DRIVE, 0};
    ASSERT_TRUE(plugins::parseElementUri(c3 + "/DriveGroups/3/FreeSpaces/196609", "0", 3, plugins::ELEMENT_FREE_SPACE,
                                         nested));
    EXPECT_TRUE(nested.inGroup);
    EXPECT_EQ(3u, nested.group);
    ElementRef flat{plugins::ELEMENT_DRIVE, 0};
    ASSERT_TRUE(plugins::parseElementUri(c3 + "/freespaces/1", "0", 3, plugins::ELEMENT_FREE_SPACE, flat));
    EXPECT_FALSE(flat.inGroup);
}

TEST(ElementPaths, EveryBuiltElementPathIsOneTheParserTakesBack)
{
    namespace uris = plugins::uris;
    const std::string c3 = uris::controller("0", "3"), g3 = uris::gen8Controller("0", "3");
    const uris::Casing lower = uris::Casing::LOWER;
    struct Case {
        std::string uri;
        bool gen8;
        plugins::ElementKind kind;
        std::uint32_t id;
    };
    const Case cases[] = {
        {uris::driveBelow(c3, 8), false, plugins::ELEMENT_DRIVE, 8},
        {uris::driveBelow(c3, "008"), false, plugins::ELEMENT_DRIVE, 8},
        {uris::virtualDriveBelow(c3, 255), false, plugins::ELEMENT_VIRTUAL_DRIVE, 255},
        {uris::driveGroupBelow(c3, 2), false, plugins::ELEMENT_DRIVE_GROUP, 2},
        {uris::freeSpaceBelow(c3, 196609), false, plugins::ELEMENT_FREE_SPACE, 196609},
        {uris::groupFreeSpaceBelow(c3, 3, 196609), false, plugins::ELEMENT_FREE_SPACE, 196609},
        {uris::driveBelow(g3, 65535), true, plugins::ELEMENT_DRIVE, 65535},
        {uris::virtualDriveBelow(g3, "7"), true, plugins::ELEMENT_VIRTUAL_DRIVE, 7},
        {uris::driveGroupBelow(g3, 4), true, plugins::ELEMENT_DRIVE_GROUP, 4},
        // The lower-case segments some answers write.
        {uris::driveBelow(c3, 8, lower), false, plugins::ELEMENT_DRIVE, 8},
        {uris::driveBelow(c3, "08", lower), false, plugins::ELEMENT_DRIVE, 8},
        {uris::virtualDriveBelow(c3, 3, lower), false, plugins::ELEMENT_VIRTUAL_DRIVE, 3},
        {uris::virtualDrive("0", "3", 3), false, plugins::ELEMENT_VIRTUAL_DRIVE, 3},
        {uris::driveGroupBelow(c3, "2", lower), false, plugins::ELEMENT_DRIVE_GROUP, 2},
        {uris::driveGroup("0", "3", 2), false, plugins::ELEMENT_DRIVE_GROUP, 2},
        {uris::virtualDriveBelow(g3, "7", lower), true, plugins::ELEMENT_VIRTUAL_DRIVE, 7},
        {uris::driveGroupBelow(g3, 4, lower), true, plugins::ELEMENT_DRIVE_GROUP, 4},
        {uris::driveBelow(g3, 9, lower), true, plugins::ELEMENT_DRIVE, 9},
    };
    const unsigned every = plugins::ELEMENT_DRIVE | plugins::ELEMENT_VIRTUAL_DRIVE | plugins::ELEMENT_DRIVE_GROUP |
                           plugins::ELEMENT_FREE_SPACE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        ElementRef ref{};
        ASSERT_TRUE(c.gen8 ? plugins::parseGen8ElementUri(c.uri, "0", 3, every, ref)
                           : plugins::parseElementUri(c.uri, "0", 3, every, ref));
        EXPECT_EQ(c.kind, ref.kind);
        EXPECT_EQ(c.id, ref.id);
    }

    // The kinds no body member names, as the answers link them.
    const std::string p3 = uris::controllerPath("0", "3");
    EXPECT_EQ(p3 + "/enclosures/2/slots/11", uris::slotBelow(uris::enclosureBelow(p3, 2), 11));
    EXPECT_EQ(p3 + "/connectors/1/phys", uris::physBelow(uris::connectorBelow(p3, "1")));
    EXPECT_EQ(p3 + "/connectors/1/physicalDevices", uris::drivesBelow(uris::connectorBelow(p3, 1)));
    EXPECT_EQ(p3 + "/phys/04", uris::phyBelow(p3, "04"));
    EXPECT_EQ(p3 + "/lanes/9", uris::laneBelow(p3, 9));

    // Each casing writes its segment as the answers have always had it.
    EXPECT_EQ(p3 + "/physicalDevices/1 " + p3 + "/physicaldevices/1",
              uris::driveBelow(p3, 1) + " " + uris::driveBelow(p3, 1, lower));
    EXPECT_EQ(p3 + "/virtualDrives/2 " + p3 + "/virtualdrives/2 " + c3 + "/virtualdrives/2",
              uris::virtualDriveBelow(p3, 2) + " " + uris::virtualDriveBelow(p3, "2", lower) + " " +
                  uris::virtualDrive("0", "3", 2));
    EXPECT_EQ(p3 + "/driveGroups/4 " + p3 + "/drivegroups/4 " + c3 + "/drivegroups/4",
              uris::driveGroupBelow(p3, "4") + " " + uris::driveGroupBelow(p3, 4, lower) + " " +
                  uris::driveGroup("0", "3", 4));
    EXPECT_EQ(p3 + "/virtualdrives " + p3 + "/drivegroups " + p3 + "/driveGroups",
              uris::virtualDrivesBelow(p3, lower) + " " + uris::driveGroupsBelow(p3, lower) + " " +
                  uris::driveGroupsBelow(p3));
    EXPECT_EQ(p3 + "/drivegroups/3/freespaces/196609", uris::groupFreeSpaceBelow(p3, 3, 196609));

    // A Gen8 group's free space, as its route names it, is one the parser takes back.
    const std::string space = uris::freeSpaceBelow(uris::driveGroupBelow(g3, 4), 196609, uris::Casing::ROUTE);
    EXPECT_EQ(g3 + "/driveGroups/4/freeSpaces/196609", space);
    std::uint32_t group = 0, id = 0;
    ASSERT_TRUE(plugins::parseGen8FreeSpaceUri(space, "0", 3, group, id));
    EXPECT_EQ(4u, group);
    EXPECT_EQ(196609u, id);
}

TEST(ElementPaths, AnAnswersOwnLinksLeaveTheQueryOut)
{
    const std::string list = "/1.0/servers/0/controllers/gen7/3/drivegroups/7";
    EXPECT_EQ(list, plugins::uris::withoutQuery(list + "?foreign=1"));
    EXPECT_EQ(list, plugins::uris::withoutQuery(list + "?"));
    EXPECT_EQ(list, plugins::uris::withoutQuery(list));
    EXPECT_EQ("", plugins::uris::withoutQuery("?_=1"));
}

class Downloads : public ReportHome {};

TEST_F(Downloads, EachOfferServesItsOwnRunsFileOldestFirst)
{
    namespace d = plugins::downloads;
    ASSERT_TRUE(d::writeOffered("json_0x5_energypack.log", "first"));
    ASSERT_TRUE(d::writeOffered("json_0x5_energypack.log", "second"));
    // The newest lies under the name, the earlier run's file aside.
    EXPECT_EQ((std::set<std::string>{"json_0x5_energypack.log"}), namedFiles()) << "no temporary is left";
    EXPECT_EQ(1u, keptAside());
    EXPECT_EQ("second", contentOf(m_home + "/report/json_0x5_energypack.log"));

    std::string first, second, third;
    ASSERT_TRUE(d::take("json_0x5_energypack.log", first));
    EXPECT_EQ(0u, first.find("../report/")) << first;
    EXPECT_EQ("first", contentOf(first));
    std::remove(first.c_str());  // what the download does with what it served
    EXPECT_EQ(0u, keptAside());
    ASSERT_TRUE(d::take("json_0x5_energypack.log", second));
    EXPECT_EQ("second", contentOf(second));
    // The last download takes the file away from its name: a report
    // written under it meanwhile is not the file the download removes.
    ASSERT_TRUE(d::writeOffered("json_0x5_energypack.log", "third"));
    std::remove(second.c_str());
    EXPECT_EQ("third", contentOf(m_home + "/report/json_0x5_energypack.log"));
    ASSERT_TRUE(d::take("json_0x5_energypack.log", third));
    EXPECT_EQ("third", contentOf(third));
    std::remove(third.c_str());
    EXPECT_FALSE(d::take("json_0x5_energypack.log", third));
    EXPECT_TRUE(reportFiles().empty());
}

// Each run's address serves that run's file, whichever is fetched first;
// an address of a run that is not on offer serves nothing, not another
// run's file.
TEST_F(Downloads, EachRunsAddressServesThatRunsFileWhicheverIsTakenFirst)
{
    namespace d = plugins::downloads;
    const std::string name = "cert_0x5.csr";
    std::string first, second, third, path;
    ASSERT_TRUE(d::writeOffered(name, "first", &first));
    ASSERT_TRUE(d::writeOffered(name, "second", &second));
    ASSERT_TRUE(d::writeOffered(name, "third", &third));
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_FALSE(d::take(name, "0123456789abcdef", path));
    EXPECT_FALSE(d::take("other.log", second, path));
    ASSERT_TRUE(d::take(name, second, path));
    EXPECT_EQ("second", contentOf(path));
    std::remove(path.c_str());
    EXPECT_FALSE(d::take(name, second, path)) << "served once";
    ASSERT_TRUE(d::take(name, third, path));
    EXPECT_EQ("third", contentOf(path));
    std::remove(path.c_str());
    // The first run's file was kept aside; a withdrawal of its run takes it.
    EXPECT_FALSE(d::withdraw(name, third));
    EXPECT_TRUE(d::withdraw(name, first));
    EXPECT_FALSE(d::take(name, path));
    EXPECT_TRUE(reportFiles().empty());

    // A withdrawal names its own run: a newer run under the name stays.
    ASSERT_TRUE(d::writeOffered(name, "packed", &first));
    ASSERT_TRUE(d::writeOffered(name, "newer", &second));
    EXPECT_TRUE(d::withdraw(name, first));
    ASSERT_TRUE(d::take(name, second, path));
    EXPECT_EQ("newer", contentOf(path));
    std::remove(path.c_str());
    EXPECT_TRUE(reportFiles().empty());
}

TEST(DownloadAddresses, ARunsAddressIsTheFilesAddressWithItsTokenAndReadsBack)
{
    namespace d = plugins::downloads;
    const std::string address = "/api/1.0/servers/0/download/";
    EXPECT_EQ(address + "a.log?run=0f", d::forRun(address + "a.log", "0f"));
    EXPECT_EQ(address + "a.log", d::forRun(address + "a.log", ""));
    const struct {
        std::string location;
        bool read;
        const char* name;
        const char* run;
    } cases[] = {
        {address + "a.log?run=0f", true, "a.log", "0f"},
        {address + "a.log", true, "a.log", ""},
        {address + "a.log?other=1", true, "a.log", ""},
        {"/api/1.0/servers/1/download/a.log?run=0f", false, "", ""},
        {address + "?run=0f", false, "", ""},
        {address + "../a.log", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        std::string name, run;
        EXPECT_EQ(c.read, d::fromAddress(c.location, address, name, run));
        if (!c.read) continue;
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(c.run, run);
    }
}

// A file written in place and offered twice is both offers' file; a newer
// run written under the name leaves it to them.
TEST_F(Downloads, AFileOfferedTwiceStaysBothOffersWhenANewerRunTakesTheName)
{
    namespace d = plugins::downloads;
    std::ofstream(m_home + "/report/json_0x5_inplace.log") << "in place";
    ASSERT_TRUE(d::offer("json_0x5_inplace.log"));
    ASSERT_TRUE(d::offer("json_0x5_inplace.log"));
    ASSERT_TRUE(d::writeOffered("json_0x5_inplace.log", "newer"));
    std::string path;
    for (const char* run : {"in place", "in place", "newer"}) {
        ASSERT_TRUE(d::take("json_0x5_inplace.log", path));
        EXPECT_EQ(run, contentOf(path));
        std::remove(path.c_str());
    }
    EXPECT_TRUE(reportFiles().empty());
}

// At start no offer is open: every file directly in the folder goes, the
// folders stay.
TEST_F(Downloads, WhatNoOfferOwesIsRemoved)
{
    namespace d = plugins::downloads;
    ASSERT_TRUE(d::writeOffered("json_0x5_owed.log", "one"));
    ASSERT_TRUE(d::writeOffered("json_0x5_owed.log", "two"));
    std::ofstream(m_home + "/report/json_0x5_left.log") << "left";
    std::ofstream(m_home + "/report/.writing.1.2.json_0x5_half.log") << "half";
    ASSERT_EQ(0, ::mkdir((m_home + "/report/GEN7").c_str(), 0700));
    d::removeUnoffered();
    EXPECT_EQ((std::set<std::string>{"GEN7", "json_0x5_owed.log"}), namedFiles());
    EXPECT_EQ(1u, keptAside());
    std::string path;
    for (const char* run : {"one", "two"}) {
        ASSERT_TRUE(d::take("json_0x5_owed.log", path));
        EXPECT_EQ(run, contentOf(path));
        std::remove(path.c_str());
    }
    ::rmdir((m_home + "/report/GEN7").c_str());
    EXPECT_TRUE(reportFiles().empty());
}

// A report written while downloads of its name go on is one more download:
// none of them finds its offer without a file. Runs that fall more than
// ten behind the newest are withdrawn with their files, so the downloads
// come oldest first, each at most once, and the newest always among them.
TEST_F(Downloads, EveryReportWrittenDuringDownloadsIsDownloadedOnce)
{
    namespace d = plugins::downloads;
    const int reports = 2000;
    std::atomic<bool> written(false);
    int offered = 0;
    std::thread writer([&] {
        for (int i = 0; i < reports; ++i)
            if (d::writeOffered("json_0x5_race.log", std::to_string(i))) ++offered;
        written = true;
    });
    std::vector<int> taken;
    std::string path;
    const auto takeOne = [&] {
        if (!d::take("json_0x5_race.log", path)) return false;
        const std::string content = contentOf(path);
        EXPECT_FALSE(content.empty()) << "an offer without its file";
        if (!content.empty()) taken.push_back(std::stoi(content));
        std::remove(path.c_str());
        return true;
    };
    while (!written) takeOne();
    writer.join();
    while (takeOne()) {
    }
    EXPECT_EQ(reports, offered);
    ASSERT_FALSE(taken.empty());
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
    EXPECT_EQ(taken.end(), std::adjacent_find(taken.begin(), taken.end()));
    EXPECT_EQ(reports - 1, taken.back());
    EXPECT_TRUE(reportFiles().empty());
}

TEST_F(Downloads, ANameWithCapitalsIsTakenByItsLowerCasedFormAndNoTwinBesideIt)
{
    namespace d = plugins::downloads;
    ASSERT_TRUE(d::writeOffered("Json_ServerReport.log", "report"));
    EXPECT_FALSE(d::writeOffered("json_serverreport.log", "other"));
    EXPECT_FALSE(d::offer("JSON_ServerReport.log"));
    EXPECT_EQ((std::set<std::string>{"Json_ServerReport.log"}), reportFiles());
    std::string served;
    ASSERT_TRUE(d::take("json_serverreport.log", served));
    EXPECT_EQ("report", contentOf(served));
    std::remove(served.c_str());
    EXPECT_TRUE(reportFiles().empty());
    EXPECT_FALSE(d::take("Json_ServerReport.log", served));
    // Once taken, the other spelling is free to be offered.
    ASSERT_TRUE(d::writeOffered("json_serverreport.log", "again"));
    ASSERT_TRUE(d::take("json_serverreport.log", served));
    std::remove(served.c_str());
}

TEST_F(Downloads, NamesTheRouteCannotReachAndFailedWritesAreNeverOffered)
{
    namespace d = plugins::downloads;
    for (const char* name : {"../x.log", "a/b.log", "", ".", ".."}) {
        EXPECT_FALSE(d::writeOffered(name, "x")) << name;
        EXPECT_FALSE(d::offer(name)) << name;
    }
    EXPECT_TRUE(reportFiles().empty());

    // A file of that name is left as it was, and no temporary stays.
    ASSERT_TRUE(d::writeOffered("kept.log", "old"));
    ASSERT_EQ(0, chmod((m_home + "/report").c_str(), 0500));
    const bool written = d::writeOffered("kept.log", "new");
    ASSERT_EQ(0, chmod((m_home + "/report").c_str(), 0700));
    // Root writes into any folder: the refusal shows only for other users.
    if (geteuid() != 0) {
        EXPECT_FALSE(written);
        EXPECT_EQ("old", contentOf(m_home + "/report/kept.log"));
    }
    EXPECT_EQ((std::set<std::string>{"kept.log"}), namedFiles());
    std::string path;

    // Without the folder nothing is written or offered.
    std::system(("rm -rf '" + m_home + "/report'").c_str());
    EXPECT_FALSE(d::writeOffered("gone.log", "x"));
    EXPECT_FALSE(d::take("gone.log", path));
}

std::vector<std::string> memberNames(const json::Object& o)
{
    std::vector<std::string> names;
    for (const json::Object::Member& m : o) names.push_back(m.name);
    return names;
}

TEST_F(Downloads, AReportIsAnsweredWithItsAddressSizeAndControllerOnlyOnceWritten)
{
    namespace d = plugins::downloads;
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    const std::string self = prefix + "/1.0/servers/0/controllers/gen7/3/operations/REPORT";
    // The body's location is the address the download route serves, for
    // every kind of report.
    struct Case {
        const char* what;
        const char* member;
        const char* selfType;
    } cases[] = {
        {"a drive report", "controller", "OPERATION"},
        {"the older event report", "eventhistory", "EVENT-HISTORY"},
    };
    const std::string address = prefix + "/1.0/servers/0/download/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCommand command(http::RestApi::POST, self);
        d::ReportAnswer report("0", "json_0x5_pd_8.log", self, prefix + "/1.0/servers/0/controllers/gen7/3");
        report.member = c.member;
        report.selfType = c.selfType;
        json::Object response;
        ASSERT_TRUE(d::offerReport(command, report, std::string(1024, 'x'), response));
        // The route's address of the file's name, with this run's token.
        const std::string served = command.responseHeader("Location");
        std::string name, run;
        ASSERT_TRUE(d::fromAddress(served, address, name, run)) << served;
        EXPECT_EQ("json_0x5_pd_8.log", name);
        EXPECT_EQ(address + name + "?run=" + run, served);
        EXPECT_EQ(16u, run.size()) << run;
        EXPECT_EQ((std::vector<std::string>{"value", "status", c.member}), memberNames(response));
        json::Object& value = response["value"];
        EXPECT_EQ(served, static_cast<json::String&>(value["properties"]["location"]).Value());
        json::Object& success = static_cast<json::Array&>(response["status"])[0];
        EXPECT_EQ(0, static_cast<json::Number&>(success["code"]).Value());
        json::Object& about = response[c.member];
        EXPECT_EQ((std::vector<std::string>{"self", "properties", "uris"}), memberNames(about));
        EXPECT_EQ(c.selfType, static_cast<json::String&>(about["self"]["type"]).Value());
        EXPECT_EQ(self, static_cast<json::String&>(about["self"]["uri"]).Value());
        json::Object& size = about["properties"]["size"];
        EXPECT_EQ((std::vector<std::string>{"value", "unit"}), memberNames(size));
        EXPECT_EQ(1, static_cast<json::Number&>(size["value"]).Value());
        EXPECT_EQ("KB", static_cast<json::String&>(size["unit"]).Value());
        EXPECT_EQ(prefix + "/1.0/servers/0/controllers/gen7/3",
                  static_cast<json::String&>(about["uris"]["controllers"]).Value());
        std::string path;
        ASSERT_TRUE(d::take("json_0x5_pd_8.log", run, path));
        std::remove(path.c_str());
    }

    // Without the report folder there is nothing to fetch: no address,
    // and the caller answers its failure on an untouched response.
    std::system(("rm -rf '" + m_home + "/report'").c_str());
    FakeCommand command(http::RestApi::POST, self);
    json::Object response;
    EXPECT_FALSE(d::offerReport(command, d::ReportAnswer("0", "json_0x5_pd_8.log", self, ""), "{}", response));
    EXPECT_TRUE(response.Empty());
    EXPECT_EQ("", command.responseHeader("Location"));
}

int firstCode(json::Object& response)
{
    json::Array& status = response["status"];
    json::Object& entry = status[0];
    return static_cast<int>(static_cast<json::Number&>(entry["code"]).Value());
}

TEST(ExceptionPolicy, PluginAndInputExceptionsAnswerTheirOwnCodeAndOthersLeave)
{
    namespace a = plugins::answers;
    json::Object plugin;
    EXPECT_EQ(500, a::exceptionsAnswered(plugin, []() -> a::Status {
        throw utils::PluginException("here", 1, "broken", 0x11004);
    }));
    EXPECT_EQ(0x11004, firstCode(plugin));
    json::Object input;
    EXPECT_EQ(400, a::exceptionsAnswered(input, []() -> a::Status { throw utils::InputException("here", 2, "bad"); }));
    EXPECT_EQ(2, firstCode(input));
    // A list that counts an input exception as its own failure.
    const auto listFailure = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
    json::Object listed;
    EXPECT_EQ(500, a::exceptionsAnswered(listed, listFailure,
                                         []() -> a::Status { throw utils::InputException("here", 2, "bad"); }));
    EXPECT_EQ(2, firstCode(listed));
    json::Object listedPlugin;
    EXPECT_EQ(500, a::exceptionsAnswered(listedPlugin, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST,
                                         []() -> a::Status { throw utils::PluginException("here", 1, "broken", 7); }));
    EXPECT_EQ(7, firstCode(listedPlugin));
    json::Object other;
    EXPECT_THROW(a::exceptionsAnswered(other, []() -> a::Status { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(other.Has("status"));

    // The routes that answer every exception alike keep what failed reads
    // wrote behind the first entry.
    json::Object partial;
    a::setStatus(partial, 0, "success");
    json::Array& entries = partial["status"];
    json::Object later;
    later["code"] = 12;
    entries.Insert(later);
    EXPECT_EQ(500, a::failureOnException(partial, "Test:steps", []() -> a::Status {
        throw std::runtime_error("no memory for the parameter block");
    }));
    EXPECT_EQ(1, firstCode(partial));
    EXPECT_EQ(2u, static_cast<json::Array&>(partial["status"]).Size());
    // A strict read that found the body of the wrong shape is the client's
    // error; a text that does not parse is not one of its.
    json::Object shape;
    EXPECT_EQ(400, a::failureOnException(shape, "Test:steps", []() -> a::Status {
        throw json::Exception("Object member not found: action");
    }));
    EXPECT_EQ(69633, firstCode(shape));
    json::Object parsed;
    EXPECT_EQ(500, a::failureOnException(parsed, "Test:steps", []() -> a::Status {
        throw json::ParseException("unexpected end", 3);
    }));
    EXPECT_EQ(1, firstCode(parsed));
}

// A refusal answered with its status alone gets the refusal's entry; an
// answer that says something already, or is no refusal, stays as it is.
TEST(ExceptionPolicy, OnlyABareRefusalIsGivenTheRefusalsEntry)
{
    namespace a = plugins::answers;
    typedef http::HTTPCommand H;
    const struct {
        const char* name;
        const char* body;
        H::HTTPStatus_ http;
        const char* after;
    } cases[] = {
        {"bare 400", "{}", H::HTTP_CLIENT_ERROR_BAD_REQUEST,
         R"({"status": [{"code": 2, "description": "Invalid Input"}]})"},
        {"bare 403", "{}", H::HTTP_CLIENT_ERROR_FORBIDDEN,
         R"({"status": [{"code": 5059, "description": "User does not posses sufficient permission to perform this )"
         R"(Operation."}]})"},
        {"400 behind a success entry", R"({"status": [{"code": 0, "description": "success"}, {"code": 12}]})",
         H::HTTP_CLIENT_ERROR_BAD_REQUEST,
         R"({"status": [{"code": 2, "description": "Invalid Input"}, {"code": 12}]})"},
        {"400 named", R"({"status": [{"code": 5002, "description": "x"}]})", H::HTTP_CLIENT_ERROR_BAD_REQUEST,
         R"({"status": [{"code": 5002, "description": "x"}]})"},
        {"a route's own shape", R"({"responses": []})", H::HTTP_CLIENT_ERROR_BAD_REQUEST, R"({"responses": []})"},
        {"no refusal", "{}", H::HTTP_SERVER_ERROR_INTERNAL, "{}"},
        {"success", "{}", H::HTTP_SUCCESS_OK, "{}"},
    };
    for (const auto& c : cases) {
        json::Object response;
        json::Reader::Read(response, c.body);
        a::nameBareRefusal(response, c.http);
        json::Object expected;
        json::Reader::Read(expected, c.after);
        EXPECT_EQ(json::Writer::ToString(expected), json::Writer::ToString(response)) << c.name;
    }

    // A JSON error names the member its look-up missed; any other
    // exception names nothing.
    json::Object missing;
    a::nameLeftRequest(missing, json::Exception("Object member not found: action"));
    json::Object& first = static_cast<json::Array&>(missing["status"])[0];
    EXPECT_EQ(69633, firstCode(missing));
    EXPECT_EQ("Schema validation error Additional Info: The request has no member \"action\".",
              static_cast<json::String&>(first["description"]).Value());
    json::Object other;
    a::nameLeftRequest(other, std::runtime_error("no memory"));
    EXPECT_EQ(2, firstCode(other));
    json::Object parsed;
    a::nameLeftRequest(parsed, json::ParseException("unexpected end", 3));
    EXPECT_EQ(2, firstCode(parsed));
}

TEST(ExceptionPolicy, OnlyTheClientsMalformedRequestIsLoggedBelowAFailure)
{
    namespace a = plugins::answers;
    const json::Exception missed("Object member not found: action");
    const plugins::body::Malformed shaped("spares holds a value that is not an object");
    const json::ParseException parsed("unexpected end", 3);
    const std::runtime_error other("no memory");
    const utils::PluginException plugin(__FILE__, __LINE__, "the command failed", 1);
    const struct {
        const char* name;
        const std::exception& e;
        log_level_t level;
    } cases[] = {
        {"a member missed", missed, DEBUG},
        {"a body of the wrong shape", shaped, DEBUG},
        {"a text that did not parse", parsed, ERROR},
        {"another exception", other, ERROR},
        {"a plugin exception", plugin, ERROR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.level, a::logLevelOf(c.e)) << c.name;
        // A failure takes the level the handler gives it.
        EXPECT_EQ(c.level == DEBUG ? DEBUG : CRITICAL, a::logLevelOf(c.e, CRITICAL)) << c.name;
    }
}

TEST(OperationDescriptor, MembersComeInTheSharedOrderWithOneEntryPerAction)
{
    plugins::OperationDescriptor d("/self", "/upon", "ENERGYPACK", "LEARN");
    d.actions = {{"START", true}, {"STOP", false, true}};
    d.state = "ACTIVE";
    EXPECT_EQ(
        "{\n\t\"self\" : {\n\t\t\"uri\" : \"/self\",\n\t\t\"type\" : \"OPERATION\"\n\t},\n\t\"upon\" : {\n\t\t\"uri\" : "
        "\"/upon\",\n\t\t\"type\" : \"ENERGYPACK\"\n\t},\n\t\"properties\" : {\n\t\t\"type\" : \"LEARN\",\n\t\t"
        "\"subType\" : \"NONE\",\n\t\t\"action\" : [\n\t\t\t\"START\",\n\t\t\t\"STOP\"\n\t\t],\n\t\t\"isAllowed\" : "
        "[\n\t\t\ttrue,\n\t\t\tfalse\n\t\t],\n\t\t\"isRebootRequired\" : [\n\t\t\tfalse,\n\t\t\ttrue\n\t\t],\n\t\t"
        "\"isProgressAvailable\" : false,\n\t\t\"state\" : \"ACTIVE\"\n\t}\n}",
        json::Writer::ToString(d.value()));

    // A route with an order of its own keeps it; what it does not name
    // follows in the shared order.
    std::vector<std::string> names;
    const json::Object value = d.value({"type", "subType", "state", "action"});
    for (const auto& member : static_cast<const json::Object&>(value["properties"])) names.push_back(member.name);
    EXPECT_EQ((std::vector<std::string>{"type", "subType", "state", "action", "isAllowed", "isRebootRequired",
                                        "isProgressAvailable"}),
              names);
}

TEST(OperationDescriptor, ParametersSuspensionAndProgressTakeTheirPlaces)
{
    const auto names = [](const json::Object& o) {
        std::vector<std::string> out;
        for (const auto& member : o) out.push_back(member.name);
        return out;
    };
    plugins::OperationDescriptor d("/self", "/upon", "PHYSICAL-DEVICE", "ERASE");
    d.actions = {{"START", true}};
    d.parameters["isDestructive"] = true;
    using At = plugins::OperationDescriptor::ParametersAt;
    const struct {
        At at;
        std::vector<std::string> members;
    } places[] = {
        {At::NOWHERE, {"self", "upon", "properties"}},
        {At::BEFORE_PROPERTIES, {"self", "upon", "parameters", "properties"}},
        {At::AFTER_PROPERTIES, {"self", "upon", "properties", "parameters"}},
    };
    for (const auto& p : places) {
        d.parametersAt = p.at;
        EXPECT_EQ(p.members, names(d.value()));
    }

    // Without a suspension, progress or state, none is written, also where
    // the order names them.
    d.state.clear();
    const json::Object plain = d.value({"type", "state", "isSuspended", "progress", "subType"});
    EXPECT_EQ((std::vector<std::string>{"type", "subType", "action", "isAllowed", "isRebootRequired",
                                        "isProgressAvailable"}),
              names(static_cast<const json::Object&>(plain["properties"])));
    d.state = "ONGOING";
    d.suspended = true;
    d.progress["percentage"] = 40.0;
    const json::Object running = d.value();
    const json::Object& properties = running["properties"];
    EXPECT_EQ((std::vector<std::string>{"type", "subType", "action", "isAllowed", "isRebootRequired",
                                        "isProgressAvailable", "state", "isSuspended", "progress"}),
              names(properties));
    EXPECT_TRUE(static_cast<const json::Boolean&>(properties["isSuspended"]).Value());
}

// A list of descriptors as the controller's operations answer it: a
// descriptor that is no object becomes an empty one with empty properties,
// and empty "parameters" or "progress" go.
TEST(Gen8OperationList, DescriptorsAreTidiedToWhatTheyHold)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"[1]", "[{\"properties\":{}}]"},
        {"[{\"parameters\":{},\"properties\":{\"progress\":{}}}]", "[{\"properties\":{}}]"},
        {"[{\"parameters\":[],\"properties\":{\"progress\":3}}]", "[{\"properties\":{}}]"},
        {"[{\"parameters\":{\"a\":1},\"properties\":{\"progress\":{\"p\":2}}}]",
         "[{\"parameters\":{\"a\":1},\"properties\":{\"progress\":{\"p\":2}}}]"},
        {"[{\"properties\":\"x\"}]", "[{\"properties\":{}}]"},
    };
    for (const auto& c : cases) {
        json::Object holder;
        json::Reader::Read(holder, std::string("{\"l\":") + c.in + "}");
        json::Array& list = holder["l"];
        plugins::gen8::tidyDescriptors(list);
        json::Object expected;
        json::Reader::Read(expected, std::string("{\"l\":") + c.out + "}");
        EXPECT_EQ(json::Writer::ToString(expected), json::Writer::ToString(holder)) << c.in;
    }
}

// A write whose row does not say that every access level may make it is
// refused for a read-only session, also when the server asks it of itself
// while serving that session: an energy pack's health would then be an
// empty 403. The rows the dispatcher once exempted by name say so on the
// row, and no other row does.
TEST(AnyLevelRows, AreExactlyTheWritesOnceExemptedByTheirLastSegment)
{
    const char* const exempt[] = {"report", "health", "batch", "schedule", "login", "user_", "event_"};
    std::size_t writes = 0;
    for (const auto& entry : launcher::PluginManager::get_instance()->getApiList()) {
        const http::RestApi& route = entry.first;
        std::string last = route.get_uri().substr(route.get_uri().rfind('/') + 1);
        utils::StringHelper::to_lower(last);
        const bool write = route.get_verb() != http::RestApi::GET;
        bool named = false;
        for (const char* word : exempt) named = named || last.find(word) != std::string::npos;
        if (write) ++writes;
        // A write only the server itself makes (under the monitor's session,
        // of no access level) may pass at every level whatever its name.
        if (entry.second->isInProcessOnly() && !named) continue;
        // A report only full access may ask for says so instead, and is
        // answered the permission refusal.
        const bool fullAccessOnly = entry.second->takesFullAccessOnly();
        if (fullAccessOnly) {
            EXPECT_FALSE(entry.second->writesAtAnyLevel()) << route.get_uri();
        }
        EXPECT_EQ(write && named && route.isAuthenticationRequired(),
                  entry.second->writesAtAnyLevel() || fullAccessOnly)
            << route.get_verb_str() << " " << route.get_uri();
    }
    EXPECT_GT(writes, 10u) << "the storage, login, batch and event rows are registered";
}

}  // namespace

namespace {

std::string inCase(std::string text, bool upper)
{
    for (char& c : text) c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                                     : std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// One meaning of "this host" for every caller, and the marker apart from it.
TEST(ServerIds, ThisHostIsZeroItsAddressOrItsNameInAnyCaseAndAMarkedIdIsNever)
{
    const utils::System* system = utils::System::get_instance();
    const std::string mac = system->getMACAddress();
    std::string name;
    system->getHostName(name);
    const std::string marker = plugins::AuthenticationPlugin::RESERVED_DOMAIN_MARKER;
    struct Case {
        std::string id;
        bool thisHost;
        bool marked;
    };
    std::vector<Case> cases = {
        {"0", true, false},          {"", false, false},
        {"00", false, false},        {"0 ", false, false},
        {"no-such-host", false, false}, {"peer" + marker, false, true},
    };
    for (bool upper : {false, true}) {
        if (mac != "0" && !mac.empty()) {
            cases.push_back({inCase(mac, upper), true, false});
            cases.push_back({inCase(mac, upper) + marker, false, true});
        }
        if (!name.empty()) {
            cases.push_back({inCase(name, upper), true, false});
            cases.push_back({inCase(name, upper) + marker, false, true});
        }
    }
    for (const Case& c : cases) {
        EXPECT_EQ(c.thisHost, plugins::isThisHostId(c.id)) << "'" << c.id << "'";
        EXPECT_EQ(c.marked, plugins::isMarkedRemoteId(c.id)) << "'" << c.id << "'";
        // Every name of this host keys as "0"; any other id as it is.
        EXPECT_EQ(c.thisHost ? std::string("0") : c.id, plugins::serverKey(c.id)) << "'" << c.id << "'";
    }
    if (mac == "0" || mac.empty()) return;
    const struct {
        std::string path, keyed;
    } paths[] = {
        {"/1.0/servers/" + mac + "/controllers/gen7/0", "/1.0/servers/0/controllers/gen7/0"},
        {"/orvane/api/1.0/servers/" + inCase(mac, false) + "?header=1", "/orvane/api/1.0/servers/0?header=1"},
        {"/1.0/servers/" + mac, "/1.0/servers/0"},
        {"/1.0/servers/0/controllers", "/1.0/servers/0/controllers"},
        {"/1.0/servers/peer" + marker + "/controllers", "/1.0/servers/peer" + marker + "/controllers"},
        {"/1.0/alerts/7/event/114", "/1.0/alerts/7/event/114"},
    };
    for (const auto& p : paths) EXPECT_EQ(p.keyed, plugins::serverKeyedPath(p.path)) << p.path;
}

// A route is matched on its lowercased path: each spelling of one path,
// the host's names included, keys as one, and the query stays as written.
TEST(ServerIds, EverySpellingOfAPathKeysAsTheRouteItReaches)
{
    const std::string mac = utils::System::get_instance()->getMACAddress();
    const std::string marker = plugins::AuthenticationPlugin::RESERVED_DOMAIN_MARKER;
    std::vector<std::pair<std::string, std::string>> paths = {
        {"/1.0/servers/0/HEALTH", "/1.0/servers/0/health"},
        {"/1.0/SERVERS/0/health", "/1.0/servers/0/health"},
        {"/Orvane/API/1.0/Servers/0/Health", "/orvane/api/1.0/servers/0/health"},
        {"/1.0/Servers/0/Controllers/GEN8/0?Details=True", "/1.0/servers/0/controllers/gen8/0?Details=True"},
        {"/1.0/SERVERS/Peer" + inCase(marker, true) + "/health", "/1.0/servers/peer" + marker + "/health"},
        {"/1.0/Alerts/7", "/1.0/alerts/7"},
    };
    if (mac != "0" && !mac.empty()) {
        paths.push_back({"/1.0/SERVERS/" + inCase(mac, true) + "/Health", "/1.0/servers/0/health"});
        paths.push_back({"/1.0/servers/" + inCase(mac, false) + "?X=1", "/1.0/servers/0?X=1"});
    }
    for (const auto& p : paths) EXPECT_EQ(p.second, plugins::serverKeyedPath(p.first)) << p.first;
}

namespace {

// A member of a few named values is read only as one of them, exactly.
TEST(BodyReader, AMemberOfNamedValuesTakesOnlyTheTextsListed)
{
    json::Object body;
    json::Reader::Read(body, R"({"exact": "FDE", "lower": "fde", "empty": "", "number": 1})");
    const struct {
        const char* key;
        plugins::body::Result result;
        const char* value;
    } cases[] = {{"exact", plugins::body::READ, "FDE"},
                 {"lower", plugins::body::WRONG_TYPE, "kept"},
                 {"empty", plugins::body::WRONG_TYPE, "kept"},
                 {"number", plugins::body::WRONG_TYPE, "kept"},
                 {"absent", plugins::body::ABSENT, "kept"}};
    for (const auto& c : cases) {
        std::string value = "kept";
        EXPECT_EQ(plugins::body::readOneOf(body, c.key, {"NONE", "FDE"}, value), c.result) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
}

}  // namespace
