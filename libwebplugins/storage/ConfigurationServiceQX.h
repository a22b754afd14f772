#pragma once
// What a QX controller still lets a client configure, section by section:
// the drive filters over the controller's drive list, the RAID levels it
// offers with their span layouts, the drive classes its mixing policy
// allows (SAS and SATA, NVMe, SSD cache), the settings a new virtual drive
// may take, and the allowed configurations with the sizes of the virtual
// drives each group of equally sized drives can hold.
//
// One object serves one configuration-service request of the QX
// controller plugin; the sections run in the order the answer needs them
// and hand their results to each other through its members. The span
// matrices and the size tables are static, for the other configuration
// answers that need the same arithmetic.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/kit/CreationRules.h"

namespace plugins {

class ConfigurationBuffer;
class ConfigurationUtility;
class ControllerAccess;

class ConfigurationServiceQX {
public:
    ConfigurationServiceQX(const _QX_CTRL_INFO& info, const _QX_MFC_DEFAULTS& defaults);

    // Largest drive first: the coerced size in 512-byte blocks, as an
    // unsigned 64-bit integer. A drive without the size raises the JSON
    // library's error.
    struct greater_than_key {
        bool operator()(const json::Object& a, const json::Object& b) const;
    };

    // The three drive filters over a physical-drive answer's "values": the
    // selected drives are appended and counted into available, the
    // configured ones into configured; neither counter is cleared.
    static void filterOutConfiguredDrives(json::Object answer, json::Array& selected, std::uint16_t& available,
                                          std::uint16_t& configured);
    static void filterOutNonConfigurableNvmeDrives(json::Object answer, json::Array& selected,
                                                   std::uint16_t& available, std::uint16_t& configured);
    static void filterOutConfiguredSSDDrives(json::Object answer, json::Array& selected, std::uint16_t& available,
                                             std::uint16_t& configured);

    // Span matrices: {"allowedPDCount", "spanDepthPerPDCount"} for drive
    // counts up to maxDrives, 2 to 8 spans of at most 32 drives each.
    static bool isPrime(int n);
    static void populateRaid00Matrix(std::uint16_t maxDrives, json::Object& matrix);
    static void populateRaid10Matrix(std::uint16_t maxDrives, json::Object& matrix);
    static void populateRaid50Matrix(std::uint16_t maxDrives, json::Object& matrix);
    static void populateRaid60Matrix(std::uint16_t maxDrives, json::Object& matrix, std::uint8_t minPerSpan);
    static void populateRaid1E0Matrix(std::uint16_t maxDrives, json::Object& matrix);
    // The target ids below maxLds that no logical drive of the
    // configuration uses, in ascending order.
    static json::Array availableTargetIds(ConfigurationUtility& utility, const records::ConfigDataView& view,
                                          unsigned maxLds);
    // [{"count", "possibleSpanCount"}] appended, one per drive count.

    static void wrapSpanMatrix(const json::Object& matrix, json::Array& distribution);
    // The frame every span matrix of both generations shares: counts from
    // first by step up to maxDrives (odd primes passed over where asked),
    // each with the span counts 2 to 8 that divide it into spans the rule
    // admits; a count no span count admits is left out. The rules of the
    // two generations differ (these controllers cap a span at 32 drives,
    // the newer ones do not) and sit beside their populate operations.
    typedef bool (*SpanRule)(unsigned perSpan, unsigned minimum);
    static void populateSpanMatrix(std::uint16_t maxDrives, unsigned first, unsigned step, bool skipOddPrimes,
                                   SpanRule admits, unsigned minimum, json::Object& matrix);

    // Drive classes split into groups of drives within a tenth of the
    // group's largest, numbered from 10. The newer controllers leave their
    // secured drives out where drive security is in use, and number the
    // groups past every id (or low 8 bits of one) the classes hold, since
    // a client names a group by those bits; a drive whose listing gives no
    // size is one of size 0 there, where the older service raises the JSON
    // library's error.
    struct SubGroupRules {
        bool excludeSecured = false;
        bool skipHeldIds = false;
        bool sizelessAsZero = false;
    };
    static void createSubDiskgroups(const json::Array& classes, json::Array& subGroups, SubGroupRules rules);
    static void createSubDiskgroups(const json::Array& classes, json::Array& subGroups);
    // The smallest coerced size of the drives; 2^64 for none.
    static double getMinSizeInBlocks(const json::Array& drives);
    // The option tables of RAID 0, 5 and 6 (parity drives 0, 1, 2) and of
    // the mirrors, for n drives of at least smallest blocks each; headroom
    // bounds the virtual drives. A minimum of 0 fills nothing. The sizes
    // are shown in the configured units, or with a size base of 10 or 2 in
    // the decimal or binary ones the newer controllers name.
    static void populateAllowedVdPdSizePerSubDiskGroup(unsigned long n, double smallest, json::Array& options,
                                                       std::uint8_t minimum, std::uint8_t parity, bool softwareRaid,
                                                       std::uint16_t headroom, std::uint16_t sizeBase = 0);
    // {"value", "unit"} of a size in 512-byte blocks, as the size tables
    // show it (size base as above): the blocks truncated to a whole count
    // within 64 bits.
    static json::Object sizeObject(double blocks, std::uint16_t sizeBase = 0);
    static void populateAllowedVdPdSizePerSubDiskGroupRaid1X(unsigned long n, double smallest, json::Array& options,
                                                             std::uint8_t minimum, bool spare, bool evenOnly,
                                                             bool softwareRaid, std::uint16_t headroom);

    // The "raidLevels" the service lists for a controller of this
    // information, their span layouts bounded by `freeDrives`: what a
    // creation on the controller may build.
    static json::Array serviceRaidLevels(const _QX_CTRL_INFO& info, std::uint16_t freeDrives);

    // What a drive's classes are decided by, as its listing shows it.
    struct DriveTraits {
        std::string interface;
        std::string media;
        std::string securityType;
        unsigned blockSize = 0;
        bool fde = false;
        bool unmap = false;
        bool pi = false;
    };
    static DriveTraits traitsOfDrive(const _QX_PD_INFO& drive);
    // The settings object the service lists for a new group of these
    // drives: the one the first drive class (of the SAS and SATA passes,
    // then the NVMe classes) that holds every one of them names, where the
    // service offers it; the plain settings otherwise.
    json::Object settingsForDrives(const std::vector<DriveTraits>& drives) const;

    // The sections, in the order the service runs them. offerRaidLevels
    // also writes "physicalDevices" of the two count objects.
    void offerRaidLevels(const json::Object& driveAnswer, json::Object& configurable, json::Object& configured,
                         json::Array& raidLevels);
    void addSasSataClasses(json::Array& classes) const;
    void addNvmeAndCacheClasses(const json::Object& driveAnswer, json::Array& classes) const;
    void offerSettings(json::Array& settings) const;
    // Appends the sub-disk-groups to classes and fills the two lists.
    void allowConfigurations(const json::Array& raidLevels, std::uint16_t arrayCount, std::uint16_t ldCount,
                             json::Array& classes, json::Array& allowed, json::Array& allowedSimple) const;

    // One settings object of a kind (1, 2, 3, 5, 6, 7).
    json::Object populateSettings(unsigned char kind) const;
    // The SSD-cache settings 2 and 3.
    json::Object cacheSettings(unsigned char settingId) const;

    bool fdeReady() const { return m_fdeReady; }
    bool typeMix() const { return m_typeMix; }

private:
    const _QX_CTRL_INFO& m_info;
    const _QX_MFC_DEFAULTS& m_defaults;
    bool m_softwareRaid;
    bool m_fdeReady;
    bool m_typeMix;
    json::Array m_available;
    // Minimum drive count by level number, and the cache levels offered.
    std::map<std::uint8_t, std::uint8_t> m_levelMinimum;
    std::vector<std::uint8_t> m_cacheLevels;
};

// What an older controller's configuration service lists that a creation
// or an update of a virtual drive judges by, made by the service's own
// rules without its drive listing (which is what makes the whole service
// dear), by the controller's kind text: a "QX" controller's service, an
// "IR3" one's, none for another kind.
namespace olderservice {

// Whether a controller of the kind has a service to judge by ("QX",
// "IR3"); one of another kind (a software RAID, an IR2) lists nothing, and
// what its drives take is the controller's and each drive's own leave.
bool serves(const std::string& kind);
// The "raidLevels", their layouts bounded by no count of free drives:
// whether each drive named is free is the request's own check. With a
// bound of 0 the spanned levels list no layout, which a group of one span
// is judged without.
json::Array levels(const std::string& kind, const _QX_CTRL_INFO& info, std::uint16_t freeDrives = 0xFFFF);
// The same list, shared: an equal record of the controller gives the list
// made last for it, for a reader that weighs it on every request.
std::shared_ptr<const json::Array> levelsShared(const std::string& kind, const _QX_CTRL_INFO& info,
                                               std::uint16_t freeDrives = 0xFFFF);
// The settings object the service lists for a group of these drives (a
// new group's, or the members of one built). For a kind without a service,
// what the controller itself lets a virtual drive have, in the same shape:
// every creation and the update judge by this one object, whatever the
// kind. The status of the first read that failed, else 0.
int settings(ControllerAccess& access, const std::string& kind, const _QX_CTRL_INFO& info,
             const std::vector<std::uint16_t>& deviceIds, json::Object& settings);
// The drives the configuration's arrays of these references hold, a
// missing member's slot left out: an existing group's drives.
std::vector<std::uint16_t> drivesOfArrays(const records::ConfigDataView& view, const std::vector<std::uint16_t>& refs);

// The "maxLimit" the service lists, which no creation passes (the
// behaviour mode decides only its "jbod" and "epd" members); an empty
// object for a kind without a service, whose firmware alone decides.
json::Object maxLimit(const std::string& kind, const _QX_CTRL_INFO& info, std::uint8_t behaviorMode = 255);
// What the configuration holds that the limits count, as the firmware
// counts it: its arrays and logical drives as its header declares them
// (an enhanced physical drive's own array and logical drive among them),
// its spares by kind. The service's counts and every creation's judgement
// are read by this one reader.
creationrules::Counts held(const ConfigurationBuffer& config);
// What the limits say of an enhanced drive more (the array and the logical
// drive the firmware builds of it) on top of what the configuration holds:
// the limit it would pass, none for a kind without a service. Its
// STATE-CHANGE offers the conversion by this, and its POST refuses one
// past it. The status of the configuration read that failed, else 0.
int enhancedDriveRoom(ControllerAccess& access, const std::string& kind, const _QX_CTRL_INFO& info,
                      creationrules::LimitPassed& passed);
// What a configuration record adds to the current one, be it one about to
// be sent or the whole configuration an import would leave: its arrays of
// no reference the current one holds, with the drives of the widest; its
// logical drives of no target id the current one holds, with the spans of
// the one of most and the most one drive group holds with them; its
// spares of no drive the current one holds, by kind, with the arrays of
// the dedicated one that serves most.
creationrules::Counts added(const records::ConfigDataView& current, const std::vector<unsigned char>& record);

}  // namespace olderservice

}  // namespace plugins
