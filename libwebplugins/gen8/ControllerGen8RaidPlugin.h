#pragma once
// The Gen8 RAID controller plugin: a newer-generation controller as a
// whole. Its route table holds the controller's information resource
// (identity, compatibility, health, capabilities, counts, versions,
// limits, settings, schedules, functions and links), its configuration
// overview and clearing, the property update and the diagnostics dump;
// the value names of the controller's firmware codes and the limits other
// answers share are its own operations as well.

#include <cstdint>
#include <map>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/kit/CreationRules.h"

namespace plugins {

class ControllerGen8RaidPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ControllerGen8RaidPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ControllerGen8RaidPlugin() override;

    Status getGen8ControllerInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8Configuration(const RestParams& params, const json::Object& request, json::Object& response);
    Status clearGen8Configuration(const RestParams& params, const json::Object& request, json::Object& response);
    // What a new virtual drive may be: limits, free target ids, counts,
    // the RAID levels with their span distributions, the drive groups, the
    // settings and the allowed configurations with their sizes.
    Status getGen8ConfigurationService(const RestParams& params, const json::Object& request,
                                       json::Object& response);

    // Span matrices {"allowedPDCount", "spanDepthPerPDCount"} of the
    // spanned levels, counts up to maxDrives (below 65534); and the
    // distribution [{"count", "possibleSpanCount"}] one of them gives.
    static void populateRaid00Matrix(std::uint16_t maxDrives, json::Object& matrix);
    // A RAID 10 of up to MOST_R10_SPAN_DRIVES drives is offered as one
    // span, in whatever spans a creation asks; a wider one in the span
    // counts whose spans hold that many at most, never more than
    // mostSpans (0: no bound).
    static void populateRaid10Matrix(std::uint16_t maxDrives, json::Object& matrix, std::uint16_t mostSpans = 0);
    static void populateRaid50Matrix(std::uint16_t maxDrives, json::Object& matrix);
    static void populateRaid60Matrix(std::uint16_t maxDrives, json::Object& matrix, std::uint8_t minPerSpan);
    // The "raidLevels" the configuration service lists for a controller of
    // this static information, its span layouts bounded by `freeDrives`:
    // what a creation on the controller may build.
    static json::Array serviceRaidLevels(const unsigned char* staticInfo, std::uint16_t freeDrives);
    static void wrapSpanMatrix(const json::Object& matrix, json::Array& distribution);
    // The usable NVMe SSDs of a drive listing (taken by value): the
    // unconfigured ones that are not foreign are appended and counted into
    // available, the online ones counted into configured; neither counter
    // is cleared. Unlike the older controllers', an unusable drive is not
    // counted at all.
    static void filterOutNonConfigurableNvmeDrives(json::Object listing, json::Array& selected,
                                                   std::uint16_t& available, std::uint16_t& configured);
    // Whether an unmap (write-same unmap) group may take the RAID level of
    // this text: the first of its drives that supports the kind of unmap
    // decides by its capability for the level.
    static bool validateUnmapDrivesCapability(std::string raidLevel, json::Object group);
    static bool validateWSUnmapDrivesCapability(std::string raidLevel, json::Object group);
    // One settings object of "settings": the defaults and the choices of a
    // new virtual drive of this setting type (1 to SETTING_TYPE_COUNT) from the
    // controller's static information and properties.
    static const std::uint8_t SETTING_TYPE_COUNT = 12;
    static void populateSettings(std::uint8_t settingType, const void* staticInfo, const void* properties,
                                 json::Object& settings);
    // The setting type whose settings object carries this "settingId"; 0 for none.
    static std::uint8_t settingTypeOf(unsigned settingId);
    // The unconfigured drives sorted into the drive classes the
    // controller's mix policy gives, every class's groups appended to
    // diskGroups; answers whether the controller allows FDE groups.
    static bool formDriveClasses(const json::Array& unconfigured, const void* staticInfo, const void* dynamicInfo,
                                 json::Array& diskGroups);

    // What the configuration service offers after the drive classes: the
    // NVMe groups by tag (appended to diskGroups), the settings objects,
    // which level may go on which group with which settings, the groups of
    // equally sized drives and the virtual drives each of them can hold.
    struct ConfigurationInputs {
        const json::Object* listing;  // the in-process drive list
        const void* staticInfo;
        const void* properties;
        const json::Array* raidLevels;
        const std::map<std::uint8_t, std::uint8_t>* minDisksByRaidId;
        std::uint16_t configuredArrays, configuredLds;
        bool fdeInController;
    };
    struct ConfigurationLists {
        json::Array diskGroups, settings, allowedConfiguration, subDiskGroups, allowedSimpleConfiguration;
    };
    static void offerAllowedConfigurations(const ConfigurationInputs& in, ConfigurationLists& lists);
    // The settings object a group's allowed configurations point to, by the
    // group's name.
    static unsigned settingIdForGroup(const std::string& groupName);
    // The "raidLevel" of the level entry with this raidId; empty for none.
    static std::string getRaidLevel(std::uint8_t raidId, const json::Array& raidLevels);
    // The option tables of a group of usable drives of at least smallest
    // blocks each: RAID 0, 5 and 6 offer every drive count from drivesPerVd
    // per virtual drive; the mirrors one pair each. freeVds bounds the
    // virtual drives.
    static void populateAllowedVdPdSizePerSubDiskGroup(std::uint16_t sizeBase, std::uint64_t usable, double smallest,
                                                       json::Array& options, std::uint8_t drivesPerVd,
                                                       std::uint8_t parity, std::uint16_t freeVds);
    static void populateAllowedVdPdSizePerSubDiskGroupRaid1X(std::uint16_t sizeBase, std::uint64_t usable,
                                                             double smallest, json::Array& options,
                                                             std::uint8_t maxPdReq, std::uint8_t parity, bool evenOnly,
                                                             std::uint16_t freeVds);
    Status updateGen8ControllerProp(const RestParams& params, const json::Object& request, json::Object& response);
    // Which properties the update may change, as booleans under
    // "value"."modifiableProperties"; bound to no route.
    Status modifiableGen8ControllerProp(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ControllerDiagInfo(const RestParams& params, const json::Object& request, json::Object& response);

    // "QX" for a controller whose static information reports cache memory,
    // "iQX" for one without.
    void setCtrlType(const void* staticInfo);
    const std::string& ctrlType() const { return m_ctrlType; }
    bool isQxCtrl() const { return m_isQxCtrl; }
    bool isIQxCtrl() const { return m_isIQxCtrl; }

    // The process-wide store of controller answers, keyed by the name
    // lower-cased, "_ctrl_" and the controller id.
    static json::Object getControllerGen8Json(const std::string& name, std::uint8_t controllerId);
    static void setControllerGen8Json(const std::string& name, std::uint8_t controllerId, const json::Object& answer);

    // The twelve configuration limits of the static information, as
    // numbers; the selector is not read.
    static void populateMaxLimit(json::Object& target, unsigned char selector, const void* staticInfo);
    // Those limits as the configuration service lists them, for a
    // creation's judgement (as the older generation's olderservice::maxLimit).
    static json::Object maxLimit(const void* staticInfo);
    // What a configuration read holds that those limits count, by its
    // lists of arrays, logical drives and spares (results 0, 2 and 6 of the
    // read; a list that is not there counts none): the one reader of the
    // configuration service's counts and of every creation's judgement.
    static creationrules::Counts configurationHeld(const void* arrays, const void* logicalDrives, const void* spares);

    // Firmware codes in words; an unknown code gives the method's default.
    static std::string getBehaviorConfigOption(std::uint32_t mode, bool secure);
    static std::string getControllerFunctionType(std::uint8_t type);
    static std::string getAutoAssignOption(std::uint32_t option);
    static std::string getPersonalityMode(std::uint16_t mode);
    static std::string getOEMString(std::uint8_t code);

    // Counts an enclosure list's answer: expanders, managed switches and
    // UBM backplanes as enclosures, virtual SES devices as backplanes.
    static void filterOutEnclosures(json::Object answer, std::uint16_t& backplanes, std::uint16_t& enclosures);

    // Sorts a physical-device list's answer (taken by value): the usable
    // unconfigured drives that are not foreign are appended to
    // unconfigured and counted; hot spares and online drives not exposed
    // as "EPD" are counted as configured, usable for a new configuration or
    // not. Tapes count nowhere. Neither count is reset.
    static void filterOutConfiguredDrives(json::Object answer, json::Array& unconfigured,
                                          std::uint16_t& unconfiguredCount, std::uint16_t& configuredCount);

    // The storage behind the controller summed from its physical-device
    // list (basePath: the controller's path): "storage" with the total,
    // usable, used and free capacity in the given base (10 or 2), then
    // "foreignPDCount" and "unconfiguredPhysicalDiskCount". 500 when the
    // list cannot be read; out is then left as it was.
    int getConfigurationInfo(std::uint16_t base, json::Object& out, const std::string& basePath);

    // The cache-policy byte of a virtual drive in words: the write policy
    // of bits 0-1 (3 when both are set, else bit 0), the read-ahead of
    // bit 2, and the disk-cache code.
    static std::uint8_t getWritePolicy(std::uint8_t policy);
    static std::string getWritePolicyStr(std::uint8_t code);
    static std::uint8_t getReadPolicy(std::uint8_t policy);
    static std::string getReadPolicyStr(std::uint8_t code);
    static std::string getDiskCachePolicyStr(std::uint8_t code);

    struct DriveGroupCounts {
        std::uint32_t total = 0, optimal = 0, degraded = 0, offline = 0;
    };
    // The drive groups of the controller's configuration by state; the
    // configuration read's status, or -1 for a configuration without
    // arrays and logical drives (the counts then stay as they were).
    static int getGen8ControllersDriveGroupCount(_COMMAND_HELPER_INFO_8& table, std::uint32_t controllerId,
                                                 DriveGroupCounts& counts, const std::string& server,
                                                 const std::string& session);

    // The date text of a firmware image component from its date and time
    // fields (32 bytes each, NUL-padded); throws what the date reader
    // throws for a labelled date that is no date.
    static std::string componentDate(const unsigned char* date, const unsigned char* time);
    // An 8-byte component version number as "%.2d%.2d.%.2d%.2d.%.2d-%.4d"
    // (at most 25 characters; out holds at least 26).
    static void formatComponentVersion(const unsigned char* version, char* out);

private:
    bool m_isQxCtrl;
    bool m_isIQxCtrl;
    std::string m_ctrlType;
    std::map<std::string, json::Object> m_driveGroupsByTag;
};

namespace gen8 {

// The changeable mask of the controller's properties record (one flag per
// setting, of the record's size) as "modifiableProperties" shows it: the
// polling intervals, "operationRate" and the switches; then "powerSaving".
void writeModifiableSettings(json::Object& out, const void* mask);
void writeModifiablePowerSaving(json::Object& out, const void* mask);

}  // namespace gen8

class ControllerGen8RaidPluginProxy : public PluginProxy<ControllerGen8RaidPlugin> {
public:
    explicit ControllerGen8RaidPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
