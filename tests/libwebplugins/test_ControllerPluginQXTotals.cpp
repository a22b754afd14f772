// The QX controller plugin's capacity totals over drive routes of the test's
// own: a drive list under the controller URI (every drive, or the online
// candidates) and one route per drive, answering what each case puts on
// the shelf.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeCommand.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/storage/ControllerPluginQX.h"

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;

const char* const CONTROLLER = "/1.0/servers/0/totalsrig/1";
const double GIB = 2097152;  // blocks of 512 bytes

struct ShelfDrive {
    std::string id;
    int status;           // the drive route's answer
    json::Object answer;  // its body, whatever the status
};

// What the routes answer in the running case.
struct Shelf {
    int listStatus = 200;
    json::UnknownElement count;  // the list's "count", as written
    std::vector<ShelfDrive> drives;
} shelf;

json::Object drive(double blocks, double fwState)
{
    json::Object answer;
    answer["sizeInBlocks"] = blocks;
    answer["fwState"] = fwState;
    return answer;
}

std::string prefixed(const std::string& path) { return launcher::Preferences::get_instance()->get_uri_prefix() + path; }

class DriveRoutes : public plugins::BasePlugin {
public:
    using plugins::BasePlugin::BasePlugin;

    // The list of every drive names each one's URI in "self".
    Status everyDrive(const plugins::RestParams&, const json::Object&, json::Object& response)
    {
        return list(response, [](const std::string& uri) {
            json::Object entry;
            json::Object self;
            self["uri"] = uri;
            entry["self"] = self;
            return entry;
        });
    }
    // The list of online candidates names it in the entry itself.
    Status onlineCandidates(const plugins::RestParams&, const json::Object&, json::Object& response)
    {
        return list(response, [](const std::string& uri) {
            json::Object entry;
            entry["uri"] = uri;
            return entry;
        });
    }
    Status oneDrive(const plugins::RestParams& params, const json::Object&, json::Object& response)
    {
        for (const ShelfDrive& d : shelf.drives) {
            if (d.id != params.at("{drive_id}")) continue;
            response = d.answer;
            return static_cast<Status>(d.status);
        }
        return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
    }

private:
    template <typename Entry>
    Status list(json::Object& response, Entry entryOf)
    {
        if (shelf.listStatus != 200) return static_cast<Status>(shelf.listStatus);
        json::Array values;
        for (const ShelfDrive& d : shelf.drives)
            values.Insert(entryOf(prefixed(std::string(CONTROLLER) + "/drives/" + d.id)));
        response["count"] = shelf.count;
        response["values"] = values;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

using namespace plugins::routes;
const plugins::Route<DriveRoutes> DRIVE_ROUTES[] = {
    {http::RestApi::GET, "/1.0/servers/{server_id}/totalsrig/{controller_id}/physicaldevices", SESSION,
     &DriveRoutes::everyDrive, "everyDrive"},
    {http::RestApi::GET, "/1.0/servers/{server_id}/totalsrig/{controller_id}/physicaldisks", SESSION,
     &DriveRoutes::onlineCandidates, "onlineCandidates"},
    {http::RestApi::GET, "/1.0/servers/{server_id}/totalsrig/{controller_id}/drives/{drive_id}", SESSION,
     &DriveRoutes::oneDrive, "oneDrive"},
};

class DriveRoutesProxy : public plugins::PluginProxy<DriveRoutes> {
public:
    explicit DriveRoutesProxy(const launcher::PluginManager* manager) : PluginProxy(manager, DRIVE_ROUTES) {}
};

struct Totals {
    int status;
    double total;
    std::string unit;
};

class StorageTotals : public ::testing::Test {
protected:
    void SetUp() override
    {
        static plugins::PluginRegistration<DriveRoutesProxy> registered;
        shelf = Shelf();
    }

    // Both totals, each starting from a total and unit that show whether
    // they were written.
    void run(Totals& all, Totals& online)
    {
        FakeCommand client(http::RestApi::GET, CONTROLLER);
        const plugins::ControllerPluginQX plugin(&client, nullptr);
        all = {0, -1, "untouched"};
        online = all;
        all.status = plugin.getTotalStorageInfo(all.total, all.unit, prefixed(CONTROLLER));
        online.status = plugin.getConfigStorageInfo(online.total, online.unit, prefixed(CONTROLLER));
    }
};

TEST_F(StorageTotals, CountZeroGivesZeroInTheBaseUnit)
{
    shelf.drives = {{"1", 200, drive(GIB, 24)}};
    shelf.count = 0.0;
    Totals all, online;
    run(all, online);
    for (const Totals& t : {all, online}) {
        EXPECT_EQ(t.status, 200);
        EXPECT_EQ(t.total, 0);
        EXPECT_EQ(t.unit, "B");
    }
}

TEST_F(StorageTotals, EveryReadableDriveCountsAndOnlineOnesOnlyInTheConfiguredTotal)
{
    shelf.drives = {
        {"1", 200, drive(GIB, 24)},
        {"2", 200, drive(GIB, 24)},
        {"3", 200, drive(GIB, 0)},
        {"4", 500, drive(GIB, 24)},  // its request fails, whatever it answers
    };
    // Answers that lack a member leave their drive out of the total that
    // needs it instead of failing the request.
    json::Object sizeless;
    sizeless["fwState"] = 24.0;
    json::Object stateless;
    stateless["sizeInBlocks"] = GIB;
    json::Object wrongTypes;
    wrongTypes["sizeInBlocks"] = "1048576";
    wrongTypes["fwState"] = "24";
    shelf.drives.push_back({"5", 200, sizeless});
    shelf.drives.push_back({"6", 200, stateless});
    shelf.drives.push_back({"7", 200, wrongTypes});
    // A count beyond the list visits the entries there are.
    shelf.count = double(shelf.drives.size() + 3);

    Totals all, online;
    run(all, online);
    EXPECT_EQ(all.status, 200);
    EXPECT_EQ(all.total, 4);  // drives 1, 2, 3 and 6
    EXPECT_EQ(all.unit, "GB");
    EXPECT_EQ(online.status, 200);
    EXPECT_EQ(online.total, 2);  // drives 1 and 2
    EXPECT_EQ(online.unit, "GB");
}

TEST_F(StorageTotals, CountBelowTheListVisitsOnlyTheFirstDrives)
{
    shelf.drives = {{"1", 200, drive(GIB, 24)}, {"2", 200, drive(GIB, 24)}};
    shelf.count = 1.0;
    Totals all, online;
    run(all, online);
    EXPECT_EQ(all.total, 1);
    EXPECT_EQ(online.total, 1);
}

TEST_F(StorageTotals, FailedListAnswersItsStatusAndWritesNothing)
{
    shelf.drives = {{"1", 200, drive(GIB, 24)}};
    shelf.count = 1.0;
    for (int failure : {404, 500}) {
        SCOPED_TRACE(failure);
        shelf.listStatus = failure;
        Totals all, online;
        run(all, online);
        for (const Totals& t : {all, online}) {
            EXPECT_EQ(t.status, failure);
            EXPECT_EQ(t.total, -1);
            EXPECT_EQ(t.unit, "untouched");
        }
    }
}

}  // namespace
