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

}  // namespace plugins
