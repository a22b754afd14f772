#pragma once
// The simulated host: every controller the simulated command libraries
// serve, with what hangs below it. One model serves all libraries, so that
// one controller can be listed by two of them.
//
// Topology file (JSON; numbers may be given as "0x..." texts):
//   {"clock": "manual" | "wall",          wall: one tick a second
//    "progressPerTick": 4096, "secondsPerTick": 10,
//    "controllers": [{
//      "kind": "QX" | "SWR" | "IT" | "IR3" | "IR2" | "GEN8",
//      "libId": "0x00000000",               default: library type << 24 | position
//                                           (Gen8: its position among the Gen8 controllers)
//      "alsoListedBy": {"library": "IR3", "libId": "0x04000000"},   a second library lists it
//      "product", "serial", "package", "sasAddress", "pci": {"bus", "device", "function"},
//      "driverVersion": "07.710.00.00",
//      "latencyUs": 0, "failStatus": 0,     time each of its commands takes (up to 600 s), and
//                                           the status each of them fails with (0: none);
//                                           its PCI information and event log excepted
//      "cacheMemory": 4096,                 Gen8: MiB of cache memory (0, the default: none)
//      "vpdSerials": ["...-R0", ...], "vpdBadChecksum": [2],   VPD regions; a QX controller's
//                                           region 2 fails its checksum unless told otherwise
//      "extendedConfig": false, "maxLdsPerArray": 16, "alarm": true,
//      "alarmHardware": false,              QX: the board carries an alarm
//      "maxTransportableVDs": 0,            QX: logical drives it may mark transport ready
//                                           (0: it cannot)
//      "gen8MaxLds": 0, "decimalSizes": false,  GEN8: logical drives it may hold, sizes in 1000s
//      "sasSataMix": false, "ssdHddMix": false,   a drive group may mix SAS and SATA drives,
//                                           hard disks and solid-state drives
//      "naming": {"pciOemType": 1, "hostSlot": 0, "gen8Byte282": 0},   how events label the
//                                           controller: PCI OEM type 3 names it by its host slot
//                                           (pciOemType sets the same OEM type as "oem.type")
//      "connectors": ["C0", "C1"],          SAS connector names (default C0, C1, ...)
//      "securityCapable": true,             Gen8: the controller can secure logical drives
//      "patrolReadSchedule": {"start": "0x...", "frequency": "hourly" | "daily" | "weekly",
//                             "interval": 1, "maxConcurrency": 4, "includeSSD": true},
//                                           Gen8: an enabled patrol-read schedule (default:
//                                           none, the schedule disabled); "start" in
//                                           milliseconds since 1970, "interval" 0: continuously
//      "energyPack": {"type": "supercap" | "battery" | 0..7, "subType": 0, "temperature": 30},
//      "enclosures": [{"id": 252, "slots": 8, "position": 1, "connector": 0,
//                      "partnerConnector": 1,   cabled to a second connector as well
//                      "type": "SES" | "SGPIO", "subType": 0, "voltageSensors": 0,
//                      "partner": 21,          the device id of its multipath partner
//                      "portNames": ["0-3"],   element descriptors of its SAS connectors
//                      "failedNvme": [{"slot": 3, "flags": 2, "reason": 1, "connector": 0,
//                                      "deviceId": 34, "blocks": 3750748848}]}],
//                                      NVMe devices of its slots that failed to start;
//                                      the controller then keeps the list of them; a
//                                      recovered one comes up as a free drive of that id
//                                      (by default the lowest free) and size
//                     an enclosure's own device is a "drives" entry of deviceType 13
//                     whose "enclosure" is its id and whose "slot" is its connector
//      "extendedEnclosures": false,          the controller serves the extended enclosure list
//      "multipath": false,                  the controller uses an enclosure's partner path
//      "pinnedCache": false,                the controller keeps cache of missing logical drives
//      "phys": 8, "lanes": 8,                  SAS phys and PCIe lanes (older kinds but SWR);
//                                           more than 8 (16) phys set the controller's
//                                           more-than-8 (16) phys bits
//      "disabledPhys": [7],                 phys switched off (no link)
//      "drives": [{"deviceId", "enclosure", "slot", "media": "HDD" | "SSD",
//                  "interface": "SAS" | "SATA" | "NVMe", "blocks", "blockSize",
//                  "state": "unconfigured" | "unconfiguredBad" | "hotspare" | "offline" |
//                           "failed" | "rebuild" | "online" | "copyback" | "jbod",
//                  "vendor", "product", "serial", "sasAddress", "foreign", "temperature",
//                  "physicalBlockSize": 4096,  a 512e drive; a block size other than 512
//                                           and 4096 makes the drive unsupported
//                  "paths": 2,              a second path, through the enclosure's partner connector
//                  "port": 2,               the connector a direct-attached drive hangs on
//                                           (its phys, or its lanes for NVMe)
//                  "security": "capable" | "enabled" | "locked", "keyId": "",   a self-encrypting drive
//                  "smart": true,           answers the SMART summary read, its life from its wear
//                  "wear": {"percentUsed": 7, "daysLeft": 1200},   an SSD's wear gauge
//                  "firmware": "FW01",      the ATA IDENTIFY firmware revision
//                  "mediaErrors": 0,        the media errors counted so far
//                  "serialPage": false,     lists no Unit Serial Number page among its VPD pages
//                  "namespaces": [{"id": 1, "blocks", "format": 1 | 2 | 4 | 8}]}],
//                                           an NVMe drive's namespaces
//                  "eraseMethods": [{"method": 33, "flag13", "flag14", "uninterrupted", "passCount", "invert"}],
//                                           the erase and sanitize methods it offers (by default
//                                           by its media)
//                  "psid": "...",           the PSID on its label ("PSID" and the serial)
//      "arrays": [{"ref": 0, "drives": [8, 9]}],                    QX, SWR, GEN8 and IR3 only
//      "virtualDrives": [{"targetId": 0, "raid": 0|1|5|6|10|50|60, "arrays": [0],
//                         (IR3: 0, 1 or 17, RAID 1E: a mirror striped over any drive count)
//                         "blocksPerDrive": 0 (share the rest), "stripe": 7, "name": "",
//                         "epd": false (one drive presented as a logical drive),
//                         "ssdCache": false (caches the drives marked "ssdCached": true),
//                         "patrolReadExcluded": false, "label": "",
//                         "gapBefore": 0 (blocks left free before it on its arrays),
//                         "piType": 0 (the protection-information type its data carries),
//                         "secured": false (Gen8: secured with its drives' keys)}],
//      "spares": [{"deviceId": 10, "type": "global" | "dedicated", "arrays": [0]}],
//      "foreign": [{"arrays": [...], "virtualDrives": [...],           drives become foreign
//                   "spares": [...], "nonImportable": [{"deviceId": 3, "reason": 6}],
//                   "incomplete": false}],                           (Gen8) reading it answers 128
//                                           a foreign logical drive's target id is its old
//                                           controller's, or 255, none yet; an import gives
//                                           each the lowest one the controller has free
//      "events": {"seqBase": 1000}}],                                newest sequence at load
//    "latencyUs": 0}                       time every entry call takes, in microseconds
//
// Drives, arrays and logical drives are the same for both generations; a
// Gen8 controller names drives and arrays by persistent ids, given in the
// order the topology lists them, and a logical drive by its target id
// alone (see gen8Reference and friends).

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ctlsim {

// The command libraries: the older ones by their library type, then Gen8.
enum class Library : std::uint8_t { QX = 0, IR2 = 2, IR3 = 4, IT = 5, GEN8 = 8 };
const char* libraryName(Library library);
constexpr Library OLDER_LIBRARIES[] = {Library::QX, Library::IT, Library::IR3, Library::IR2};

enum class Kind { QX, SWR, IT, IR3, IR2, GEN8 };

// Library of a controller kind, and the high byte of the ids it hands out.
Library homeLibrary(Kind kind);

// Firmware drive states.
namespace pd_state {
constexpr std::uint16_t UNCONFIGURED_GOOD = 0x00;
constexpr std::uint16_t UNCONFIGURED_BAD = 0x01;
constexpr std::uint16_t HOT_SPARE = 0x02;
constexpr std::uint16_t OFFLINE = 0x10;
constexpr std::uint16_t FAILED = 0x11;
constexpr std::uint16_t REBUILD = 0x14;
constexpr std::uint16_t ONLINE = 0x18;
constexpr std::uint16_t COPYBACK = 0x20;
constexpr std::uint16_t JBOD = 0x40;
}  // namespace pd_state

namespace ld_state {
constexpr std::uint8_t OFFLINE = 0;
constexpr std::uint8_t PARTIALLY_DEGRADED = 1;
constexpr std::uint8_t DEGRADED = 2;
constexpr std::uint8_t OPTIMAL = 3;
}  // namespace ld_state

// Record fields a test set through the control socket, by record name:
// every record built for the object carries them over the model's values.
struct PatchedField {
    std::string field;
    std::uint32_t offset = 0;
    std::uint32_t width = 0;
    std::uint8_t bitLow = 0;
    std::uint8_t bitCount = 0;
    std::uint64_t number = 0;  // an integer field's value
    std::string text;          // a byte run's contents
    bool isText = false;
};
using Patches = std::map<std::string, std::vector<PatchedField>>;

// A running background operation: progress 0..65535 and elapsed seconds.
struct Progress {
    std::uint32_t progress = 0;
    std::uint32_t elapsed = 0;
    bool paused = false;
    // Progress per tick of an operation that keeps a pace of its own (0:
    // the model's); such an operation reports its progress as each whole
    // percent passes, not on every tick.
    std::uint32_t pace = 0;
};

enum class PdOp { Rebuild, Patrol, Clear, Copyback, Erase, Sanitize };
enum class LdOp { CC, BGI, Init, Recon, Erase };

// An NVMe namespace: its size in 512-byte blocks and its format bit (1, 2,
// 4 or 8: 512 bytes without or with protection information, 4K the same).
struct Namespace {
    std::uint32_t id = 1;
    std::uint64_t blocks = 0;
    std::uint8_t format = 1;
};

// A method of a drive's erase method list: 0, 1, 2 and 32 erase, 33 to 36
// sanitize, with the two method flags, whether it runs uninterrupted, and
// for the overwrite the pass count it offers and whether it takes invert.
struct EraseMethod {
    std::uint8_t method = 0;
    std::uint8_t flag13 = 0;
    std::uint8_t flag14 = 0;
    std::uint8_t uninterrupted = 0;
    std::uint8_t passCount = 0;
    bool invert = false;
};
// What the last start of an erase or a sanitize asked of the drive.
struct EraseRequest {
    std::uint8_t method = 0;
    std::uint8_t flag13 = 0;
    std::uint8_t flag14 = 0;
    std::uint8_t uninterrupted = 0;
    std::uint8_t deleteAfterErase = 0;
    std::uint8_t overwrite = 0;  // pass count in bits 0 to 4, invert in bit 5
};

struct Drive {
    std::uint16_t deviceId = 0;
    std::uint16_t sequence = 1;
    std::uint8_t deviceType = 0;       // SCSI peripheral device type: 1 tape, 5 CD-ROM, 13 enclosure, 31 backplane
    std::uint16_t enclosure = 0xFFFF;  // enclosure device id, 0xFFFF direct
    std::uint8_t slot = 0;
    std::string media = "HDD";
    std::string interface = "SAS";
    std::uint64_t blocks = 0;
    // What the older firmware reports as the drive's size and builds its
    // arrays from: the raw size cut down to whole mebibytes of blocks.
    std::uint64_t coercedBlocks() const { return blocks & ~std::uint64_t(0x7FF); }
    std::uint16_t blockSize = 512;
    std::uint16_t state = pd_state::UNCONFIGURED_GOOD;
    bool present = true;
    bool foreign = false;
    bool foreignKey = false;  // secured by a key another controller holds
    bool locate = false;
    std::string vendor = "SIMVEND";
    std::string product = "SIM-DISK";
    std::string revision = "0001";
    std::string serial;
    std::uint64_t sasAddress = 0;
    std::uint32_t mediaErrors = 0;
    std::uint32_t otherErrors = 0;
    std::uint32_t predictiveFailures = 0;
    std::uint8_t powerState = 0;
    std::uint8_t temperature = 32;  // degrees Celsius
    std::uint16_t physicalBlockSize = 0;  // 0: the logical block size
    std::uint8_t paths = 1;
    std::uint8_t port = 0;  // a direct-attached drive's connector
    enum class Security { None, Capable, Enabled, Locked } security = Security::None;
    std::string keyId;  // the key a locked drive was secured with
    bool smart = false;
    bool serialPage = true;  // lists the Unit Serial Number page among its VPD pages
    bool wearGauge = false;
    std::uint8_t percentUsed = 0;
    std::uint16_t daysLeft = 0;
    std::string firmware = "FW01";
    std::uint16_t persistentId = 0;
    std::map<PdOp, Progress> operations;
    Patches patches;
    std::string label;                      // disk contents, see DiskLabels.h
    bool missing = false;                   // marked missing from its array
    // A member whose rebuild stopped before its end, or that took a missing
    // member's row and waits for its rebuild: it holds only part of its
    // array's data until a rebuild of it completes, and the firmware takes
    // it back online by no request meanwhile.
    bool rebuildUnfinished = false;
    bool removalPrepared = false;           // spun down for removal
    bool forcedState = false;               // the last state change was sent with force
    bool ignoredAssignPolicy = false;       // ... and asked to ignore the auto-assign policy
    bool advancedHost = false;              // a Gen8 host drive made by the advanced host move
    std::uint16_t locateSeconds = 0;        // the last locate's time
    bool enhanced = false;                  // converted to an enhanced drive
    std::uint16_t copybackSource = 0xFFFF;  // the array member a running copyback replaces
    std::vector<Namespace> namespaces;      // of an NVMe drive
    bool reconfiguring = false;             // an NVMe reconfiguration runs
    bool recovering = false;                // a failed NVMe device's recovery runs
    // A rotating drive offers the erase methods and the overwrite; a
    // solid-state one the other sanitize methods as well.
    std::vector<EraseMethod> eraseMethods = {{0}, {1, 5}, {2}, {32, 0, 0, 1}, {33, 1, 0, 0, 3, true}};
    std::string psid;  // printed on the drive's label; empty: "PSID" and the serial
    bool hasEraseRequest = false;
    EraseRequest eraseRequest;
    std::uint32_t reprovisions = 0;  // reprovisions the drive has had, by PSID or not
    Progress reconfiguration;               // and how far it has come
};

// Fits a drive's erase methods to its media and security, as firmware
// offers them: a solid-state drive adds the sanitize methods, and only a
// self-encrypting drive keeps the discard of its key.
void offerEraseMethods(Drive& drive);
// The SAS address of a drive that the topology gives none.
constexpr std::uint64_t driveSasAddress(std::uint16_t deviceId) { return 0x5000000D10000000ULL + deviceId; }

struct Enclosure {
    std::uint16_t deviceId = 0;
    std::uint8_t slots = 8;
    std::uint8_t position = 0;
    std::uint8_t connector = 0;
    std::uint8_t partnerConnector = 0xFF;  // none
    std::uint8_t type = 2;                 // 2 SES, 3 SGPIO
    std::uint8_t powerSupplies = 2;
    std::uint8_t fans = 2;
    std::uint8_t temperatureSensors = 1;
    std::uint16_t persistentId = 0;
    Patches patches;
    std::vector<bool> slotPoweredOff;  // by slot index; sized to the slots
    // What the extended list and the enclosure's own records add.
    std::uint8_t subType = 0;  // 7 PCIe switch, 8 to 14 UBM backplanes
    std::uint8_t voltageSensors = 0;
    std::uint16_t partner = 0xFFFF;     // the device id of a multipath partner
    std::vector<std::string> portNames;  // the UBM element descriptors of its connectors
    // NVMe devices of its slots that failed their initialisation.
    struct FailedNvme {
        std::uint16_t slot = 0;
        static constexpr std::uint8_t RUNNING = 0x01, POSSIBLE = 0x02;  // the bits of flags
        std::uint8_t flags = POSSIBLE;  // bit 0 recovery running, bit 1 recovery possible
        std::uint8_t reason = 1;     // why it failed, an index into the firmware's reasons
        std::uint8_t connector = 0;  // the controller connector it hangs off
        // The device id the device comes up with once recovered (0xFFFF: the
        // lowest no drive of the controller holds), its size, and the ticks
        // its running recovery has taken.
        std::uint16_t deviceId = 0xFFFF;
        std::uint64_t blocks = 3750748848ULL;
        std::uint32_t recoveryTicks = 0;
    };
    std::vector<FailedNvme> failedNvme;
};

// A SAS phy of the controller, with its link-rate codes (1 1.5, 2 3, 4 6,
// 8 12, 16 22.5 Gb/s; 0 the controller's best, or no link).
struct Phy {
    std::uint8_t maxRate = 8;
    std::uint8_t currentRate = 0;
    bool disabled = false;
    std::uint64_t attached = 0;  // SAS address of what the phy reaches
};

// A PCIe lane: the speeds it offers, bit n of 2.5, 5, 8 and 16 GT/s, and
// its highest and present speed by the code of that bit (1, 2, 4, 8).
struct Lane {
    std::uint8_t speeds = 0x0F;
    bool disabled = false;
    std::uint8_t maxSpeed = 8;
    std::uint8_t currentSpeed = 4;
};

struct Array {
    std::uint16_t ref = 0;
    std::vector<std::uint16_t> drives;
    std::uint16_t persistentId = 0;
};

struct VirtualDrive {
    std::uint8_t targetId = 0;
    std::uint16_t sequence = 1;
    unsigned raid = 0;  // 0, 1, 5, 6, 10, 50 or 60
    std::vector<std::uint16_t> arrays;
    std::uint64_t blocksPerDrive = 0;  // on every drive of every span
    std::uint8_t state = ld_state::OPTIMAL;
    std::uint8_t stripe = 7;  // 2^code blocks of 512 bytes
    std::string name;
    std::map<LdOp, Progress> operations;
    Patches patches;
    // What the logical-drive settings commands change.
    std::array<std::uint8_t, 32> properties{};  // the settings record after its reference
    bool hidden = false;
    bool transportReady = false;
    int transportSpareMode = -1;  // the spares taken along when made transport-ready; -1 not
    bool locate = false;
    bool ssdCached = false;
    bool protection = true;
    std::uint8_t piType = 0;  // the protection-information type it was created with; 0 none
    std::string label;  // disk contents, see DiskLabels.h
    bool epd = false;   // an enhanced drive: its one array's drive presented as a logical drive
    bool ssdCache = false;            // an SSD-cache drive: it caches others instead of serving the host
    std::uint8_t encryption = 0;      // the logical drive's encryption type, 1 for FDE
    bool patrolReadExcluded = false;  // loaded into the patrol-read schedule's exclusions
    std::uint64_t gapBefore = 0;      // blocks left free before it on each of its arrays
    // Where a drive added by a configuration write lies on its arrays; the
    // others follow one another in the order the controller lists them.
    bool explicitStart = false;
    std::uint64_t startBlock = 0;
    // The drives that an expansion the topology starts with brings into
    // the drive's one array, in the order it adds them: online, members of
    // the array for every command, and in its list once it completes. An
    // expansion a command starts puts its drives in the list at once.
    std::vector<std::uint16_t> adding;
    bool secured = false;             // secured with its self-encrypting drives' keys
    // What a running reconstruction does when it completes: the drives
    // that leave the array, and the level the drive takes (-1: its own).
    std::vector<std::uint16_t> removing;
    int reconstructionLevel = -1;
    // The share of its array's free space, in percent, that a running
    // expansion adds to the drive when it completes.
    unsigned growPercent = 0;
    // An erase that runs was asked to delete the drive once done.
    bool deleteWhenErased = false;
    // The kind of its last completed initialisation and of a running one
    // (init_kind), and whether its redundancy was last found or made
    // consistent (a full initialisation or a consistency check did).
    std::uint8_t lastInit = 0;
    std::uint8_t runningInit = 0;
    bool consistent = false;
};

// The kinds of initialisation, as the logical-drive records show the last.
namespace init_kind {
constexpr std::uint8_t NONE = 0, FAST = 1, FULL = 2;
}

struct Spare {
    std::uint16_t deviceId = 0;
    bool dedicated = false;
    std::vector<std::uint16_t> arrays;
};

struct ForeignConfig {
    std::vector<Array> arrays;
    std::vector<VirtualDrive> virtualDrives;
    std::vector<Spare> spares;
    // Drives the controller will not import, each with its reason code.
    std::map<std::uint16_t, std::uint32_t> nonImportable;
    bool incomplete = false;  // its reading answers 128
};

// A background task's schedule, as its properties records carry it.
struct TaskSchedule {
    std::uint8_t mode = 0;
    std::uint8_t maxConcurrency = 4;
    bool includeSsd = false;
    std::vector<std::uint8_t> excluded;  // target ids of the logical drives left out
    std::uint32_t nextStart = 0;         // seconds since 2000-01-01 local
    std::uint32_t interval = 7 * 24 * 3600;
};

struct PatrolRead {
    TaskSchedule schedule;  // mode 0 automatic, 1 manual, 2 disabled
    bool running = false;   // its drives scan while it runs (PdOp::Patrol)
    bool suspended = false;
};

// One operating mode an energy pack offers (the mode list).
struct PackMode {
    std::uint8_t id = 0;
    std::uint8_t retentionHours = 0;
    std::uint8_t serviceLifeInYears = 0;
    std::uint8_t temperatureRating = 0;
    bool transparentLearn = false;
};

struct EnergyPack {
    bool present = false;
    std::uint8_t type = 6;  // 6 supercapacitor module, 5 battery, 7 a pack the controller misses
    std::uint8_t subType = 0;
    std::uint16_t voltage = 9500;
    std::int16_t current = 0;
    std::uint16_t temperature = 30;
    std::uint32_t fwStatus = 0;
    std::uint16_t chargerState = 0;
    std::uint8_t capacitance = 95;   // percent, supercapacitors
    std::uint16_t packEnergy = 280;  // joules, supercapacitors
    std::uint8_t remainingReserve = 80;
    std::uint16_t charge = 98;  // percent, batteries
    std::uint16_t remainingCapacity = 1150;
    std::uint16_t fullChargeCapacity = 1200;
    std::uint16_t cycleCount = 12;
    std::uint16_t designCapacity = 1200;
    std::uint16_t designVoltage = 9600;
    std::uint16_t serial = 4242;
    std::uint8_t modeId = 0;
    std::vector<PackMode> modes;
    // The learn schedule (the properties record) and the learn cycle.
    std::array<std::uint8_t, 32> properties{};
    bool learning = false;
    std::uint32_t learnTicks = 0;  // ticks the running learn cycle has taken
    std::uint32_t learnCount = 0;  // learn cycles completed
    bool sleeping = false;
    std::uint8_t ttyState = 1;
};
// Gives a pack of `type` what the firmware shows for that type: its modes,
// status flags and a default learn schedule.
void shapeEnergyPack(EnergyPack& pack, std::uint8_t type, std::uint8_t subType);

struct Controller {
    Kind kind = Kind::QX;
    // The libraries that list this controller and the id each gives it.
    std::map<Library, std::uint32_t> ids;
    std::string product;
    std::string serial;
    std::string package = "1.00.00-0001";
    std::uint64_t sasAddress = 0;
    std::uint32_t pciBus = 0;
    std::uint8_t pciDevice = 0;
    std::uint8_t pciFunction = 0;
    std::uint16_t vendorId = 0x1D5A;
    std::uint16_t subVendorId = 0x1D5A;
    bool extendedConfig = false;
    bool extendedEnclosures = false;
    bool multipath = false;  // reaches enclosures and drives over two paths
    bool pinnedCache = false;  // holds cache of missing logical drives until it is discarded
    std::uint8_t maxLdsPerArray = 16;
    // Identity, manufacturing data and operating mode, as the controller
    // information shows them.
    std::uint16_t deviceId = 0x0A11;
    std::uint16_t subDeviceId = 0x4000;
    std::string chipRevision = "C0";
    std::uint16_t mfgDate = 0;     // packed: day, month, year past 2000
    std::uint16_t reworkDate = 0;
    std::vector<std::string> vpdSerials;  // the serial text of each VPD region
    std::vector<std::uint8_t> vpdBadChecksum;  // the regions whose checksum does not match
    std::uint8_t oemType = 1;
    std::uint8_t subOemId = 0;
    std::uint8_t personality = 1;  // 1 RAID, 2 HBA, 4 SDS, 8 JBOD
    std::uint8_t pendingPersonality = 0;  // asked for the next restart; 0 none
    // The personalities each one may change to: {personality, target bits}.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> personalityTargets = {{1, 0x0A}, {2, 0x01}, {8, 0x01}};
    // A factory repurpose was asked for; it takes effect at the next restart.
    bool factoryRepurposePending = false;
    std::uint16_t behaviorMode = 0;
    // The behaviour parameters kept for each mode (the auto-configuration
    // record of that mode; only its parameter bits count).
    std::map<std::uint16_t, std::array<unsigned char, 16>> behaviorParameters;
    struct Profile {
        std::uint16_t id = 0;
        std::uint16_t maxDrives = 0;
        std::uint16_t maxVirtualDrives = 0;
        std::uint16_t maxSata = 0;
        std::uint16_t maxPcie = 0;
        std::uint8_t flags = 0;
    };
    std::uint16_t currentProfile = 0;
    std::uint16_t pendingProfile = 0xFFFF;  // chosen for the next restart; 0xFFFF none
    std::vector<Profile> profiles;
    bool alarmEnabled = true;
    bool alarmHardware = false;
    std::uint8_t maxTransportableVds = 0;
    // How often the alarm was silenced and tested, for tests to see that
    // the commands arrived.
    unsigned alarmSilences = 0;
    unsigned alarmTests = 0;
    // How its events label it: the OEM type above (byte 8 of the PCI OEM
    // information), byte 0 of the host information, byte 282 of the Gen8
    // controller information.
    std::uint8_t hostSlot = 0;
    std::uint8_t gen8Naming = 0;
    // A Gen8 controller's configuration limit (0: it cannot hold a
    // configuration) and whether it shows sizes in units of 1000.
    std::uint16_t gen8MaxLds = 0;
    bool decimalSizes = false;
    // The drive mixes one drive group may hold (see driveMix).
    bool sasSataMix = false;
    bool ssdHddMix = false;
    // A Gen8 controller whose security protocol (SPDM) test failed: its IOC
    // facts say so.
    bool spdmTestFailed = false;
    // A Gen8 controller that presents itself as two PCIe functions, the
    // first of them the supervisor.
    bool multifunction = false;
    bool securityCapable = false;  // Gen8: logical drives of self-encrypting drives can be secured
    std::vector<std::string> connectorNames;
    // A Gen8 controller's patrol-read schedule as the topology gives it.
    struct Schedule {
        bool enabled = false;
        std::uint64_t startMs = 0;
        std::uint8_t frequency = 0;  // 1 hourly, 2 daily, 3 weekly (the record's flag bits)
        std::uint16_t interval = 0;
        std::uint16_t maxConcurrency = 0;
        bool includeSsd = false;
    } patrolReadSchedule;
    std::int64_t clockOffset = 0;  // seconds the controller's clock was set away from the host's
    std::array<std::uint8_t, 128> properties{};
    std::vector<Enclosure> enclosures;
    std::vector<Phy> phys;
    std::vector<Lane> lanes;
    std::vector<Drive> drives;
    std::vector<Array> arrays;
    std::vector<VirtualDrive> virtualDrives;
    std::vector<Spare> spares;
    std::vector<ForeignConfig> foreign;
    EnergyPack energyPack;
    PatrolRead patrolRead;
    TaskSchedule ccSchedule;          // mode 0 disabled, 1 sequential, 2 concurrent
    std::uint32_t firstSequence = 1;  // sequence number of log.front()
    std::uint32_t lastClear = 0;
    std::uint32_t lastShutdown = 0;
    std::uint32_t lastBoot = 0;
    // The event log, oldest first: _QX_EVT_DETAIL records, or on a Gen8
    // controller the entries of gen8/Gen8.h (logged_event).
    std::deque<std::array<std::uint8_t, 256>> log;
    // Firmware maintenance (qx/Firmware.cpp): the flash session, the image
    // waiting for the next reset, the drive-security key (kept as digests, so
    // that no secret stays in the model in the clear) and the certificate
    // slots, by group << 8 | slot. The controller's own logs and snapshot
    // dumps (qx/EventLog.cpp).
    struct FlashSession {
        bool open = false;
        std::uint32_t announced = 0;
        std::vector<std::uint8_t> image;
    } flash;
    std::string pendingPackage;
    std::string driverVersion = "07.710.00.00";
    // Time each command naming this controller takes, and the status each
    // of them fails with (0: none): a controller slow to answer, or broken.
    std::uint32_t latencyUs = 0;
    std::uint32_t failStatus = 0;
    // A Gen8 controller's cache memory in MiB; 0 for one without.
    std::uint32_t cacheMemoryMb = 0;
    struct SecurityKey {
        bool set = false;
        std::uint8_t mode = 0;
        std::uint64_t digest = 0;
        std::string keyId;
        bool changeStaged = false;
        std::uint64_t stagedDigest = 0;
        std::string stagedKeyId;
        bool authenticated = false;
    } securityKey;
    std::uint32_t suggestedKeys = 0;
    struct CertificateSlot {
        bool requested = false;
        bool holdsCertificate = false;
        bool sealed = false;
        std::uint64_t digest = 0;
        std::uint32_t length = 0;
        std::vector<unsigned char> certificate;  // public: exported as it came
    };
    std::map<std::uint16_t, CertificateSlot> certificateSlots;
    std::uint32_t ttyClearedAt = 0;  // the newest sequence number when the TTY log was cleared
    std::array<std::uint8_t, 16> snapdumpProperties{};
    struct Snapdump {
        std::uint8_t id = 0;
        std::uint32_t time = 0;
        std::vector<std::uint8_t> data;
    };
    std::vector<Snapdump> snapdumps;
    std::uint8_t nextSnapdumpId = 1;
    Patches patches;

    std::uint32_t newestSequence() const
    {
        return log.empty() ? firstSequence - 1 : firstSequence + std::uint32_t(log.size()) - 1;
    }
    bool raidCapable() const { return kind == Kind::QX || kind == Kind::SWR || kind == Kind::GEN8; }
    // The blocks a member gives its array, the size the drive itself
    // reports: a Gen8 drive reports its raw size uncut.
    std::uint64_t arrayBlocks(const Drive& d) const { return kind == Kind::GEN8 ? d.blocks : d.coercedBlocks(); }
    // The blocks an array holds on each of its drives: its smallest member's;
    // 0 when it names no drive of this controller.
    std::uint64_t perDriveBlocks(const Array& a) const;
    // An IR-3 controller keeps the volumes its BIOS made (RAID 1E among
    // them) and answers the configuration read; it builds none itself.
    bool holdsVolumes() const { return raidCapable() || kind == Kind::IR3 || kind == Kind::IR2; }
    // The configuration limits the firmware reports and holds its writes
    // to, 0 where it reports none: arrays, spares of each kind, drives in
    // one array and spans of one logical drive (the logical drives'
    // limits are maxLdsPerArray and gen8MaxLds).
    unsigned arrayLimit() const { return kind == Kind::QX ? 64 : kind == Kind::IR3 ? 2 : kind == Kind::GEN8 ? 128 : 0; }
    unsigned spareLimit() const { return kind == Kind::QX || kind == Kind::GEN8 ? 16 : 0; }
    unsigned drivesPerArrayLimit() const { return holdsVolumes() ? 32 : 0; }
    unsigned spanLimit() const { return kind == Kind::QX || kind == Kind::GEN8 ? 8 : 0; }
    Library home() const;
    Drive* drive(std::uint16_t deviceId);
    Enclosure* enclosure(std::uint16_t deviceId);
    Array* array(std::uint16_t ref);
    VirtualDrive* virtualDrive(std::uint8_t targetId);
    Spare* spare(std::uint16_t deviceId);
    const Enclosure* enclosure(std::uint16_t deviceId) const;
};

struct Model {
    bool wallClock = false;
    std::uint32_t progressPerTick = 4096;
    std::uint32_t secondsPerTick = 10;
    std::uint32_t clock = 0;     // simulated seconds since load
    std::uint32_t timeBase = 0;  // seconds since 2000-01-01 local time at load
    std::int64_t epoch2000 = 0;  // 2000-01-01 00:00 local time as time_t
    std::uint32_t latencyUs = 0;
    std::vector<Controller> controllers;

    // The controller that `library` lists under `id`, or null.
    Controller* find(Library library, std::uint32_t id);
    // The ids `library` lists, in order.
    std::vector<std::uint32_t> listed(Library library) const;
};

// Reads a topology; throws std::runtime_error with a readable text for a
// file that cannot be read or a topology that does not hold together.
Model loadTopology(const std::string& path);
Model parseTopology(const nlohmann::json& topology);

// Names of the drive and logical-drive states, as the topology and the
// control socket take them; false for an unknown name.
bool pdStateByName(const std::string& name, std::uint16_t& state);
bool ldStateByName(const std::string& name, std::uint8_t& state);

// Gen8 names for the generation-neutral objects: the drive's persistent id
// or the logical drive's target id with the sequence number above it, as
// Gen8 records reference them; arrays are referenced by persistent id alone.
std::uint32_t gen8Reference(const Drive& d);
std::uint32_t gen8Reference(const VirtualDrive& v);
std::uint32_t gen8Reference(const Array& a);

// The model as JSON, for the control socket's dump.
nlohmann::json dumpModel(const Model& model);

// RAID arithmetic shared by the builders and the writes.
unsigned dataDrivesPerSpan(unsigned raid, unsigned drivesPerSpan);
std::uint8_t primaryRaidLevel(unsigned raid);
std::uint8_t computeLdState(const Controller& controller, const VirtualDrive& vd);
// Whether a reconstruction (a migration, an expansion) of a logical drive
// on the array runs: the array is restriped, and neither generation's
// firmware places a new logical drive on it until the reconstruction ends.
bool arrayReconstructing(const Controller& controller, std::uint16_t ref);

// Why two drives may not share a drive group on this controller, by the
// firmware's drive-mix kinds; NONE when they may. One rule for what the
// controller says it allows (its static information), what a
// configuration write accepts and which hot spare may take a member's
// place.
enum class DriveMix : std::uint8_t { NONE = 0, HDD_SSD = 1, NVME = 2, HDD_SAS_SATA = 3, SSD_SAS_SATA = 4, BLOCK_SIZE = 7 };
DriveMix driveMix(const Controller& c, const Drive& a, const Drive& b);

// Whether the older firmware lets a drive take data (join an array, become
// a spare, receive a copy): it is there, a disk, unconfigured good and in
// no array nor a spare, no rebuild, clear, copy, erase or sanitize runs on
// it, it holds no foreign configuration, is not readied for removal and
// is not locked (STATE fails
// that); it may share a drive group with `like` (when given) and gives at
// least `leastBlocks` to an array (KIND fails that). Its lists and the
// commands that put data on a drive decide by it.
enum class DataFit : std::uint8_t { FITS, STATE, KIND };
DataFit dataFit(const Controller& c, const Drive& d, const Drive* like, std::uint64_t leastBlocks);

}  // namespace ctlsim
