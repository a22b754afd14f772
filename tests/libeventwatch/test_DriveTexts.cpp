// Drive texts, operation elements, progress times and device-type codes
// of older-generation events, from the command table's answers and from
// the in-process routes the decoder reads: one drive, one enclosure and a
// JBOD logical drive's drive ("?jbodid=1"), stood in for here by a plugin
// of the test's own.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EventFixtures.h"
#include "libeventwatch/QXJsonEvent.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/PluginRoutes.h"

using fixtures::Gen7Record;
using plugins::QXJsonEvent;

namespace {

// What the stand-in routes answer; status 0 leaves a route unregistered
// in effect (404).
struct Answers {
    int status = 0;
    int drivePosition = 1;
    std::string boxId;
    std::string jbodDrive = "12";
};
Answers& answers()
{
    static Answers current;
    return current;
}

class StandInPlugin : public plugins::BasePlugin {
public:
    using plugins::BasePlugin::BasePlugin;
    typedef http::HTTPCommand::HTTPStatus_ Status;

    Status drive(const plugins::RestParams&, const json::Object&, json::Object& response)
    {
        if (answers().status != 200) return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
        json::Object& enclosure = static_cast<json::Object&>(
            static_cast<json::Object&>(static_cast<json::Object&>(response["value"])["properties"])["enclosure"]);
        enclosure["connectors"] = fixtures::parse(R"(["C0", "C1"])");
        enclosure["position"] = answers().drivePosition;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    Status enclosure(const plugins::RestParams&, const json::Object&, json::Object& response)
    {
        if (answers().status != 200) return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
        json::Object& properties =
            static_cast<json::Object&>(static_cast<json::Object&>(response["value"])["properties"]);
        properties["connectors"] = fixtures::parse(R"(["C2"])");
        properties["position"] = 3;
        static_cast<json::Object&>(properties["box"])["displayId"] = answers().boxId;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    Status jbodDrive(const plugins::RestParams&, const json::Object&, json::Object& response)
    {
        if (answers().status != 200 || m_Command->getQueryValue("jbodid") != "1")
            return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
        static_cast<json::Object&>(response["value"])["displayId"] = answers().jbodDrive;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

using namespace plugins::routes;
const plugins::Route<StandInPlugin> STAND_IN_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{device_id}", NO_SESSION,
     PLUGIN_HANDLER(StandInPlugin, drive)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/enclosures/{enclosure_id}", NO_SESSION,
     PLUGIN_HANDLER(StandInPlugin, enclosure)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualDrives/{vd_id}/physicalDevices",
     NO_SESSION, PLUGIN_HANDLER(StandInPlugin, jbodDrive)},
};

class StandInProxy : public plugins::PluginProxy<StandInPlugin> {
public:
    explicit StandInProxy(const launcher::PluginManager* manager) : PluginProxy(manager, STAND_IN_ROUTES) {}
    // Newer than the storage plugins, so that the manager gives the routes
    // to the stand-in even where a real plugin registered them first.
    std::string getPluginVersion() const override { return "1.00.01"; }
};

class DriveTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { static plugins::PluginRegistration<StandInProxy> registration; }
    void SetUp() override
    {
        fixtures::state() = fixtures::TableState();
        answers() = Answers();
    }
    // The routes stay registered; later suites find them answering 404.
    void TearDown() override { answers() = Answers(); }
    // The drive text of a spare event for device 9, enclosure index 2, slot 4.
    static std::string driveText(unsigned char extension = 0, std::uint16_t deviceId = 9, std::uint16_t locale = 2)
    {
        QXJsonEvent decoder(0, Gen7Record(22, 1, locale).u16(0, deviceId).u8(2, 2).u8(3, 4).u8(44, extension).record,
                            fixtures::gen7Table(), "SRV");
        return static_cast<const json::String&>(decoder.m_parameters[0]).Value();
    }
};

TEST_F(DriveTexts, ADriveIsNamedByConnectorPositionAndSlotOrByBoxAndBay)
{
    const unsigned char BOX_AND_BAY = 1, BOX_3 = (3 << 1) | 1;
    const struct {
        const char* name;
        std::function<void()> arrange;
        unsigned char extension;
        std::uint16_t deviceId;
        const char* text;
    } cases[] = {
        {"the drive's enclosure answers", [] { answers().status = 200; }, 0, 9, "C0:1:4 (EnclosureId: 2; DeviceId: 9) "},
        {"position unknown", [] { answers().status = 200, answers().drivePosition = -1; }, 0, 9,
         "C0:-:4 (EnclosureId: 2; DeviceId: 9) "},
        {"no details", [] {}, 0, 9, "-:0:4 (EnclosureId: 2; DeviceId: 9) "},
        {"box 0", [] { answers().status = 200; }, BOX_AND_BAY, 9, "C0,Bay=4 (DeviceId: 9) "},
        {"box 3", [] { answers().status = 200; }, BOX_3, 9, "C0,Box=3,Bay=4 (DeviceId: 9) "},
        {"a host-bus adapter", [] { fixtures::state().kind = "IT"; }, 0, 9, "-:-4 (EnclosureIndex: 2; DeviceId: 9) "},
        {"controller unreadable", [] { fixtures::state().controllerInfoStatus = 1; }, 0, 9, " - "},
        {"the enclosure as a drive that cannot be read", [] { fixtures::state().pdInfoStatus = 1; }, 0, 2,
         "-:(DeviceId: 2) "},
        {"the same in a box", [] { fixtures::state().pdInfoStatus = 1, answers().status = 200; }, BOX_3, 2,
         " C2,Box=3 "},
        {"an enclosure device", [] { fixtures::state().pdDeviceType = 13, answers().status = 200; }, 0, 9,
         "C2:3 (DeviceId: 9) "},
        {"an enclosure of a host-bus adapter",
         [] { fixtures::state().pdDeviceType = 13, fixtures::state().kind = "IT", answers().status = 200; }, 0, 9,
         "C2:3 (DeviceId: 9) "},
        {"whose status cannot be read",
         [] {
             fixtures::state().pdDeviceType = 13, fixtures::state().kind = "IT", fixtures::state().enclosureStatus = 1;
         },
         0, 9, "-:(DeviceId: 9) "},
    };
    for (const auto& c : cases) {
        SetUp();
        c.arrange();
        EXPECT_EQ(driveText(c.extension, c.deviceId), c.text) << c.name;
    }
}

TEST_F(DriveTexts, ProgressEventsNameTheOneRunningOperationAndItsRemainingTime)
{
    const std::string C = fixtures::controllerPath("gen7", 0);
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<Gen7Record()> record;
        const char* parameters;
        std::string uri;
        const char* type;
    } cases[] = {
        {"logical drive, elapsed time divided", [] { fixtures::state().ldActive = 0x04; },
         [] { return Gen7Record(7).u16(0, 3).u16(4, 6554).u16(6, 120); }, "[3, 10, 1080]",
         C + "/virtualDrives/3/operations/INITIALIZATION", "OPERATION"},
        {"logical drive, elapsed time multiplied",
         [] { fixtures::state().eventOptions = 0x20, fixtures::state().ldPausedWord = 0x08; },
         [] { return Gen7Record(7).u16(0, 3).u16(4, 6554).u16(6, 120); }, "[3, 10, 10800]",
         C + "/virtualDrives/3/operations/EXPANSION", "OPERATION"},
        {"two operations at once", [] { fixtures::state().ldActive = 0x09; },
         [] { return Gen7Record(7).u16(0, 3).u16(4, 65535).u16(6, 5); }, "[3, 100, 0]", C + "/virtualDrives/3",
         "VIRTUAL-DRIVE"},
        {"the logical drive cannot be read", [] { fixtures::state().ldInfoStatus = 1; },
         [] { return Gen7Record(7).u16(0, 3); }, "[3, 0, 0]", C + "/virtualDrives/3", "VIRTUAL-DRIVE"},
        {"the controller no longer lists the logical drive", [] { fixtures::state().ldListed = 2; },
         [] { return Gen7Record(7).u16(0, 3).u16(4, 6554).u16(6, 120); }, "[3, 10, 1080]", C + "/virtualDrives/3",
         "VIRTUAL-DRIVE"},
        {"a JBOD's drive", [] { fixtures::state().pdActive = 0x01, answers().status = 200; },
         [] { return Gen7Record(7).u16(0, 3).u8(3, 2).u16(4, 32768).u16(6, 10); }, "[3, 50, 0]",
         C + "/physicalDevices/12/operations/REBUILD", "OPERATION"},
        {"a drive's sanitize counts its own byte only",
         [] { fixtures::state().pdActive = 0x40, fixtures::state().pdPausedWord = 0x40; },
         [] { return Gen7Record(14).u16(0, 9).u16(4, 16384).u16(6, 120); },
         R"(["-:0:0 (EnclosureId: 0; DeviceId: 9) ", 25, 300])", C + "/physicalDevices/9/operations/SANITIZE",
         "OPERATION"},
        {"a paused drive operation", [] { fixtures::state().pdPausedWord = 0x02; },
         [] { return Gen7Record(14).u16(0, 9); }, R"(["-:0:0 (EnclosureId: 0; DeviceId: 9) ", 0, 0])",
         C + "/physicalDevices/9/operations/PATROL-READ", "OPERATION"},
    };
    for (const auto& c : cases) {
        SetUp();
        c.arrange();
        QXJsonEvent decoder(0, c.record().record, fixtures::gen7Table(), "srv");
        EXPECT_EQ(fixtures::show(decoder.m_parameters), fixtures::show(fixtures::parse(c.parameters))) << c.name;
        json::Object element;
        element["uri"] = c.uri;
        element["type"] = c.type;
        json::Array elements;
        elements.Insert(element);
        EXPECT_EQ(fixtures::show(decoder.m_affectedElements), fixtures::show(elements)) << c.name;
    }
    // A history's event about a drive deleted since: its information, which
    // would fail, is not read.
    SetUp();
    fixtures::state().ldListed = 2;
    const QXJsonEvent gone(0, Gen7Record(7).u16(0, 3).record, fixtures::gen7Table(), "srv");
    EXPECT_EQ(0, fixtures::state().ldInfoReads);
}

TEST_F(DriveTexts, DeviceTypeCodesAndSlotNamesNeedAControllerNamedByHostSlot)
{
    auto first = [](const Gen7Record& record) {
        QXJsonEvent decoder(0, record.record, fixtures::gen7Table(), "srv");
        return fixtures::show(decoder.m_parameters[0]);
    };
    EXPECT_EQ(first(Gen7Record(10, 112).u16(0, 5).u8(2, 5)), "255");
    fixtures::state().oemType = 3;
    EXPECT_EQ(first(Gen7Record(10, 112).u16(0, 5).u8(2, 5)), "13");
    EXPECT_EQ(first(Gen7Record(10, 112).u16(0, 5).u8(2, 6)), "0");
    EXPECT_EQ(first(Gen7Record(53, 1, 4).u16(0, 5).u8(2, 6)), "13");
    fixtures::state().oemStatus = 1;
    EXPECT_EQ(first(Gen7Record(53).u16(0, 5).u8(2, 5)), "255");

    // Slot names: the connector, the enclosure's box and the bay.
    fixtures::state() = fixtures::TableState();
    fixtures::state().oemType = 3;
    auto slot = [](std::uint8_t connector) {
        QXJsonEvent decoder(0, Gen7Record(58).u16(0, 2).u16(2, 5).u8(4, connector).record, fixtures::gen7Table(),
                            "srv");
        return fixtures::show(decoder.m_parameters);
    };
    EXPECT_EQ(slot(1), fixtures::show(fixtures::parse(R"(["2", "5"])")));
    answers().status = 200;
    answers().boxId = "2";
    EXPECT_EQ(slot(1), fixtures::show(fixtures::parse(R"([" C1,Box=2,Bay=5", ""])")));
    answers().boxId = "0";
    EXPECT_EQ(slot(0), fixtures::show(fixtures::parse(R"([" C0,Bay=5", ""])")));
    EXPECT_EQ(slot(8), fixtures::show(fixtures::parse(R"([" -,Bay=5", ""])")));
    fixtures::state().connectorStatus = 1;
    EXPECT_EQ(slot(1), fixtures::show(fixtures::parse(R"(["2", "5"])")));
}

TEST_F(DriveTexts, AJbodLogicalDriveIsTheDriveBehindIt)
{
    answers().status = 200;
    QXJsonEvent decoder(0, Gen7Record(2).u16(0, 5).u8(3, 2).record, fixtures::gen7Table(), "SRV");
    EXPECT_EQ(static_cast<const json::String&>(static_cast<const json::Object&>(decoder.m_affectedElements[0])["uri"])
                  .Value(),
              fixtures::controllerPath("gen7", 0).replace(fixtures::controllerPath("gen7", 0).find("srv"), 3, "SRV") +
                  "/physicalDevices/12");
    answers().jbodDrive = "";
    QXJsonEvent unnamed(0, Gen7Record(2).u16(0, 5).u8(3, 2).record, fixtures::gen7Table(), "srv");
    const std::string uri =
        static_cast<const json::String&>(static_cast<const json::Object&>(unnamed.m_affectedElements[0])["uri"])
            .Value();
    EXPECT_EQ(uri.substr(uri.size() - 18), "/physicalDevices/0");
}

}  // namespace
