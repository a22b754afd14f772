#pragma once
// Every route the server registers for a verb that writes (POST, PUT,
// DELETE), the legacy ones included, with what it claims: the drives it
// lets take data and the elements it removes, changes or overwrites. A
// route is named as its plugin's row writes it, verb and path. A unit
// test loads every plugin library as the server does and fails for a
// registered write route this table does not name, and for a row no
// plugin registers: a route that writes cannot stand outside the rules
// unseen.
//
// What a claim binds a route to:
//   takes       a drive it names (or lists) takes data: joins an array, becomes
//               a spare, receives a member's copy, is exposed to the host
//               as a JBOD drive, or carries an imported configuration. Such
//               a route decides by the drive rule (DriveFit.h) before
//               anything is sent.
//   removes     elements it deletes; a virtual drive among them is kept
//               where it holds the host's system, unless confirmed.
//   overwrites  elements whose data it destroys or replaces while they stay.
//   changes     elements whose settings or state it sets, new ones included.
// The end-to-end tests walk the rows: every route that takes data refuses
// a drive readied for removal, one a running operation writes, a locked
// one and one that holds a foreign configuration (where it takes any but
// a foreign one), every route of a drive's operations that changes the
// drive refuses one a running operation writes (its light aside), every
// route that takes, removes or overwrites refuses a read-only session,
// the descriptors of the operations that take data offer only drives that
// may take it, every route that removes or overwrites a virtual drive
// keeps the hidden or offline system drive without the confirmation (the
// pinned-cache discard, which asks none, is named there with its reason),
// and every route that removes or overwrites a drive the host sees on its
// own keeps one that holds the system without it. The claims check sends
// every row's write where it succeeds (or names why it cannot) and fails a
// row whose write, its work ended, changed an element of a kind the row
// does not claim.
//
// Header only, so that the end-to-end tests read the same rows.

#include <cstddef>
#include <cstring>

#include "libfcgicmd/RestApi.h"

namespace plugins {
namespace writeroutes {

// What a drive named by the request may be made to hold.
enum class Takes : unsigned {
    NOTHING = 0,
    ARRAY = 1u << 0,   // joins an array: a creation, an added drive, a missing member's place, a rebuild
    SPARE = 1u << 1,   // becomes a hot spare, dedicated or global
    COPY = 1u << 2,    // receives a copy of a member
    JBOD = 1u << 3,    // is exposed to the host on its own
    IMPORT = 1u << 4,  // its foreign configuration is made the controller's own
};

// The kinds of element a write reaches.
enum class Elements : unsigned {
    NONE = 0,
    SERVER = 1u << 0,          // the server's settings, caches, jobs and files (reports, uploads)
    SESSION = 1u << 1,         // a login session or an event client
    CONTROLLER = 1u << 2,      // a controller's settings, modes, keys, certificates, clock, firmware
    LOGS = 1u << 3,            // a controller's own logs and dumps
    PHYSICAL_DRIVE = 1u << 4,  // a drive's state, settings, light, power or data
    DRIVE_GROUP = 1u << 5,     // an array
    VIRTUAL_DRIVE = 1u << 6,
    SPARE = 1u << 7,
    FOREIGN_CONFIGURATION = 1u << 8,
    ENCLOSURE = 1u << 9,       // an enclosure or one of its slots
    PORT = 1u << 10,           // a phy or a lane
    ENERGY_PACK = 1u << 11,
    FUNCTION = 1u << 12,       // a physical function and the devices it serves
    EVENT_HISTORY = 1u << 13,  // the events the server keeps of a controller
    ALERT_CONFIGURATION = 1u << 14,
    REQUESTS = 1u << 15,       // the requests it carries, each claiming what its own row claims
    HOST_DRIVE = 1u << 16,     // a drive the host sees on its own, with the system it may hold
};

constexpr Takes operator|(Takes a, Takes b) { return Takes(unsigned(a) | unsigned(b)); }
constexpr Elements operator|(Elements a, Elements b) { return Elements(unsigned(a) | unsigned(b)); }
constexpr bool has(Takes set, Takes one) { return (unsigned(set) & unsigned(one)) != 0; }
constexpr bool has(Elements set, Elements one) { return (unsigned(set) & unsigned(one)) != 0; }

struct WriteRoute {
    http::RestApi::RestVerb_ verb;
    const char* path;
    Takes takes;
    Elements removes;
    Elements overwrites;
    Elements changes;
};

namespace rows {

constexpr http::RestApi::RestVerb_ POST = http::RestApi::POST;
constexpr http::RestApi::RestVerb_ PUT = http::RestApi::PUT;
constexpr http::RestApi::RestVerb_ DELETE = http::RestApi::DELETE;

constexpr Takes NO_DRIVE = Takes::NOTHING;
constexpr Takes ARRAY = Takes::ARRAY;
constexpr Takes SPARE_OF = Takes::SPARE;
constexpr Takes COPY = Takes::COPY;
constexpr Takes JBOD = Takes::JBOD;
constexpr Takes IMPORT = Takes::IMPORT;

constexpr Elements NONE = Elements::NONE;
constexpr Elements SERVER = Elements::SERVER;
constexpr Elements SESSION = Elements::SESSION;
constexpr Elements CONTROLLER = Elements::CONTROLLER;
constexpr Elements LOGS = Elements::LOGS;
constexpr Elements PD = Elements::PHYSICAL_DRIVE;
constexpr Elements DG = Elements::DRIVE_GROUP;
constexpr Elements VD = Elements::VIRTUAL_DRIVE;
constexpr Elements SPARE = Elements::SPARE;
constexpr Elements FOREIGN = Elements::FOREIGN_CONFIGURATION;
constexpr Elements ENCLOSURE = Elements::ENCLOSURE;
constexpr Elements PORT = Elements::PORT;
constexpr Elements ENERGY_PACK = Elements::ENERGY_PACK;
constexpr Elements FUNCTION = Elements::FUNCTION;
constexpr Elements EVENTS = Elements::EVENT_HISTORY;
constexpr Elements ALERTS = Elements::ALERT_CONFIGURATION;
constexpr Elements REQUESTS = Elements::REQUESTS;
constexpr Elements HOST_DRIVE = Elements::HOST_DRIVE;
// What a whole configuration holds.
constexpr Elements CONFIGURATION = VD | DG | SPARE;

}  // namespace rows

#define WR_SERVER "/1.0/servers/{server_id}"
#define WR_G7 WR_SERVER "/controllers/gen7/{controller_id}"
#define WR_G8 WR_SERVER "/controllers/gen8/{controller_id}"
#define WR_PD7 WR_G7 "/physicalDevices/{physical_device_id}/operations"
#define WR_PD8 WR_G8 "/physicalDevices/{physical_device_id}/operations"
#define WR_DG7 WR_G7 "/drivegroups/{drivegroup_id}/operations"
#define WR_DG8 WR_G8 "/drivegroups/{drivegroup_id}/operations"
#define WR_VD7 WR_G7 "/virtualdrives/{virtualdrive_id}/operations"
#define WR_VD8 WR_G8 "/virtualdrives/{virtualdrive_id}/operations"
#define WR_LEGACY "/1.0/controller/gen7/{controller_id}"

// verb, path, takes, removes, overwrites, changes
inline constexpr WriteRoute WRITE_ROUTES[] = {
    // The server, its sessions and the framework's own routes.
    {rows::POST, WR_SERVER "/login", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SESSION},
    {rows::DELETE, WR_SERVER "/login", rows::NO_DRIVE, rows::SESSION, rows::NONE, rows::NONE},
    {rows::POST, WR_SERVER "/batch", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::REQUESTS},
    {rows::POST, WR_SERVER "/schedule", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::REQUESTS | rows::SERVER},
    {rows::PUT, "/1.0/event_", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, "/1.0/user_", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SESSION},
    {rows::DELETE, "/1.0/user_", rows::NO_DRIVE, rows::SESSION, rows::NONE, rows::NONE},
    {rows::POST, "/loglevel", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, "/forcecache", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, "/controller/{controller_id}/selectivecache", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::DELETE, WR_SERVER "/controller/gen7/{controller_id}/arrayhelper", rows::NO_DRIVE, rows::NONE, rows::NONE,
     rows::SERVER},
    {rows::POST, WR_SERVER "/operations/discovery", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::NONE},
    {rows::POST, WR_SERVER "/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_SERVER "/server/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_SERVER "/operations/upload-file", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, "/1.0/controllers/gen7/firmwares", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::PUT, WR_SERVER "/alertConfiguration", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::ALERTS},
    {rows::POST, WR_SERVER "/alertConfiguration/operations/test", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::NONE},
    {rows::POST, "/1.0/handleIndirectAgentBootEvents", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},

    // An older controller.
    {rows::PUT, WR_G7, rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::DELETE, WR_G7 "/configuration", rows::NO_DRIVE, rows::CONFIGURATION, rows::NONE, rows::NONE},
    {rows::POST, WR_G7 "/operations/CONFIGURATION", rows::NO_DRIVE, rows::CONFIGURATION, rows::NONE, rows::NONE},
    {rows::POST, WR_G7 "/operations/PINNED-CACHE", rows::NO_DRIVE, rows::NONE, rows::VD, rows::NONE},
    {rows::POST, WR_G7 "/operations/BEHAVIOR", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/operations/PERSONALITY", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/operations/PROFILE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/operations/FACTORY-REPURPOSE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/operations/SECURITY", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/operations/PATROL-READ", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/operations/CONSISTENCY-CHECK", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/operations/TIDEWELL", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_G7 "/operations/DFC-POWER-CONTROL", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::ENCLOSURE},
    {rows::POST, WR_G7 "/operations/refresh", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_G7 "/operations/fw-flash", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_SERVER "/qx/controllers/gen7/{controller_id}/operations/fw-flash", rows::NO_DRIVE, rows::NONE,
     rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_SERVER "/ir3/controllers/gen7/{controller_id}/operations/fw-flash", rows::NO_DRIVE, rows::NONE,
     rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_G7 "/snapdump/operations/REPORT", rows::NO_DRIVE, rows::LOGS, rows::NONE, rows::LOGS | rows::SERVER},
    {rows::POST, WR_G7 "/ttylog/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::DELETE, WR_G7 "/ttylog", rows::NO_DRIVE, rows::LOGS, rows::NONE, rows::NONE},
    {rows::POST, WR_G7 "/dequeuelog/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_G7 "/pllog/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_G7 "/event/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::DELETE, WR_G7 "/eventhistory", rows::NO_DRIVE, rows::EVENTS, rows::NONE, rows::NONE},
    {rows::POST, WR_G7 "/health", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::NONE},
    {rows::POST, WR_G7 "/setTime", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/MANAGE", rows::NO_DRIVE, rows::NONE,
     rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/IMPORT", rows::NO_DRIVE, rows::NONE,
     rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/IMPORT-CERT", rows::NO_DRIVE, rows::NONE,
     rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/alarm/operations/STATE-CHANGE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G7 "/energypack/Operations", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::ENERGY_PACK},
    {rows::POST, WR_G7 "/energypack/operations/LEARN", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::ENERGY_PACK},
    {rows::POST, WR_G7 "/energypack/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_G7 "/phys/{phy_id}/operations/LINK-SPEED", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PORT},
    {rows::POST, WR_G7 "/lanes/{lane_id}/operations/LANE-SPEED", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PORT},
    {rows::POST, WR_G7 "/enclosures/{enclosure_id}/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE,
     rows::SERVER},
    {rows::POST, WR_G7 "/enclosures/{enclosure_id}/slots/{slot_id}/operations/RECOVER", rows::NO_DRIVE, rows::NONE,
     rows::NONE, rows::ENCLOSURE | rows::PD},
    {rows::POST, WR_G7 "/foreignconfiguration", rows::IMPORT, rows::NONE, rows::NONE, rows::FOREIGN | rows::CONFIGURATION},
    {rows::DELETE, WR_G7 "/foreignconfiguration", rows::NO_DRIVE, rows::FOREIGN, rows::NONE, rows::NONE},

    // An older controller's drives. A rebuild writes its array's data back
    // onto a member in its own place: it takes the drive into its array.
    {rows::POST, WR_PD7 "/SPARE", rows::SPARE_OF, rows::SPARE, rows::NONE, rows::SPARE},
    // A finished copy makes its target the array's member in its source's place.
    {rows::POST, WR_PD7 "/COPYBACK", rows::COPY, rows::NONE, rows::NONE, rows::PD | rows::DG},
    {rows::POST, WR_PD7 "/REBUILD", rows::ARRAY, rows::NONE, rows::NONE, rows::PD | rows::VD},
    {rows::POST, WR_PD7 "/REPLACE-MISSING", rows::ARRAY, rows::NONE, rows::NONE, rows::DG},
    // A member set failed beside a waiting spare hands its row to the spare.
    {rows::POST, WR_PD7 "/STATE-CHANGE", rows::JBOD, rows::VD | rows::HOST_DRIVE, rows::NONE,
     rows::PD | rows::DG | rows::SPARE},
    {rows::POST, WR_PD7 "/MARK-MISSING", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD | rows::DG},
    {rows::POST, WR_PD7 "/REMOVAL", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD},
    {rows::POST, WR_PD7 "/LOCATE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD},
    {rows::POST, WR_PD7 "/SECURITY", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD},
    {rows::POST, WR_PD7 "/CLEAR", rows::NO_DRIVE, rows::NONE, rows::PD, rows::NONE},
    // An exposed drive is erased and initialised as its virtual drive.
    {rows::POST, WR_PD7 "/ERASE", rows::NO_DRIVE, rows::NONE, rows::PD | rows::VD | rows::HOST_DRIVE, rows::NONE},
    {rows::POST, WR_PD7 "/SANITIZE", rows::NO_DRIVE, rows::NONE, rows::PD, rows::NONE},
    {rows::POST, WR_PD7 "/INITIALIZATION", rows::NO_DRIVE, rows::NONE, rows::PD | rows::VD, rows::NONE},
    {rows::POST, WR_PD7 "/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::PUT, WR_LEGACY "/physicaldevice/{physical_device_id}", rows::SPARE_OF, rows::SPARE, rows::NONE, rows::SPARE},

    // An older controller's drive groups.
    {rows::POST, WR_G7 "/drivegroups", rows::ARRAY | rows::SPARE_OF, rows::NONE, rows::NONE,
     rows::DG | rows::VD | rows::SPARE},
    {rows::POST, WR_DG7 "/MIGRATION", rows::ARRAY, rows::NONE, rows::NONE, rows::DG | rows::VD},
    {rows::POST, WR_DG7 "/PROTECTION", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::DG | rows::VD},
    // Securing a group secures its member drives.
    {rows::POST, WR_DG7 "/SECURITY", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::DG | rows::VD | rows::PD},
    // Readying a group readies its virtual drives and every member with it.
    {rows::POST, WR_DG7 "/TRANSPORT-READY", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::DG | rows::VD | rows::PD},
    {rows::POST, WR_DG7 "/HIDE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::DG | rows::VD},
    {rows::POST, WR_DG7 "/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},

    // An older controller's virtual drives.
    {rows::POST, WR_G7 "/virtualdrives", rows::ARRAY | rows::SPARE_OF, rows::NONE, rows::NONE,
     rows::DG | rows::VD | rows::SPARE},
    {rows::PUT, WR_G7 "/virtualdrives/{virtualdrive_id}", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    // The last virtual drive of a group takes the group and its dedicated
    // spares with it.
    {rows::POST, WR_VD7 "/DELETE", rows::NO_DRIVE, rows::VD | rows::DG | rows::SPARE, rows::NONE, rows::NONE},
    {rows::POST, WR_VD7 "/ERASE", rows::NO_DRIVE, rows::NONE, rows::VD, rows::NONE},
    {rows::POST, WR_VD7 "/INITIALIZATION", rows::NO_DRIVE, rows::NONE, rows::VD, rows::NONE},
    {rows::POST, WR_VD7 "/EXPANSION", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD7 "/CONSISTENCY-CHECK", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD7 "/BACKGROUND-CONSISTENCY-CHECK", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD7 "/LOCATE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD | rows::VD},
    {rows::POST, WR_VD7 "/TIDEWELL", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD7 "/HIDE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD7 "/UNMAP", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD7 "/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, "/1.0/qx/controller/gen7/{controller_id}/cacheableLogicalDrives", rows::NO_DRIVE, rows::NONE,
     rows::NONE, rows::VD},

    // The older legacy routes: a virtual drive made in a free space of a
    // group (no drive joins), its settings, its deletion (with the group
    // and the dedicated spares of its last virtual drive), a firmware flash.
    {rows::POST, WR_LEGACY "/virtualdrives", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_LEGACY "/logicaldrive/{logicaldrive_id}", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::DELETE, WR_LEGACY "/logicaldrive/{logicaldrive_id}", rows::NO_DRIVE, rows::VD | rows::DG | rows::SPARE,
     rows::NONE, rows::NONE},
    {rows::PUT, WR_LEGACY "/firmware/{file_id}", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},

    // A Gen8 controller.
    {rows::PUT, WR_G8, rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::DELETE, WR_G8 "/configuration", rows::NO_DRIVE, rows::CONFIGURATION, rows::NONE, rows::FUNCTION},
    // What a clear removes leaves every host function's map.
    {rows::POST, WR_G8 "/operations/CONFIGURATION", rows::NO_DRIVE, rows::CONFIGURATION, rows::NONE, rows::FUNCTION},
    {rows::POST, WR_G8 "/operations/PINNED-CACHE", rows::NO_DRIVE, rows::NONE, rows::VD, rows::NONE},
    // Its execute-once mode turns free drives into JBOD or single-drive
    // arrays at once, building their groups and virtual drives.
    {rows::POST, WR_G8 "/operations/BEHAVIOR", rows::JBOD | rows::ARRAY, rows::NONE, rows::NONE,
     rows::CONTROLLER | rows::PD | rows::DG | rows::VD},
    // Its execute-once maps every waiting drive to a host function: each is
    // exposed to that host.
    {rows::POST, WR_G8 "/operations/AUTO-ASSIGN", rows::JBOD, rows::NONE, rows::NONE,
     rows::CONTROLLER | rows::FUNCTION},
    {rows::POST, WR_G8 "/operations/PERSONALITY", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G8 "/operations/FUNCTION-PROFILE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G8 "/operations/FACTORY-DEFAULTS", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G8 "/operations/FACTORY-REPURPOSE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G8 "/operations/SECURITY", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G8 "/operations/PATROL-READ", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G8 "/operations/CONSISTENCY-CHECK", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G8 "/operations/LINK-SPEED", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PORT},
    {rows::POST, WR_G8 "/operations/POWER-STATE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD},
    {rows::POST, WR_G8 "/operations/DFC-POWER-CONTROL", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::ENCLOSURE},
    {rows::POST, WR_G8 "/operations/refresh", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_G8 "/operations/fw-flash", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::CONTROLLER},
    {rows::POST, WR_G8 "/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_G8 "/snapdump/operations/REPORT", rows::NO_DRIVE, rows::LOGS, rows::NONE, rows::LOGS | rows::SERVER},
    {rows::POST, WR_G8 "/rttdump/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_G8 "/ttylog/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::POST, WR_G8 "/event/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::DELETE, WR_G8 "/eventhistory", rows::NO_DRIVE, rows::EVENTS, rows::NONE, rows::NONE},
    {rows::POST, WR_G8 "/health", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::NONE},
    {rows::POST, WR_G8 "/energypack/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
    {rows::PUT, WR_G8 "/physicalfunctions/{physicalfunctions_id}", rows::NO_DRIVE, rows::NONE, rows::NONE,
     rows::FUNCTION},
    // A drive its ASSIGN maps is exposed to the function's host.
    {rows::POST, WR_G8 "/physicalfunctions/{physicalfunctions_id}/operations/DEVICE-MAP", rows::JBOD, rows::NONE,
     rows::NONE, rows::FUNCTION},
    {rows::POST, WR_G8 "/physicalfunctions/{physicalfunctions_id}/operations/REPORT", rows::NO_DRIVE, rows::NONE,
     rows::NONE, rows::SERVER},
    {rows::POST, WR_G8 "/phys/{phy_id}/operations/LINK-SPEED", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PORT},
    {rows::POST, WR_G8 "/lanes/{lane_id}/operations/LANE-SPEED", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PORT},
    {rows::POST, WR_G8 "/enclosures/{enclosure_id}/operations/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE,
     rows::SERVER},
    {rows::POST, WR_G8 "/enclosures/{enclosure_id}/slots/{slot_id}/operations/RECOVER", rows::NO_DRIVE, rows::NONE,
     rows::NONE, rows::ENCLOSURE | rows::PD},
    {rows::POST, WR_G8 "/foreignconfiguration", rows::IMPORT, rows::NONE, rows::NONE, rows::FOREIGN | rows::CONFIGURATION},
    {rows::DELETE, WR_G8 "/foreignconfiguration", rows::NO_DRIVE, rows::FOREIGN, rows::NONE, rows::NONE},

    // A Gen8 controller's drives.
    {rows::POST, WR_PD8 "/SPARE", rows::SPARE_OF, rows::SPARE, rows::NONE, rows::SPARE},
    {rows::POST, WR_PD8 "/COPYBACK", rows::COPY, rows::NONE, rows::NONE, rows::PD | rows::DG},
    {rows::POST, WR_PD8 "/REBUILD", rows::ARRAY, rows::NONE, rows::NONE, rows::PD | rows::VD},
    {rows::POST, WR_PD8 "/REPLACE-MISSING", rows::ARRAY, rows::NONE, rows::NONE, rows::DG},
    // A member's state is its virtual drives' state too, and one set failed
    // beside a waiting spare hands its row to the spare.
    {rows::POST, WR_PD8 "/STATE-CHANGE", rows::JBOD, rows::HOST_DRIVE, rows::NONE,
     rows::PD | rows::VD | rows::DG | rows::SPARE},
    {rows::POST, WR_PD8 "/MARK-MISSING", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD | rows::DG},
    {rows::POST, WR_PD8 "/REMOVAL", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD},
    {rows::POST, WR_PD8 "/LOCATE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD},
    {rows::POST, WR_PD8 "/SECURITY", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD},
    {rows::POST, WR_PD8 "/CLEAR", rows::NO_DRIVE, rows::NONE, rows::PD | rows::HOST_DRIVE, rows::NONE},
    {rows::POST, WR_PD8 "/ERASE", rows::NO_DRIVE, rows::NONE, rows::PD | rows::HOST_DRIVE, rows::NONE},
    {rows::POST, WR_PD8 "/SANITIZE", rows::NO_DRIVE, rows::NONE, rows::PD | rows::HOST_DRIVE, rows::NONE},
    {rows::POST, WR_PD8 "/INITIALIZATION", rows::NO_DRIVE, rows::NONE, rows::PD, rows::NONE},
    {rows::POST, WR_PD8 "/REPROVISION", rows::NO_DRIVE, rows::NONE, rows::PD | rows::HOST_DRIVE, rows::NONE},
    {rows::POST, WR_PD8 "/REPROVISION-BY-PSID", rows::NO_DRIVE, rows::NONE, rows::PD | rows::HOST_DRIVE, rows::NONE},
    {rows::POST, WR_PD8 "/NVME-RECONFIGURE", rows::NO_DRIVE, rows::NONE, rows::PD | rows::HOST_DRIVE, rows::NONE},
    {rows::POST, WR_PD8 "/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},

    // A Gen8 controller's drive groups. No command starts a migration: its
    // POST is refused whole.
    {rows::POST, WR_DG8 "/MIGRATION", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::NONE},
    {rows::POST, WR_DG8 "/PROTECTION", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::DG | rows::VD},
    {rows::POST, WR_DG8 "/SECURITY", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::DG | rows::VD},
    {rows::POST, WR_DG8 "/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},

    // A Gen8 controller's virtual drives. A creation with a cryptographic
    // erase erases the drives it takes.
    {rows::POST, WR_G8 "/virtualdrives", rows::ARRAY | rows::SPARE_OF, rows::NONE, rows::PD,
     rows::DG | rows::VD | rows::SPARE},
    {rows::PUT, WR_G8 "/virtualdrives/{virtualdrive_id}", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    // A deleted drive leaves every host function's map.
    {rows::POST, WR_VD8 "/DELETE", rows::NO_DRIVE, rows::VD | rows::DG | rows::SPARE, rows::NONE, rows::FUNCTION},
    {rows::POST, WR_VD8 "/ERASE", rows::NO_DRIVE, rows::NONE, rows::VD, rows::NONE},
    {rows::POST, WR_VD8 "/INITIALIZATION", rows::NO_DRIVE, rows::NONE, rows::VD, rows::NONE},
    {rows::POST, WR_VD8 "/EXPANSION", rows::ARRAY, rows::NONE, rows::NONE, rows::VD | rows::DG},
    {rows::POST, WR_VD8 "/CONSISTENCY-CHECK", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD8 "/BACKGROUND-CONSISTENCY-CHECK", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD8 "/LOCATE", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::PD | rows::VD},
    {rows::POST, WR_VD8 "/UNMAP", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD8 "/WRITESAME-UNMAP", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD8 "/UNMAP-WRITESAME-UNMAP", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::VD},
    {rows::POST, WR_VD8 "/REPORT", rows::NO_DRIVE, rows::NONE, rows::NONE, rows::SERVER},
};

#undef WR_SERVER
#undef WR_G7
#undef WR_G8
#undef WR_PD7
#undef WR_PD8
#undef WR_DG7
#undef WR_DG8
#undef WR_VD7
#undef WR_VD8
#undef WR_LEGACY

// The row of a route by its verb and its path as its plugin's row writes
// it; nullptr for a route the table does not name.
inline const WriteRoute* find(http::RestApi::RestVerb_ verb, const char* path)
{
    for (const WriteRoute& route : WRITE_ROUTES)
        if (route.verb == verb && std::strcmp(route.path, path) == 0) return &route;
    return nullptr;
}

// Whether a route's requests on one controller are judged and sent one
// after the other (ControllerOrder.h): those that let a drive take data,
// and those that build in a group's free space, which another request of
// the controller may be judged to take as well: a creation (a POST to a
// virtual drives' collection, each generation's and the older API's) and
// a growth (EXPANSION).
inline bool ordered(const WriteRoute& route)
{
    if (route.takes != Takes::NOTHING) return true;
    if (route.verb != http::RestApi::POST || !has(route.changes, Elements::VIRTUAL_DRIVE)) return false;
    const std::size_t length = std::strlen(route.path);
    const auto endsWith = [&](const char* tail) {
        const std::size_t n = std::strlen(tail);
        return length >= n && std::strcmp(route.path + length - n, tail) == 0;
    };
    return endsWith("/virtualdrives") || endsWith("/operations/EXPANSION");
}

}  // namespace writeroutes
}  // namespace plugins
