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
#include "libwebplugins/kit/SpareGroups.h"

namespace plugins {

class SparesPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;
    // Each drive group's arrays, keyed by its first array.
    typedef sparegroups::GroupArrays ReferenceTable;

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
};

class SparesPluginProxy : public PluginProxy<SparesPlugin> {
public:
    explicit SparesPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
