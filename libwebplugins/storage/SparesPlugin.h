#pragma once
// The hot spares of an older-generation RAID controller, one by one: a
// spare is named by its drive's device id and described from the spare
// record of the configuration, the drive groups it protects whole and the
// drive's own answer.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class SparesPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;
    // Array references by a 16-bit key, in ascending key order.
    typedef std::map<std::uint16_t, std::vector<std::uint16_t>> ReferenceTable;

    SparesPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~SparesPlugin() override;

    // GET /1.0/servers/{server_id}/controllers/gen7/{controller_id}/spares
    Status getSparesList(const RestParams& params, const json::Object& request, json::Object& response);
    // GET /1.0/servers/{server_id}/controllers/gen7/{controller_id}/spares/{spare_id}
    Status getSparesInfo(const RestParams& params, const json::Object& request, json::Object& response);

    // The drive groups of a configuration, keyed by the array of their
    // first logical drive's first span (so in the scan's order), each with
    // the arrays that drive spans. A logical drive the scan leaves out
    // forms none.
    static ReferenceTable driveGroupsOf(const records::ConfigDataView& view);
    // The number the scan gives the drive group a logical drive lies on:
    // the place of the group holding its first span's array. False for a
    // drive that forms no drive group.
    static bool driveGroupNumberOf(const records::ConfigDataView& view, const unsigned char* ld,
                                   std::uint32_t& number);
    // The place, counted from 0 in ascending key order, of the first drive
    // group whose arrays are exactly these; 255 when none is.
    static std::uint16_t getDriveGroupId(const ReferenceTable& driveGroups, const std::vector<std::uint16_t>& refs);
    // The drive groups a spare protects whole, in ascending key order of
    // its coverage.
    static void populateDriveGuopIdsForSpares(const ReferenceTable& driveGroups, const ReferenceTable& coverage,
                                              std::vector<std::uint16_t>& ids);
};

class SparesPluginProxy : public PluginProxy<SparesPlugin> {
public:
    explicit SparesPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
