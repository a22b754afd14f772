#pragma once
// The catalogue of controller commands: a name for every DCMD opcode and
// every library command (type and command) the command layer sends, and,
// for the older generation's opcodes, the facts the cache keys on (one row
// per opcode). The command layer's lists (the controller key list, the
// initial placeholders, the volatile keys, the opcodes IR libraries take as
// DCMD frames, the direct-data keys, the event update's record sizes) are
// views of the rows; the simulated libraries use the names but keep their
// own record of what they accept, so that a mistake on one side shows.
//
// To add an opcode: a constant in its family's block and a row in
// CATALOGUE. Opcodes and library commands whose purpose the command layer
// does not know (it only caches them) carry their family and sub-code in
// their names.

#include <cstddef>
#include <cstdint>

namespace opcodes {

using Opcode = std::uint32_t;

// ---------------------------------------------------------------------------
// Older generation: DCMD opcodes, the data of library command 6/3.
// Controller
constexpr Opcode GET_CTRL_INFO = 0x01010000;
constexpr Opcode GET_CTRL_PROPS = 0x01020100;
constexpr Opcode MODIFY_CTRL_PROPS = 0x01020200;
constexpr Opcode GET_ALARM_STATE = 0x01030100;
constexpr Opcode ENABLE_ALARM = 0x01030200;
constexpr Opcode DISABLE_ALARM = 0x01030300;
constexpr Opcode SILENCE_ALARM = 0x01030400;
constexpr Opcode TEST_ALARM = 0x01030500;
constexpr Opcode GET_EVENT_SEQ_INFO = 0x01040100;
constexpr Opcode CLEAR_EVENT_LOG = 0x01040200;
constexpr Opcode GET_EVENT_LIST = 0x01040300;
constexpr Opcode GET_PATROL_READ_STATUS = 0x01070100;
constexpr Opcode GET_PATROL_READ_PROPS = 0x01070200;
constexpr Opcode SET_PATROL_READ_PROPS = 0x01070300;
constexpr Opcode START_PATROL_READ = 0x01070400;
constexpr Opcode STOP_PATROL_READ = 0x01070500;
constexpr Opcode SUSPEND_RESUME_PATROL_READ = 0x01070600;
constexpr Opcode GET_CTRL_TIME = 0x01080101;
constexpr Opcode SET_CTRL_TIME = 0x01080102;
constexpr Opcode CTRL_CATALOGUED_0108_0201 = 0x01080201;
constexpr Opcode CLEAR_TTY_LOG = 0x01090100;
constexpr Opcode READ_TTY_LOG = 0x01090200;
constexpr Opcode GET_BBU_TTY_STATE = 0x010A0100;
constexpr Opcode GET_CTRL_BIOS_DATA = 0x010C0100;
constexpr Opcode CTRL_CATALOGUED_010C_0300 = 0x010C0300;
constexpr Opcode GET_HOST_INFO = 0x010C0700;
constexpr Opcode GET_MFC_PAGE_0100 = 0x010E0100;
constexpr Opcode GET_MFC_PAGE_0101 = 0x010E0101;
constexpr Opcode GET_MFC_DEFAULTS = 0x010E0201;
constexpr Opcode GET_MFC_PAGE_0203 = 0x010E0203;
constexpr Opcode GET_CTRL_MFC_MFG = 0x010E0301;
constexpr Opcode GET_MFC_MFG2 = 0x010E0302;
constexpr Opcode GET_VPD_PAGE = 0x010E0384;
constexpr Opcode GET_CTRL_PCI_OEM_INFO = 0x010E0400;
constexpr Opcode OPEN_FW_FLASH = 0x010F0100;
constexpr Opcode DOWNLOAD_FW_CHUNK = 0x010F0200;
constexpr Opcode FLASH_FW = 0x010F0300;
constexpr Opcode CLOSE_FW_FLASH = 0x010F0400;
constexpr Opcode GET_IMAGE_COMPONENTS = 0x010F0500;
constexpr Opcode CTRL_CATALOGUED_0113_0200 = 0x01130200;
constexpr Opcode GET_CC_SCHEDULE_STATUS = 0x01140100;
constexpr Opcode GET_CC_SCHEDULE_PROPS = 0x01140200;
constexpr Opcode SET_CC_SCHEDULE_PROPS = 0x01140300;
constexpr Opcode CREATE_CTRL_LOCK_KEY = 0x01150100;
constexpr Opcode GET_CTRL_SUGGESTED_SECURITY_KEY = 0x01150200;
constexpr Opcode GET_CTRL_LOCK_KEY = 0x01150301;
constexpr Opcode CTRL_LOCK_KEY_0500 = 0x01150500;
constexpr Opcode CHANGE_CTRL_LOCK_KEY = 0x01150700;
constexpr Opcode AUTHENTICATE_CTRL_LOCK_KEY = 0x01150800;
constexpr Opcode DELETE_CTRL_LOCK_KEY = 0x01150900;
constexpr Opcode CTRL_CACHE_CATALOGUED_0200 = 0x01170200;
constexpr Opcode CTRL_CACHE_CATALOGUED_0400 = 0x01170400;
constexpr Opcode START_CACHE_FLUSH = 0x01170500;
constexpr Opcode GET_CACHE_DETAILS = 0x01170600;
constexpr Opcode SET_CTRL_FACTORY_REPURPOSE = 0x01190700;
constexpr Opcode GET_CTRL_PERSONALITY_INFO = 0x011C0100;
constexpr Opcode SET_CTRL_PERSONALITY_INFO = 0x011C0200;
constexpr Opcode GET_CTRL_PROFILE_LIST = 0x011C0300;
constexpr Opcode GET_SNAPDUMP_PROPS = 0x01200100;
constexpr Opcode SET_SNAPDUMP_PROPS = 0x01200200;
constexpr Opcode READ_SNAPDUMP = 0x01200300;
constexpr Opcode CLEAR_SNAPDUMP_DATA = 0x01200400;
constexpr Opcode GENERATE_ON_DEMAND_SNAPDUMP = 0x01200600;
constexpr Opcode EXPORT_CSR = 0x01300100;
constexpr Opcode IMPORT_CERT = 0x01300200;
constexpr Opcode MANAGE_CERT_SLOT = 0x01300300;
constexpr Opcode EXT_MFG_PAGE = 0x01400100;
// Physical drives
constexpr Opcode GET_PD_LIST = 0x02010000;
constexpr Opcode PD_CATALOGUED_0101 = 0x02010100;
constexpr Opcode GET_PD_INFO = 0x02020000;
constexpr Opcode GET_PD_SMART_INFO = 0x02020100;
constexpr Opcode SET_PD_STATE = 0x02030100;
constexpr Opcode START_REBUILD = 0x02040100;
constexpr Opcode STOP_REBUILD = 0x02040200;
constexpr Opcode START_PD_CLEAR = 0x02050100;
constexpr Opcode STOP_PD_CLEAR = 0x02050200;
constexpr Opcode GET_PD_PROGRESS = 0x02060000;
constexpr Opcode START_PD_LOCATE = 0x02070100;
constexpr Opcode STOP_PD_LOCATE = 0x02070200;
constexpr Opcode MARK_PD_MISSING = 0x02080100;
constexpr Opcode REPLACE_MISSING_PD = 0x02080200;
constexpr Opcode PREPARE_PD_REMOVAL = 0x02090100;
constexpr Opcode UNDO_PD_REMOVAL = 0x02090200;
constexpr Opcode GET_PD_POWER_STATE = 0x020A0000;
constexpr Opcode PD_CATALOGUED_0A01 = 0x020A0100;
constexpr Opcode START_COPYBACK = 0x020B0100;
constexpr Opcode STOP_COPYBACK = 0x020B0200;
constexpr Opcode START_PD_ERASE_RECOVERY = 0x020C0100;
constexpr Opcode START_PD_ERASE_REPROVISION = 0x020C0300;
constexpr Opcode SECURE_JBOD_PD = 0x020C0500;
constexpr Opcode PD_CATALOGUED_0D01 = 0x020D0100;
constexpr Opcode PAUSE_RESUME_REBUILD = 0x020E0100;
constexpr Opcode PAUSE_RESUME_COPYBACK = 0x020E0200;
constexpr Opcode START_PD_ERASE = 0x020F0100;
constexpr Opcode STOP_PD_ERASE = 0x020F0200;
constexpr Opcode START_PD_SANITIZE = 0x020F0300;
// Logical drives
constexpr Opcode GET_LD_LIST = 0x03010000;
constexpr Opcode GET_LD_QUERY_LIST = 0x03010100;
constexpr Opcode LD_CATALOGUED_0102 = 0x03010200;
constexpr Opcode GET_LD_INFO = 0x03020000;
constexpr Opcode LD_CATALOGUED_0202 = 0x03020200;
constexpr Opcode GET_LD_PROPS = 0x03030000;
constexpr Opcode MODIFY_LD_SETTINGS = 0x03040000;
constexpr Opcode REMOVE_BLOCKED_ACCESS = 0x03040010;
constexpr Opcode SET_LD_HIDDEN = 0x03040020;
constexpr Opcode CLEAR_LD_HIDDEN = 0x03040030;
constexpr Opcode SET_LD_TRANSPORT_READY = 0x03040070;
constexpr Opcode CLEAR_LD_TRANSPORT_READY = 0x03040080;
constexpr Opcode START_LD_CONSISTENCY_CHECK = 0x03050100;
constexpr Opcode STOP_LD_CONSISTENCY_CHECK = 0x03050200;
constexpr Opcode START_LD_INIT = 0x03060100;
constexpr Opcode STOP_LD_INIT = 0x03060200;
constexpr Opcode START_LD_RECONSTRUCTION = 0x03070100;
constexpr Opcode LD_CATALOGUED_0702 = 0x03070200;
constexpr Opcode GET_LD_PROGRESS = 0x03080000;
constexpr Opcode DELETE_LD = 0x03090000;
constexpr Opcode START_LD_LOCATE = 0x030A0100;
constexpr Opcode STOP_LD_LOCATE = 0x030A0200;
constexpr Opcode LD_CATALOGUED_0B00 = 0x030B0000;
constexpr Opcode LD_CATALOGUED_0B01 = 0x030B0100;
constexpr Opcode SECURE_DRIVE_GROUP = 0x030C0000;
constexpr Opcode GET_PINNED_CACHE_LIST = 0x030D0000;
constexpr Opcode DISCARD_PINNED_CACHE = 0x030D0100;
constexpr Opcode LD_CATALOGUED_0E01 = 0x030E0100;
constexpr Opcode LD_CATALOGUED_0E02 = 0x030E0200;
constexpr Opcode LD_CATALOGUED_0F08 = 0x030F0800;
constexpr Opcode LD_CATALOGUED_0F09 = 0x030F0900;
constexpr Opcode LD_CATALOGUED_0F0A = 0x030F0A00;
constexpr Opcode LD_CATALOGUED_0F0B = 0x030F0B00;
constexpr Opcode LD_CATALOGUED_0F0C = 0x030F0C00;
constexpr Opcode LD_CATALOGUED_0F0E = 0x030F0E00;
constexpr Opcode SET_SSCD_LDS = 0x03100100;
constexpr Opcode GET_SSCD_LDS = 0x03100200;
constexpr Opcode LD_CATALOGUED_1003 = 0x03100300;
constexpr Opcode PAUSE_RESUME_LD_CONSISTENCY_CHECK = 0x03120200;
constexpr Opcode START_LD_ERASE = 0x03130100;
constexpr Opcode STOP_LD_ERASE = 0x03130200;
constexpr Opcode DISABLE_LD_PROTECTION = 0x03140100;
constexpr Opcode LD_CATALOGUED_1501 = 0x03150100;
constexpr Opcode GET_LD_ALL_VF_MAP = 0x03150200;
// Configuration and foreign configurations
constexpr Opcode GET_CONFIG_DATA = 0x04010000;
constexpr Opcode ADD_CONFIG_DATA = 0x04020000;
constexpr Opcode CLEAR_CONFIG = 0x04030000;
constexpr Opcode MAKE_HOT_SPARE = 0x04040000;
constexpr Opcode REMOVE_HOT_SPARE = 0x04050000;
constexpr Opcode SCAN_FOREIGN_CONFIG = 0x04060100;
constexpr Opcode CONFIG_CATALOGUED_0602 = 0x04060200;
constexpr Opcode READ_CONFIG_AFTER_IMPORT = 0x04060300;
constexpr Opcode IMPORT_FOREIGN_CONFIG = 0x04060400;
constexpr Opcode CLEAR_FOREIGN_CONFIG = 0x04060500;
constexpr Opcode GET_CONFIG_ALLOWED_OPTIONS = 0x04070000;
constexpr Opcode CTRL_BEHAVIOR_MODE = 0x04070100;
constexpr Opcode CONVERT_PD_TO_EPD = 0x04070200;
// Energy pack
constexpr Opcode GET_BBU_STATUS = 0x05010000;
constexpr Opcode GET_BBU_CAPACITY = 0x05020000;
constexpr Opcode GET_BBU_DESIGN_INFO = 0x05030000;
constexpr Opcode START_BBU_LEARN = 0x05040000;
constexpr Opcode GET_BBU_PROPS = 0x05050100;
constexpr Opcode SET_BBU_PROPS = 0x05050200;
constexpr Opcode SET_BBU_SLEEP = 0x05060100;
constexpr Opcode GET_BBU_MODES = 0x05070100;
constexpr Opcode GET_BBU_VPD_INFO = 0x05070200;
// SAS phys and connectors
constexpr Opcode GET_SAS_PHY_LIST = 0x07010000;
constexpr Opcode GET_SAS_MUX_MODE_LIST = 0x07020100;
constexpr Opcode GET_SAS_CONNECTORS = 0x07030000;
constexpr Opcode SAS_CATALOGUED_0400 = 0x07040000;
constexpr Opcode SET_CTRL_PHY_LINK_SPEED = 0x07050000;
// Enclosures
constexpr Opcode GET_ENCL_LIST = 0x09010000;
constexpr Opcode SET_ENCL_SLOT_POWER = 0x09050000;
// PCIe lanes and NVMe
constexpr Opcode GET_LANE_CONNECTIONS = 0x0C010000;
constexpr Opcode GET_LINK_CONFIG = 0x0C020000;
constexpr Opcode SET_LANE_SPEED = 0x0C040000;
constexpr Opcode GET_FAILED_NVME_LIST = 0x0C050000;
constexpr Opcode RECOVER_FAILED_NVME_DRIVE = 0x0C060000;
// Query lists
// Query lists
// Query lists

// Cache keys that are not firmware opcodes: per-drive data the event update
// marks, and records the older slots read with a library command (their
// packets carry the library's own command even for DCMD controllers).
constexpr Opcode PD_KEY_4E21C = 0x0004E21C;
constexpr Opcode PD_KEY_5141C = 0x0005141C;
constexpr Opcode PD_KEY_BEBC234F = 0xBEBC234F;
constexpr Opcode ENCL_STATUS_KEY = 0xEC001000;      // library command 8/1
constexpr Opcode ENCL_EXT_STATUS_KEY = 0xEC002000;  // library command 8/5
constexpr Opcode PCI_INFO_KEY = 0xF0010200;         // library command 1/11
constexpr Opcode DRIVER_VERSION_KEY = 0xECD03000;   // library command 1/19
constexpr Opcode NVME_IDENTIFY_KEY = 0xECD0F000;    // NVMe identify over 6/4
// The extended patrol-read and schedule records share their opcode with the
// basic ones but lay their fields out otherwise: each is kept on its own.
constexpr Opcode PR_PROPS_EXT_KEY = 0x81070200;
constexpr Opcode CC_SCHEDULE_EXT_KEY = 0x81140200;

// Facts of an opcode, or-ed in its row.
enum Fact : std::uint8_t {
    SENT = 0,
    CACHED = 1 << 0,       // on the controller key list: marked, counted and freed with the cache
    INITIAL = 1 << 1,      // a dirty placeholder when a controller cache is created
    VOLATILE = 1 << 2,     // marked by the volatile-data refresh
    IR_DCMD = 1 << 3,      // sent as a DCMD frame also to IR-library controllers
    DIRECT_DATA = 1 << 4,  // the packet carries the library's own command, never a DCMD frame
};

struct OpcodeRow {
    Opcode opcode;
    // The opcode's firmware record: the zeroed buffer of a placeholder.
    // 0 where the record's size is not known; placeholders then get
    // DEFAULT_PLACEHOLDER.
    std::uint16_t placeholderSize;
    std::uint8_t facts;
};

constexpr std::uint16_t DEFAULT_PLACEHOLDER = 8;

// The cached rows come first, in the order of the controller key list: the
// event update walks them in this order, and an event's result is that of
// the last mark it applies.
constexpr OpcodeRow CATALOGUE[] = {
    {GET_CTRL_INFO, 2488, CACHED | INITIAL | VOLATILE},
    {GET_CTRL_PROPS, 64, CACHED},
    {GET_ALARM_STATE, 1, CACHED},
    {GET_EVENT_SEQ_INFO, 0, CACHED},
    {GET_EVENT_LIST, 0, CACHED},
    {GET_PATROL_READ_STATUS, 16, CACHED},
    {GET_PATROL_READ_PROPS, 208, CACHED},
    {GET_CTRL_TIME, 0, CACHED | VOLATILE},
    {CTRL_CATALOGUED_0108_0201, 0, CACHED},
    {READ_TTY_LOG, 0, CACHED},
    {GET_BBU_TTY_STATE, 0, CACHED},
    {GET_CTRL_BIOS_DATA, 64, CACHED},
    {CTRL_CATALOGUED_010C_0300, 0, CACHED},
    {GET_MFC_PAGE_0100, 0, CACHED},
    {GET_MFC_PAGE_0101, 0, CACHED},
    {GET_MFC_DEFAULTS, 0, CACHED | IR_DCMD},
    {GET_MFC_PAGE_0203, 0, CACHED},
    {GET_CTRL_MFC_MFG, 32, CACHED},
    {GET_MFC_MFG2, 0, CACHED},
    {GET_CTRL_PCI_OEM_INFO, 0, CACHED},
    {GET_IMAGE_COMPONENTS, 0, CACHED},
    {GET_CC_SCHEDULE_STATUS, 16, CACHED},
    {GET_CC_SCHEDULE_PROPS, 168, CACHED},
    {GET_CTRL_SUGGESTED_SECURITY_KEY, 0, CACHED},
    {GET_CTRL_LOCK_KEY, 0, CACHED},
    {AUTHENTICATE_CTRL_LOCK_KEY, 0, CACHED},
    {CTRL_CACHE_CATALOGUED_0200, 0, CACHED},
    {CTRL_CACHE_CATALOGUED_0400, 0, CACHED},
    {GET_CACHE_DETAILS, 0, CACHED},
    {GET_CTRL_PERSONALITY_INFO, 24, CACHED},
    {GET_PD_LIST, 32, CACHED | INITIAL | VOLATILE},
    {PD_CATALOGUED_0101, 0, CACHED},
    {GET_PD_INFO, 512, CACHED | INITIAL},
    {GET_PD_PROGRESS, 32, CACHED},
    {GET_PD_POWER_STATE, 4, CACHED},
    {PD_CATALOGUED_0A01, 0, CACHED},
    {PD_CATALOGUED_0D01, 0, CACHED},
    {GET_PD_SMART_INFO, 0, CACHED},
    {GET_LD_LIST, 4104, CACHED},
    {GET_LD_QUERY_LIST, 4, CACHED},
    {LD_CATALOGUED_0102, 0, CACHED},
    {GET_LD_INFO, 384, CACHED},
    {LD_CATALOGUED_0202, 0, CACHED},
    {GET_LD_PROPS, 32, CACHED},
    {LD_CATALOGUED_0702, 0, CACHED},
    {GET_LD_PROGRESS, 36, CACHED},
    {LD_CATALOGUED_0B00, 0, CACHED},
    {LD_CATALOGUED_0B01, 0, CACHED},
    {GET_PINNED_CACHE_LIST, 0, CACHED},
    {LD_CATALOGUED_0E01, 0, CACHED},
    {LD_CATALOGUED_0E02, 0, CACHED},
    {LD_CATALOGUED_0F08, 0, CACHED},
    {LD_CATALOGUED_0F09, 0, CACHED},
    {LD_CATALOGUED_0F0A, 0, CACHED},
    {LD_CATALOGUED_0F0B, 0, CACHED},
    {LD_CATALOGUED_0F0C, 0, CACHED},
    {LD_CATALOGUED_0F0E, 0, CACHED},
    {GET_SSCD_LDS, 16, CACHED},
    {LD_CATALOGUED_1003, 0, CACHED},
    {LD_CATALOGUED_1501, 0, CACHED},
    {GET_LD_ALL_VF_MAP, 0, CACHED},
    {GET_CONFIG_DATA, 872, CACHED | INITIAL},
    {GET_CONFIG_ALLOWED_OPTIONS, 4, CACHED},
    {CTRL_BEHAVIOR_MODE, 16, CACHED},
    {SCAN_FOREIGN_CONFIG, 0, CACHED},
    {CONFIG_CATALOGUED_0602, 0, CACHED},
    {READ_CONFIG_AFTER_IMPORT, 872, CACHED},
    {GET_BBU_STATUS, 64, CACHED | VOLATILE},
    {GET_BBU_CAPACITY, 0, CACHED},
    {GET_BBU_DESIGN_INFO, 64, CACHED | VOLATILE},
    {GET_BBU_PROPS, 32, CACHED | VOLATILE},
    {GET_BBU_MODES, 12, CACHED},
    {GET_BBU_VPD_INFO, 0, CACHED},
    {GET_SAS_PHY_LIST, 392, CACHED | IR_DCMD},
    {GET_SAS_MUX_MODE_LIST, 0, CACHED},
    {GET_SAS_CONNECTORS, 168, CACHED | IR_DCMD},
    {GET_ENCL_LIST, 1, CACHED},
    {SET_ENCL_SLOT_POWER, 0, CACHED},
    {GET_SNAPDUMP_PROPS, 16, CACHED},
    {PD_KEY_4E21C, 0, CACHED},
    {PD_KEY_5141C, 8, CACHED},
    {PD_KEY_BEBC234F, 8, CACHED | VOLATILE},
    {PCI_INFO_KEY, 0, CACHED | DIRECT_DATA},
    {ENCL_STATUS_KEY, 0, CACHED | DIRECT_DATA},
    {ENCL_EXT_STATUS_KEY, 0, CACHED | VOLATILE | DIRECT_DATA},
    {DRIVER_VERSION_KEY, 0, CACHED | DIRECT_DATA},
    {NVME_IDENTIFY_KEY, 512, CACHED | DIRECT_DATA},
    {PR_PROPS_EXT_KEY, 120, CACHED},
    {CC_SCHEDULE_EXT_KEY, 120, CACHED},
    // Sent, never kept by the cache.
    {MODIFY_CTRL_PROPS, 0, SENT},
    {ENABLE_ALARM, 0, SENT},
    {DISABLE_ALARM, 0, SENT},
    {SILENCE_ALARM, 0, SENT},
    {TEST_ALARM, 0, SENT},
    {CLEAR_EVENT_LOG, 0, SENT},
    {SET_PATROL_READ_PROPS, 0, SENT},
    {START_PATROL_READ, 0, SENT},
    {STOP_PATROL_READ, 0, SENT},
    {SUSPEND_RESUME_PATROL_READ, 0, SENT},
    {SET_CTRL_TIME, 0, SENT},
    {CLEAR_TTY_LOG, 0, SENT},
    {GET_HOST_INFO, 0, SENT},
    {GET_VPD_PAGE, 0, SENT},
    {OPEN_FW_FLASH, 0, SENT},
    {DOWNLOAD_FW_CHUNK, 0, SENT},
    {FLASH_FW, 0, SENT},
    {CLOSE_FW_FLASH, 0, SENT},
    {CTRL_CATALOGUED_0113_0200, 0, IR_DCMD},
    {SET_CC_SCHEDULE_PROPS, 0, SENT},
    {CREATE_CTRL_LOCK_KEY, 0, SENT},
    {CTRL_LOCK_KEY_0500, 0, SENT},
    {CHANGE_CTRL_LOCK_KEY, 0, SENT},
    {DELETE_CTRL_LOCK_KEY, 0, SENT},
    {START_CACHE_FLUSH, 0, SENT},
    {SET_CTRL_FACTORY_REPURPOSE, 0, SENT},
    {SET_CTRL_PERSONALITY_INFO, 0, SENT},
    {GET_CTRL_PROFILE_LIST, 0, SENT},
    {SET_SNAPDUMP_PROPS, 0, SENT},
    {READ_SNAPDUMP, 0, SENT},
    {CLEAR_SNAPDUMP_DATA, 0, SENT},
    {GENERATE_ON_DEMAND_SNAPDUMP, 0, SENT},
    {EXPORT_CSR, 0, SENT},
    {IMPORT_CERT, 0, SENT},
    {MANAGE_CERT_SLOT, 0, SENT},
    {EXT_MFG_PAGE, 0, IR_DCMD},
    {SET_PD_STATE, 0, SENT},
    {START_REBUILD, 0, SENT},
    {STOP_REBUILD, 0, SENT},
    {START_PD_CLEAR, 0, SENT},
    {STOP_PD_CLEAR, 0, SENT},
    {START_PD_LOCATE, 0, SENT},
    {STOP_PD_LOCATE, 0, SENT},
    {MARK_PD_MISSING, 0, SENT},
    {REPLACE_MISSING_PD, 0, SENT},
    {PREPARE_PD_REMOVAL, 0, SENT},
    {UNDO_PD_REMOVAL, 0, SENT},
    {START_COPYBACK, 0, SENT},
    {STOP_COPYBACK, 0, SENT},
    {START_PD_ERASE_RECOVERY, 0, SENT},
    {START_PD_ERASE_REPROVISION, 0, SENT},
    {SECURE_JBOD_PD, 0, SENT},
    {PAUSE_RESUME_REBUILD, 0, SENT},
    {PAUSE_RESUME_COPYBACK, 0, SENT},
    {START_PD_ERASE, 0, SENT},
    {STOP_PD_ERASE, 0, SENT},
    {START_PD_SANITIZE, 0, SENT},
    {MODIFY_LD_SETTINGS, 0, SENT},
    {REMOVE_BLOCKED_ACCESS, 0, SENT},
    {SET_LD_HIDDEN, 0, SENT},
    {CLEAR_LD_HIDDEN, 0, SENT},
    {SET_LD_TRANSPORT_READY, 0, SENT},
    {CLEAR_LD_TRANSPORT_READY, 0, SENT},
    {START_LD_CONSISTENCY_CHECK, 0, SENT},
    {STOP_LD_CONSISTENCY_CHECK, 0, SENT},
    {START_LD_INIT, 0, SENT},
    {STOP_LD_INIT, 0, SENT},
    {START_LD_RECONSTRUCTION, 0, SENT},
    {DELETE_LD, 0, SENT},
    {START_LD_LOCATE, 0, SENT},
    {STOP_LD_LOCATE, 0, SENT},
    {SECURE_DRIVE_GROUP, 0, SENT},
    {DISCARD_PINNED_CACHE, 0, SENT},
    {SET_SSCD_LDS, 0, SENT},
    {PAUSE_RESUME_LD_CONSISTENCY_CHECK, 0, SENT},
    {START_LD_ERASE, 0, SENT},
    {STOP_LD_ERASE, 0, SENT},
    {DISABLE_LD_PROTECTION, 0, SENT},
    {ADD_CONFIG_DATA, 0, SENT},
    {CLEAR_CONFIG, 0, SENT},
    {MAKE_HOT_SPARE, 0, SENT},
    {REMOVE_HOT_SPARE, 0, SENT},
    {IMPORT_FOREIGN_CONFIG, 0, SENT},
    {CLEAR_FOREIGN_CONFIG, 0, SENT},
    {CONVERT_PD_TO_EPD, 0, SENT},
    {START_BBU_LEARN, 0, SENT},
    {SET_BBU_PROPS, 0, SENT},
    {SET_BBU_SLEEP, 0, SENT},
    {SAS_CATALOGUED_0400, 0, IR_DCMD},
    {SET_CTRL_PHY_LINK_SPEED, 0, SENT},
    {GET_LANE_CONNECTIONS, 0, IR_DCMD},
    {GET_LINK_CONFIG, 0, SENT},
    {SET_LANE_SPEED, 0, SENT},
    {GET_FAILED_NVME_LIST, 0, SENT},
    {RECOVER_FAILED_NVME_DRIVE, 0, SENT},
};

constexpr std::size_t CATALOGUE_SIZE = sizeof CATALOGUE / sizeof CATALOGUE[0];

constexpr const OpcodeRow* find(Opcode opcode)
{
    for (const OpcodeRow& row : CATALOGUE)
        if (row.opcode == opcode) return &row;
    return nullptr;
}

constexpr bool has(Opcode opcode, Fact fact)
{
    const OpcodeRow* row = find(opcode);
    return row != nullptr && (row->facts & fact) != 0;
}

constexpr std::uint16_t placeholderSize(Opcode opcode)
{
    const OpcodeRow* row = find(opcode);
    return row != nullptr && row->placeholderSize != 0 ? row->placeholderSize : DEFAULT_PLACEHOLDER;
}

constexpr std::size_t countWith(Fact fact)
{
    std::size_t n = 0;
    for (const OpcodeRow& row : CATALOGUE)
        if ((row.facts & fact) != 0) ++n;
    return n;
}

constexpr bool cachedRowsFirst()
{
    bool sentSeen = false;
    for (const OpcodeRow& row : CATALOGUE) {
        if ((row.facts & CACHED) == 0)
            sentSeen = true;
        else if (sentSeen)
            return false;
    }
    return true;
}

constexpr bool opcodesUnique()
{
    for (std::size_t i = 0; i < CATALOGUE_SIZE; ++i)
        for (std::size_t j = i + 1; j < CATALOGUE_SIZE; ++j)
            if (CATALOGUE[i].opcode == CATALOGUE[j].opcode) return false;
    return true;
}

// The opcodes of one fact, in catalogue order, as a short array: for the
// lookups on the cache's hot path.
template <Fact F>
struct OpcodesWith {
    static constexpr std::size_t COUNT = countWith(F);
    Opcode values[COUNT];

    constexpr OpcodesWith() : values{}
    {
        std::size_t n = 0;
        for (const OpcodeRow& row : CATALOGUE)
            if ((row.facts & F) != 0) values[n++] = row.opcode;
    }
    constexpr bool contains(Opcode opcode) const
    {
        for (Opcode value : values)
            if (value == opcode) return true;
        return false;
    }
    constexpr const Opcode* begin() const { return values; }
    constexpr const Opcode* end() const { return values + COUNT; }
};

template <Fact F>
constexpr OpcodesWith<F> opcodesWith()
{
    return OpcodesWith<F>();
}

constexpr std::size_t CACHED_COUNT = countWith(CACHED);
static_assert(CACHED_COUNT == 89, "the controller key list");
static_assert(countWith(INITIAL) == 4 && countWith(VOLATILE) == 8 && countWith(IR_DCMD) == 7 &&
                  countWith(DIRECT_DATA) == 5,
              "catalogue facts");
static_assert(cachedRowsFirst() && opcodesUnique(), "catalogue order");

// ---------------------------------------------------------------------------
// Older generation: library commands, a packet's type and command bytes.
struct LibraryCommand {
    std::uint8_t type;
    std::uint8_t command;
};
constexpr bool operator==(LibraryCommand a, LibraryCommand b) { return a.type == b.type && a.command == b.command; }

namespace lib {
constexpr std::uint8_t TYPE_LIBRARY = 0, TYPE_CTRL = 1, TYPE_PD = 2, TYPE_LD = 3, TYPE_CONFIG = 4, TYPE_BBU = 5,
                       TYPE_PASSTHRU = 6, TYPE_EVENT = 7, TYPE_ENCL = 8, TYPE_MAINTENANCE = 10;

// A read or write the command layer sends only as a DCMD frame.
constexpr LibraryCommand DCMD_ONLY{0xFF, 0xFF};

constexpr LibraryCommand INIT{TYPE_LIBRARY, 0};
constexpr LibraryCommand EVENT_REGISTER{TYPE_LIBRARY, 1};
constexpr LibraryCommand VERSION{TYPE_LIBRARY, 4};  // 15 bytes
constexpr LibraryCommand PARTITION_INFO{TYPE_LIBRARY, 8};
constexpr LibraryCommand EXIT{TYPE_LIBRARY, 9};               // never sent by the command layer
constexpr LibraryCommand PACKAGED_VERSION{TYPE_LIBRARY, 12};  // 28 bytes

constexpr LibraryCommand CTRL_INFO{TYPE_CTRL, 0};
constexpr LibraryCommand CTRL_PROPS{TYPE_CTRL, 1};
constexpr LibraryCommand CTRL_SET_PROPS{TYPE_CTRL, 2};
constexpr LibraryCommand CTRL_FLASH{TYPE_CTRL, 3};
constexpr LibraryCommand CTRL_PD_LIST{TYPE_CTRL, 4};
constexpr LibraryCommand CTRL_ENCL_LISTS{TYPE_CTRL, 5};  // selector at 16: 0, 1 or 2
constexpr LibraryCommand CTRL_ALARM_STATE{TYPE_CTRL, 7};
constexpr LibraryCommand CTRL_ALARM_ENABLE{TYPE_CTRL, 8};
constexpr LibraryCommand CTRL_ALARM_DISABLE{TYPE_CTRL, 9};
constexpr LibraryCommand CTRL_ALARM_SILENCE{TYPE_CTRL, 10};
constexpr LibraryCommand CTRL_PCI_INFO{TYPE_CTRL, 11};
constexpr LibraryCommand CTRL_LD_DISTRIBUTION{TYPE_CTRL, 12};
constexpr LibraryCommand CTRL_LD_LIST{TYPE_CTRL, 13};
constexpr LibraryCommand CTRL_PATROL_READ_STATUS{TYPE_CTRL, 14};
constexpr LibraryCommand CTRL_PATROL_READ_PROPS{TYPE_CTRL, 15};
constexpr LibraryCommand CTRL_DRIVER_VERSION{TYPE_CTRL, 19};
constexpr LibraryCommand CTRL_PD_DISTRIBUTION{TYPE_CTRL, 21};
constexpr LibraryCommand CTRL_RESET{TYPE_CTRL, 26};

constexpr LibraryCommand PD_INFO{TYPE_PD, 0};
constexpr LibraryCommand PD_STATE_18{TYPE_PD, 1};  // makes the state 0x18
constexpr LibraryCommand PD_STATE_10{TYPE_PD, 2};  // makes the state 0x10
constexpr LibraryCommand PD_MARK_MISSING{TYPE_PD, 4};
constexpr LibraryCommand PD_REBUILD_START{TYPE_PD, 5};
constexpr LibraryCommand PD_REBUILD_STOP{TYPE_PD, 6};
constexpr LibraryCommand PD_PROGRESS{TYPE_PD, 7};
constexpr LibraryCommand PD_LOCATE_START{TYPE_PD, 8};
constexpr LibraryCommand PD_LOCATE_STOP{TYPE_PD, 9};
constexpr LibraryCommand PD_MAKE_GLOBAL_SPARE{TYPE_PD, 10};
constexpr LibraryCommand PD_MAKE_DEDICATED_SPARE{TYPE_PD, 11};
constexpr LibraryCommand PD_REMOVE_SPARE{TYPE_PD, 13};
constexpr LibraryCommand PD_PREPARE_REMOVAL{TYPE_PD, 14};
constexpr LibraryCommand PD_UNDO_REMOVAL{TYPE_PD, 15};
constexpr LibraryCommand PD_LDS{TYPE_PD, 16};
constexpr LibraryCommand PD_CLEAR_START{TYPE_PD, 17};
constexpr LibraryCommand PD_CLEAR_STOP{TYPE_PD, 18};
constexpr LibraryCommand PD_SET_STATE{TYPE_PD, 19};  // state at 16

constexpr LibraryCommand LD_INFO{TYPE_LD, 0};
constexpr LibraryCommand LD_PROPS{TYPE_LD, 2};
constexpr LibraryCommand LD_DELETE{TYPE_LD, 3};
constexpr LibraryCommand LD_LOCATE_START{TYPE_LD, 4};
constexpr LibraryCommand LD_LOCATE_STOP{TYPE_LD, 5};
constexpr LibraryCommand LD_CC_START{TYPE_LD, 6};
constexpr LibraryCommand LD_CC_STOP{TYPE_LD, 7};
constexpr LibraryCommand LD_PROGRESS{TYPE_LD, 8};
constexpr LibraryCommand LD_INIT_START{TYPE_LD, 9};
constexpr LibraryCommand LD_INIT_STOP{TYPE_LD, 10};
constexpr LibraryCommand LD_PDS{TYPE_LD, 11};

constexpr LibraryCommand CONFIG_READ{TYPE_CONFIG, 0};
constexpr LibraryCommand CONFIG_ADD{TYPE_CONFIG, 1};
constexpr LibraryCommand CONFIG_CLEAR{TYPE_CONFIG, 2};
constexpr LibraryCommand CONFIG_FOREIGN_SCAN{TYPE_CONFIG, 3};
constexpr LibraryCommand CONFIG_AFTER_IMPORT{TYPE_CONFIG, 5};
constexpr LibraryCommand CONFIG_FOREIGN_IMPORT{TYPE_CONFIG, 6};
constexpr LibraryCommand CONFIG_FOREIGN_CLEAR{TYPE_CONFIG, 7};
constexpr LibraryCommand CONFIG_ALLOWED_OPS{TYPE_CONFIG, 9};

constexpr LibraryCommand BBU_STATUS{TYPE_BBU, 0};
constexpr LibraryCommand BBU_CAPACITY{TYPE_BBU, 1};
constexpr LibraryCommand BBU_DESIGN{TYPE_BBU, 2};
constexpr LibraryCommand BBU_PROPS{TYPE_BBU, 4};
constexpr LibraryCommand BBU_LEARN_OR_SET_PROPS{TYPE_BBU, 5};  // no data: learn; 32 bytes: set properties
constexpr LibraryCommand BBU_SLEEP{TYPE_BBU, 6};

constexpr LibraryCommand PASSTHRU_SCSI{TYPE_PASSTHRU, 0};
constexpr LibraryCommand PASSTHRU_DCMD{TYPE_PASSTHRU, 3};
constexpr LibraryCommand PASSTHRU_NVME{TYPE_PASSTHRU, 4};

constexpr LibraryCommand EVENT_SEQ_INFO{TYPE_EVENT, 0};
constexpr LibraryCommand EVENT_LIST{TYPE_EVENT, 1};
constexpr LibraryCommand EVENT_CLEAR{TYPE_EVENT, 2};

constexpr LibraryCommand ENCL_STATUS{TYPE_ENCL, 1};
constexpr LibraryCommand ENCL_EXT_STATUS{TYPE_ENCL, 5};

constexpr LibraryCommand FORMAT_PD{TYPE_MAINTENANCE, 0};
constexpr LibraryCommand FORMAT_LD{TYPE_MAINTENANCE, 1};
constexpr LibraryCommand DD_INFO{TYPE_MAINTENANCE, 2};
constexpr LibraryCommand SSD_INFO{TYPE_MAINTENANCE, 3};

// Every library command the command layer knows.
constexpr LibraryCommand ALL[] = {INIT,
                                  EVENT_REGISTER,
                                  VERSION,
                                  PARTITION_INFO,
                                  EXIT,
                                  PACKAGED_VERSION,
                                  CTRL_INFO,
                                  CTRL_PROPS,
                                  CTRL_SET_PROPS,
                                  CTRL_FLASH,
                                  CTRL_PD_LIST,
                                  CTRL_ENCL_LISTS,
                                  CTRL_ALARM_STATE,
                                  CTRL_ALARM_ENABLE,
                                  CTRL_ALARM_DISABLE,
                                  CTRL_ALARM_SILENCE,
                                  CTRL_PCI_INFO,
                                  CTRL_LD_DISTRIBUTION,
                                  CTRL_LD_LIST,
                                  CTRL_PATROL_READ_STATUS,
                                  CTRL_PATROL_READ_PROPS,
                                  CTRL_DRIVER_VERSION,
                                  CTRL_PD_DISTRIBUTION,
                                  CTRL_RESET,
                                  PD_INFO,
                                  PD_STATE_18,
                                  PD_STATE_10,
                                  PD_MARK_MISSING,
                                  PD_REBUILD_START,
                                  PD_REBUILD_STOP,
                                  PD_PROGRESS,
                                  PD_LOCATE_START,
                                  PD_LOCATE_STOP,
                                  PD_MAKE_GLOBAL_SPARE,
                                  PD_MAKE_DEDICATED_SPARE,
                                  PD_REMOVE_SPARE,
                                  PD_PREPARE_REMOVAL,
                                  PD_UNDO_REMOVAL,
                                  PD_LDS,
                                  PD_CLEAR_START,
                                  PD_CLEAR_STOP,
                                  PD_SET_STATE,
                                  LD_INFO,
                                  LD_PROPS,
                                  LD_DELETE,
                                  LD_LOCATE_START,
                                  LD_LOCATE_STOP,
                                  LD_CC_START,
                                  LD_CC_STOP,
                                  LD_PROGRESS,
                                  LD_INIT_START,
                                  LD_INIT_STOP,
                                  LD_PDS,
                                  CONFIG_READ,
                                  CONFIG_ADD,
                                  CONFIG_CLEAR,
                                  CONFIG_FOREIGN_SCAN,
                                  CONFIG_AFTER_IMPORT,
                                  CONFIG_FOREIGN_IMPORT,
                                  CONFIG_FOREIGN_CLEAR,
                                  CONFIG_ALLOWED_OPS,
                                  BBU_STATUS,
                                  BBU_CAPACITY,
                                  BBU_DESIGN,
                                  BBU_PROPS,
                                  BBU_LEARN_OR_SET_PROPS,
                                  BBU_SLEEP,
                                  PASSTHRU_SCSI,
                                  PASSTHRU_DCMD,
                                  PASSTHRU_NVME,
                                  EVENT_SEQ_INFO,
                                  EVENT_LIST,
                                  EVENT_CLEAR,
                                  ENCL_STATUS,
                                  ENCL_EXT_STATUS,
                                  FORMAT_PD,
                                  FORMAT_LD,
                                  DD_INFO,
                                  SSD_INFO};
static_assert(sizeof ALL / sizeof ALL[0] == 79, "older library commands");
}  // namespace lib

// ---------------------------------------------------------------------------
// Gen8: DCMD opcodes sent with library command 0x202. The numbers overlap
// the older generation's, with other meanings.
namespace gen8 {
// Query lists
constexpr Opcode GET_QUERY_LIST = 0x00010000;
// Controller
constexpr Opcode GET_CTRL_INFO = 0x01010000;
constexpr Opcode GET_CTRL_PROPS = 0x01020100;
constexpr Opcode SET_CTRL_PROPS = 0x01020200;
constexpr Opcode SUSPEND_CTRL_OPS = 0x01030100;
constexpr Opcode RESUME_CTRL_OPS = 0x01030200;
constexpr Opcode GET_PATROL_READ_STATUS = 0x01040100;
constexpr Opcode GET_PATROL_READ_PROPS = 0x01040200;
constexpr Opcode SET_PATROL_READ_PROPS = 0x01040300;
constexpr Opcode START_PATROL_READ = 0x01040400;
constexpr Opcode STOP_PATROL_READ = 0x01040500;
constexpr Opcode SET_FACTORY_DEFAULTS = 0x01050000;
constexpr Opcode SET_CTRL_FACTORY_REPURPOSE = 0x01050100;
constexpr Opcode GET_CC_SCHEDULE_STATUS = 0x01080100;
constexpr Opcode GET_CC_SCHEDULE_PROPS = 0x01080200;
constexpr Opcode SET_CC_SCHEDULE_PROPS = 0x01080300;
constexpr Opcode CREATE_CTRL_LOCK_KEY = 0x01090100;
constexpr Opcode SUGGEST_CTRL_LOCK_KEY = 0x01090200;
constexpr Opcode GET_CTRL_LOCK_KEY_KEY_ID = 0x01090301;
constexpr Opcode SUGGEST_CTRL_LOCK_KEY_KEY_ID = 0x01090302;
constexpr Opcode CHANGE_CTRL_LOCK_KEY = 0x01090400;
constexpr Opcode APPLY_CTRL_SECRET_KEY = 0x01090500;
constexpr Opcode DELETE_CTRL_LOCK_KEY = 0x01090600;
constexpr Opcode DELETE_CTRL_ESCROW_KEYS = 0x01090700;
constexpr Opcode GET_CTRL_PERSONALITY_INFO = 0x010A0100;
constexpr Opcode SET_CTRL_PERSONALITY_INFO = 0x010A0200;
constexpr Opcode GET_HOST_INFO = 0x010D0100;
constexpr Opcode GET_SNAPDUMP_PROPS = 0x010E0100;
constexpr Opcode SET_SNAPDUMP_PROPS = 0x010E0200;
constexpr Opcode READ_SNAPDUMP_INFO = 0x010E0300;
constexpr Opcode READ_SNAPDUMP_DATA = 0x010E0400;
constexpr Opcode CLEAR_SNAPDUMP_DATA = 0x010E0500;
constexpr Opcode GENERATE_ON_DEMAND_SNAPDUMP = 0x010E0600;
constexpr Opcode PREPARE_ON_DEMAND_SNAPDUMP = 0x010E0900;
constexpr Opcode GET_CTRL_SID_OWNERSHIP_INFO = 0x01300100;
constexpr Opcode SET_CTRL_SID_OWNERSHIP = 0x01300200;
// Physical drives
constexpr Opcode GET_PD_INFO = 0x02010000;
constexpr Opcode GET_PD_LUNS_INFO = 0x02020000;
constexpr Opcode SET_PD_STATE = 0x02030100;
constexpr Opcode START_PD_REBUILD = 0x02040100;
constexpr Opcode STOP_PD_REBUILD = 0x02040200;
constexpr Opcode START_PD_CLEAR = 0x02050100;
constexpr Opcode STOP_PD_CLEAR = 0x02050200;
constexpr Opcode GET_PD_PROGRESS = 0x02060100;
constexpr Opcode GET_PD_PROGRESS_ARRAY = 0x02060200;
constexpr Opcode START_PD_LOCATE = 0x02070100;
constexpr Opcode STOP_PD_LOCATE = 0x02070200;
constexpr Opcode MARK_PD_MISSING = 0x02080100;
constexpr Opcode REPLACE_MISSING_PD = 0x02080200;
constexpr Opcode PREPARE_PD_REMOVAL = 0x02090100;
constexpr Opcode UNDO_PREPARE_PD_REMOVAL = 0x02090200;
constexpr Opcode GET_PD_ALLOWED_OPS = 0x020A0100;
constexpr Opcode GET_PD_ALLOWED_OPS_ARRAY = 0x020A0200;
constexpr Opcode START_PD_COPYBACK = 0x020B0100;
constexpr Opcode STOP_PD_COPYBACK = 0x020B0200;
constexpr Opcode SUSPEND_PD_OPS = 0x020C0100;
constexpr Opcode RESUME_PD_OPS = 0x020C0200;
constexpr Opcode GET_PD_LOCK_KEY_KEY_ID = 0x020D0100;
constexpr Opcode START_LOCKED_PD_RECOVERY = 0x020D0300;
constexpr Opcode APPLY_PD_LOCK_KEY = 0x020D0400;
constexpr Opcode SECURE_JBOD_DISK = 0x020D0500;
constexpr Opcode SECURE_UNCONFIGURED_DISK = 0x020D0600;
constexpr Opcode GET_PD_ERASE_INFO = 0x020E0100;
constexpr Opcode START_PD_ERASE = 0x020E0200;
constexpr Opcode STOP_PD_ERASE = 0x020E0300;
constexpr Opcode START_PD_RECOVERY = 0x02110100;
constexpr Opcode STOP_PD_RECOVERY = 0x02110200;
constexpr Opcode GET_NVME_RECONFIGURE_INFO = 0x02120100;
constexpr Opcode START_NVME_RECONFIGURE = 0x02120200;
constexpr Opcode STOP_NVME_RECONFIGURE = 0x02120300;
constexpr Opcode SET_DRIVES_POWER_STATE = 0x02130000;
// Logical drives
constexpr Opcode GET_LD_INFO = 0x03020000;
constexpr Opcode GET_LD_PROPS = 0x03030000;
constexpr Opcode SET_LD_PROPS = 0x03040000;
constexpr Opcode START_LD_CONSISTENCY_CHECK = 0x03050100;
constexpr Opcode STOP_LD_CONSISTENCY_CHECK = 0x03050200;
constexpr Opcode STOP_LD_BG_INIT = 0x03050300;
constexpr Opcode START_LD_INIT = 0x03060100;
constexpr Opcode STOP_LD_INIT = 0x03060200;
constexpr Opcode START_LD_OCE = 0x03070100;
constexpr Opcode GET_LD_OCE_INFO = 0x03070200;
constexpr Opcode GET_LD_PROGRESS = 0x03080100;
constexpr Opcode GET_LD_PROGRESS_ARRAY = 0x03080200;
constexpr Opcode DELETE_LD = 0x03090000;
constexpr Opcode START_LD_LOCATE = 0x030A0100;
constexpr Opcode STOP_LD_LOCATE = 0x030A0200;
constexpr Opcode GET_LD_ALLOWED_OPS = 0x030B0100;
constexpr Opcode SECURE_LD = 0x030C0000;
constexpr Opcode DISCARD_PINNED_CACHE = 0x030D0000;
constexpr Opcode SUSPEND_LD_OPS = 0x030F0100;
constexpr Opcode RESUME_LD_OPS = 0x030F0200;
constexpr Opcode GET_LD_ERASE_INFO = 0x03100100;
constexpr Opcode START_LD_ERASE = 0x03100200;
constexpr Opcode STOP_LD_ERASE = 0x03100300;
// Configuration and foreign configurations
constexpr Opcode GET_CONFIG_DATA = 0x04010000;
constexpr Opcode ADD_CONFIG_DATA = 0x04020000;
constexpr Opcode CLEAR_CONFIG = 0x04030000;
constexpr Opcode ASSIGN_SPARE_DRIVE = 0x04040000;
constexpr Opcode REMOVE_SPARE_DRIVE = 0x04050000;
constexpr Opcode GET_CONFIG_SPAN_LIST = 0x04060000;
constexpr Opcode GET_CONFIG_ALLOWED_OPS = 0x04070000;
constexpr Opcode GET_AUTO_CONFIG_PROPS = 0x04080100;
constexpr Opcode SET_AUTO_CONFIG_PROPS = 0x04080200;
constexpr Opcode SET_AUTO_CONFIG_PROPS_DEFAULT = 0x04080300;
constexpr Opcode SCAN_FOREIGN_CONFIG = 0x04090100;
constexpr Opcode READ_FOREIGN_CONFIG_DATA = 0x04090200;
constexpr Opcode IMPORT_FOREIGN_CONFIG = 0x04090300;
constexpr Opcode CLEAR_FOREIGN_CONFIG = 0x04090400;
// Energy pack
constexpr Opcode GET_ENCL_INFO = 0x05010000;
constexpr Opcode SET_ENCL_SLOT_POWER = 0x05020000;
// Query lists
constexpr Opcode GET_CTRL_FUNCTIONS_INFO_ALL = 0x06010000;
constexpr Opcode GET_CTRL_FUNCTIONS_INFO = 0x06010100;
constexpr Opcode GET_CTRL_FUNCTION_PROPS = 0x06020100;
constexpr Opcode SET_CTRL_FUNCTION_PROPS = 0x06020200;
constexpr Opcode GET_CTRL_FUNCTION_PD_AU_MAP = 0x06030100;
constexpr Opcode SET_CTRL_FUNCTION_PD_AU_MAP = 0x06030200;
constexpr Opcode GET_CTRL_FUNCTION_LD_MAP = 0x06030300;
constexpr Opcode SET_CTRL_FUNCTION_LD_MAP = 0x06030400;
constexpr Opcode GET_CTRL_FUNCTION_PROFILE = 0x06040100;
constexpr Opcode SET_CTRL_FUNCTION_PROFILE = 0x06040200;
constexpr Opcode GET_AUTO_ASSIGN_PROPS = 0x06050100;
constexpr Opcode SET_AUTO_ASSIGN_PROPS = 0x06050200;
constexpr Opcode SET_AUTO_ASSIGN_PROPS_DEFAULT = 0x06050300;
// SAS phys and connectors
constexpr Opcode GET_ENERGY_PACK_STATUS = 0x07010000;
constexpr Opcode GET_ENERGY_PACK_VPD_INFO = 0x07020000;
constexpr Opcode GET_ENERGY_PACK_PROPS = 0x07040100;
// Query lists
constexpr Opcode GET_PHY_INFO = 0x08010000;
constexpr Opcode SET_PHY_LINK_SPEED = 0x08020000;
// Enclosures
constexpr Opcode GET_LANES_INFO = 0x09010000;
constexpr Opcode SET_PCI_LANE_SPEED = 0x09020000;

constexpr Opcode ALL[] = {GET_QUERY_LIST,
                          GET_CTRL_INFO,
                          GET_CTRL_PROPS,
                          SET_CTRL_PROPS,
                          SUSPEND_CTRL_OPS,
                          RESUME_CTRL_OPS,
                          GET_PATROL_READ_STATUS,
                          GET_PATROL_READ_PROPS,
                          SET_PATROL_READ_PROPS,
                          START_PATROL_READ,
                          STOP_PATROL_READ,
                          SET_FACTORY_DEFAULTS,
                          SET_CTRL_FACTORY_REPURPOSE,
                          GET_CC_SCHEDULE_STATUS,
                          GET_CC_SCHEDULE_PROPS,
                          SET_CC_SCHEDULE_PROPS,
                          CREATE_CTRL_LOCK_KEY,
                          SUGGEST_CTRL_LOCK_KEY,
                          GET_CTRL_LOCK_KEY_KEY_ID,
                          SUGGEST_CTRL_LOCK_KEY_KEY_ID,
                          CHANGE_CTRL_LOCK_KEY,
                          APPLY_CTRL_SECRET_KEY,
                          DELETE_CTRL_LOCK_KEY,
                          DELETE_CTRL_ESCROW_KEYS,
                          GET_CTRL_PERSONALITY_INFO,
                          SET_CTRL_PERSONALITY_INFO,
                          GET_HOST_INFO,
                          GET_SNAPDUMP_PROPS,
                          SET_SNAPDUMP_PROPS,
                          READ_SNAPDUMP_INFO,
                          READ_SNAPDUMP_DATA,
                          CLEAR_SNAPDUMP_DATA,
                          GENERATE_ON_DEMAND_SNAPDUMP,
                          PREPARE_ON_DEMAND_SNAPDUMP,
                          GET_CTRL_SID_OWNERSHIP_INFO,
                          SET_CTRL_SID_OWNERSHIP,
                          GET_PD_INFO,
                          GET_PD_LUNS_INFO,
                          SET_PD_STATE,
                          START_PD_REBUILD,
                          STOP_PD_REBUILD,
                          START_PD_CLEAR,
                          STOP_PD_CLEAR,
                          GET_PD_PROGRESS,
                          GET_PD_PROGRESS_ARRAY,
                          START_PD_LOCATE,
                          STOP_PD_LOCATE,
                          MARK_PD_MISSING,
                          REPLACE_MISSING_PD,
                          PREPARE_PD_REMOVAL,
                          UNDO_PREPARE_PD_REMOVAL,
                          GET_PD_ALLOWED_OPS,
                          GET_PD_ALLOWED_OPS_ARRAY,
                          START_PD_COPYBACK,
                          STOP_PD_COPYBACK,
                          SUSPEND_PD_OPS,
                          RESUME_PD_OPS,
                          GET_PD_LOCK_KEY_KEY_ID,
                          START_LOCKED_PD_RECOVERY,
                          APPLY_PD_LOCK_KEY,
                          SECURE_JBOD_DISK,
                          SECURE_UNCONFIGURED_DISK,
                          GET_PD_ERASE_INFO,
                          START_PD_ERASE,
                          STOP_PD_ERASE,
                          START_PD_RECOVERY,
                          STOP_PD_RECOVERY,
                          GET_NVME_RECONFIGURE_INFO,
                          START_NVME_RECONFIGURE,
                          STOP_NVME_RECONFIGURE,
                          SET_DRIVES_POWER_STATE,
                          GET_LD_INFO,
                          GET_LD_PROPS,
                          SET_LD_PROPS,
                          START_LD_CONSISTENCY_CHECK,
                          STOP_LD_CONSISTENCY_CHECK,
                          STOP_LD_BG_INIT,
                          START_LD_INIT,
                          STOP_LD_INIT,
                          START_LD_OCE,
                          GET_LD_OCE_INFO,
                          GET_LD_PROGRESS,
                          GET_LD_PROGRESS_ARRAY,
                          DELETE_LD,
                          START_LD_LOCATE,
                          STOP_LD_LOCATE,
                          GET_LD_ALLOWED_OPS,
                          SECURE_LD,
                          DISCARD_PINNED_CACHE,
                          SUSPEND_LD_OPS,
                          RESUME_LD_OPS,
                          GET_LD_ERASE_INFO,
                          START_LD_ERASE,
                          STOP_LD_ERASE,
                          GET_CONFIG_DATA,
                          ADD_CONFIG_DATA,
                          CLEAR_CONFIG,
                          ASSIGN_SPARE_DRIVE,
                          REMOVE_SPARE_DRIVE,
                          GET_CONFIG_SPAN_LIST,
                          GET_CONFIG_ALLOWED_OPS,
                          GET_AUTO_CONFIG_PROPS,
                          SET_AUTO_CONFIG_PROPS,
                          SET_AUTO_CONFIG_PROPS_DEFAULT,
                          SCAN_FOREIGN_CONFIG,
                          READ_FOREIGN_CONFIG_DATA,
                          IMPORT_FOREIGN_CONFIG,
                          CLEAR_FOREIGN_CONFIG,
                          GET_ENCL_INFO,
                          SET_ENCL_SLOT_POWER,
                          GET_CTRL_FUNCTIONS_INFO_ALL,
                          GET_CTRL_FUNCTIONS_INFO,
                          GET_CTRL_FUNCTION_PROPS,
                          SET_CTRL_FUNCTION_PROPS,
                          GET_CTRL_FUNCTION_PD_AU_MAP,
                          SET_CTRL_FUNCTION_PD_AU_MAP,
                          GET_CTRL_FUNCTION_LD_MAP,
                          SET_CTRL_FUNCTION_LD_MAP,
                          GET_CTRL_FUNCTION_PROFILE,
                          SET_CTRL_FUNCTION_PROFILE,
                          GET_AUTO_ASSIGN_PROPS,
                          SET_AUTO_ASSIGN_PROPS,
                          SET_AUTO_ASSIGN_PROPS_DEFAULT,
                          GET_ENERGY_PACK_STATUS,
                          GET_ENERGY_PACK_VPD_INFO,
                          GET_ENERGY_PACK_PROPS,
                          GET_PHY_INFO,
                          SET_PHY_LINK_SPEED,
                          GET_LANES_INFO,
                          SET_PCI_LANE_SPEED};
static_assert(sizeof ALL / sizeof ALL[0] == 130, "Gen8 DCMD opcodes");

// The Gen8 cache keeps the firmware component versions, a library command's
// answer, under this key. The Gen8 cache's buffer sizes per opcode are in
// Gen8Catalogue.cpp.
constexpr Opcode CACHE_KEY_COMPONENT_VERSIONS = 0xEFFF0100;

// Gen8 library command codes (u16 at packet byte 8).
namespace lib {
using Code = std::uint16_t;
constexpr Code INIT = 0x000;
constexpr Code AEN_REGISTER = 0x001;
constexpr Code AEN_REMOVE = 0x002;
constexpr Code CTRL_LIST = 0x003;
constexpr Code IMAGE_DOWNLOAD = 0x100;  // also the activation status
constexpr Code PCI_INFO = 0x102;
constexpr Code BOOT_DEVICES = 0x104;
constexpr Code COMPONENT_VERSIONS = 0x109;
constexpr Code RTT = 0x10A;  // types 1 to 4
constexpr Code IMAGE_DETAILS = 0x10B;
constexpr Code LIBRARY_CACHE_REFRESH = 0x10E;
constexpr Code DIAG_BUFFER_PAGE_INFO = 0x110;
constexpr Code DIAG_BUFFER_READ = 0x112;
constexpr Code SCSI = 0x200;
constexpr Code STATUS_ONLY_201 = 0x201;  // known to the firmware-status reading, never sent
constexpr Code DCMD = 0x202;
constexpr Code STATUS_ONLY_203 = 0x203;  // known to the firmware-status reading, never sent
constexpr Code CONFIG_PAGE = 0x204;
constexpr Code MPI = 0x205;
constexpr Code EVENT_SEQ_NUMBER = 0x300;
constexpr Code EVENT_COUNT = 0x301;
constexpr Code EVENT_LOG = 0x302;
constexpr Code EVENT_PRINT_STRINGS = 0x303;
constexpr Code EVENT_CLEAR = 0x304;
constexpr Code ALL[] = {INIT,
                        AEN_REGISTER,
                        AEN_REMOVE,
                        CTRL_LIST,
                        IMAGE_DOWNLOAD,
                        PCI_INFO,
                        BOOT_DEVICES,
                        COMPONENT_VERSIONS,
                        RTT,
                        IMAGE_DETAILS,
                        LIBRARY_CACHE_REFRESH,
                        DIAG_BUFFER_PAGE_INFO,
                        DIAG_BUFFER_READ,
                        SCSI,
                        STATUS_ONLY_201,
                        DCMD,
                        STATUS_ONLY_203,
                        CONFIG_PAGE,
                        MPI,
                        EVENT_SEQ_NUMBER,
                        EVENT_COUNT,
                        EVENT_LOG,
                        EVENT_PRINT_STRINGS,
                        EVENT_CLEAR};

// A library command sent in several forms, some reading and some changing
// the controller, names its form in one byte: of its library request (its
// first buffer), or the low byte of the packet's parameter word. Every
// other library command has one form.
enum class FormIn : std::uint8_t { REQUEST, PARAMETER };
struct FormPlace {
    Code command;
    FormIn in;
    std::uint8_t at;  // the byte of the library request; 0 for the parameter word
};
constexpr FormPlace FORM_PLACES[] = {
    {IMAGE_DOWNLOAD, FormIn::REQUEST, 9},  // the activation type
    {RTT, FormIn::PARAMETER, 0},           // the trace request
    {CONFIG_PAGE, FormIn::REQUEST, 11},    // the page action
    {MPI, FormIn::REQUEST, 3},             // the message's function
    {SCSI, FormIn::REQUEST, 24},           // the CDB's operation code
};
constexpr const FormPlace* formPlace(Code command)
{
    for (const FormPlace& place : FORM_PLACES)
        if (place.command == command) return &place;
    return nullptr;
}

// The forms, by command.
namespace form {
constexpr std::uint8_t DOWNLOAD = 1, ACTIVATE_ONLINE = 2, ACTIVATE_OFFLINE = 3, ACTIVATION_STATUS = 4;
constexpr std::uint8_t RTT_READ_PARAMS = 1, RTT_SET_PARAMS = 2, RTT_READ_BUFFER = 3, RTT_READ_HEADER = 4;
constexpr std::uint8_t PAGE_HEADER = 0;  // the page actions that read the page are the records' own
constexpr std::uint8_t MPI_IOC_FACTS = 0x01, MPI_DIAG_BUFFER_MANAGE = 0x82, MPI_DIAG_BUFFER_UPLOAD = 0x83;
constexpr std::uint8_t SCSI_INQUIRY = 0x12, SCSI_RECEIVE_DIAGNOSTIC = 0x1C, SCSI_READ_10 = 0x28;
}  // namespace form
}  // namespace lib
}  // namespace gen8

}  // namespace opcodes
