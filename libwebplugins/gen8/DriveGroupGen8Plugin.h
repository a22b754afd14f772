#pragma once
// The drive groups of a Gen8 controller as the array scan finds them: the
// controller's (or, when asked, its foreign) configuration read afresh on
// every request and answered as one document of drive groups with their
// spans, drives and logical drives, the hot spares, and which foreign
// drives may be imported. The other Gen8 routes read their groups from it
// in process. The drive-group list and each group are read from the scan.

#include <cstdint>
#include <string>
#include <vector>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/kit/SpareGroups.h"

namespace plugins {

class DriveGroupGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    DriveGroupGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~DriveGroupGen8Plugin() override;

    Status scanAllArrays(const RestParams& params, const json::Object& request, json::Object& response);
    // The controller's drive groups, each as one group's answer, kept when
    // a drive of it is foreign exactly when foreign groups are asked for.
    Status getDriveGroupsInfoArray(const RestParams& params, const json::Object& request, json::Object& response);
    // One drive group: its links, counts, drive lists, health and the
    // drives a running expansion adds.
    Status getDriveGroupsInfo(const RestParams& params, const json::Object& request, json::Object& response);

    // The dedicated spares that serve one group, once each in ascending
    // device id, each as the spare route answers it
    // (DriveGroupGen8Spares.cpp).
    Status getDrivesGroupsSparePdList(const RestParams& params, const json::Object& request, json::Object& response);

    // What a new virtual drive in a free space of the group may be: the
    // controller's limits and their use, the group's RAID level, the free
    // target ids and free spaces, and each setting's default and choices.
    Status getDGConfigurationService(const RestParams& params, const json::Object& request, json::Object& response);
    // A group's free spaces, each numbered group x 1024 + its place in the
    // group, and one of them by that number.
    Status getDriveGroupFreeSpacesList(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupFreeSpace(const RestParams& params, const json::Object& request, json::Object& response);

    // The text of a reason a foreign drive cannot be imported.
    static std::string getNonImportableReasonMessage(std::uint32_t code);

    // The drive groups of a configuration read (its logical drives,
    // their parameters and their spans, results 2, 4 and 5), numbered as
    // the scan numbers them; the arrays no logical drive spans go to
    // withoutLogicalDrives when it is given.
    static sparegroups::GroupArrays groupsOf(const void* logicalDrives, const void* parameters, const void* spans,
                                             std::vector<std::uint16_t>* withoutLogicalDrives = nullptr);
};

class DriveGroupGen8PluginProxy : public PluginProxy<DriveGroupGen8Plugin> {
public:
    explicit DriveGroupGen8PluginProxy(const launcher::PluginManager* manager);
};

namespace gen8 {

class ControllerAccess8;

// The array scan of the configuration a request asks for, as the routes of
// a drive group read it in process: "?foreign=1" reads the foreign one.
std::string arrayScanPath(const ControllerAccess8& access);

// The scan's entry of the drive group a route's path names (groupText, as
// the client wrote it), found as the group's GET finds it, for the GET and
// every list below the group alike: the entry whose number's text is the
// path's exactly ("03" is not group 3), and with "?foreign=1" a group of
// the foreign configuration only. Null with the refusal answered as the GET
// answers: a text that is no group number 69633, 404; a group the scan does
// not hold 5060, 400. What the GET does not find, no list below it lists.
const json::Object* lookUpDriveGroup(ControllerAccess8& access, const json::Object& scan, const std::string& groupText);

// Whether the scanned drive group is under reconstruction (a running
// expansion grows its array), by the data rule's reading: such a group
// lists no free space and takes no new virtual drive.
bool underReconstruction(ControllerAccess8& access, const json::Object& group);

// The drive group a route below it is upon (the list of its operations,
// an operation's descriptor and its write), found as the group's GET
// finds it, with the same query, before anything else of the request is
// read or sent: the controller opened as the GET opens it, then
// lookUpDriveGroup over the scan of arrayScanPath. False with the GET's
// refusal answered and its status in refusal: no operation answers a group
// its GET does not find.
bool groupFoundAsItsGet(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                        http::HTTPCommand::HTTPStatus_& refusal);

}  // namespace gen8

}  // namespace plugins
