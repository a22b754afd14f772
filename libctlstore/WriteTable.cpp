// The write rows of both generations and the keys of each kind of cached
// entry (see WriteTable.h). Marking a whole kind marks every node under
// its keys: a write to one drive also re-reads its neighbours' records
// once, which costs a read after a write and nothing on the read path.

#include "libctlstore/WriteTable.h"

#include <cstring>

#include "libctlstore/Records.h"
#include "libctlstore/Repository.h"

namespace ctlstore {

namespace {

namespace op = opcodes;
namespace lib = opcodes::lib;
constexpr op::LibraryCommand DCMD = lib::DCMD_ONLY;

// Changing a drive's state or its membership.
constexpr uint32_t DRIVE_CHANGE = CONTROLLER | DRIVES | DRIVE_TASKS | VOLUMES | CONFIGURATION;
// A spare's assignment or removal.
constexpr uint32_t SPARE_CHANGE = CONTROLLER | DRIVES | VOLUMES | CONFIGURATION;
// The security of the controller's drives and volumes.
constexpr uint32_t KEY_CHANGE = CONTROLLER | LOCK_KEY | DRIVES | VOLUMES;
// Adding, clearing or importing a configuration: what configuration
// changes touch, and the schedules the configuration's drives run under.
constexpr uint32_t CONFIGURATION_WRITE = CONFIGURATION_CHANGE | CONSISTENCY | PATROL_READ;

const WriteRow OLDER_ROWS[] = {
    {op::MODIFY_CTRL_PROPS, lib::CTRL_SET_PROPS, CONTROLLER | CTRL_PROPERTIES | CONSISTENCY | PATROL_READ | ENERGY_PACK},
    {op::ENABLE_ALARM, lib::CTRL_ALARM_ENABLE, CONTROLLER | CTRL_PROPERTIES | ALARM},
    {op::DISABLE_ALARM, lib::CTRL_ALARM_DISABLE, CONTROLLER | CTRL_PROPERTIES | ALARM},
    {op::SILENCE_ALARM, lib::CTRL_ALARM_SILENCE, CONTROLLER | CTRL_PROPERTIES | ALARM},
    {op::TEST_ALARM, DCMD, ALARM},
    {op::CLEAR_EVENT_LOG, lib::EVENT_CLEAR, EVENT_LOG},
    {op::SET_PATROL_READ_PROPS, DCMD, PATROL_READ},
    {op::START_PATROL_READ, DCMD, PATROL_READ | DRIVES | DRIVE_TASKS},
    {op::STOP_PATROL_READ, DCMD, PATROL_READ | DRIVES | DRIVE_TASKS},
    {op::SUSPEND_RESUME_PATROL_READ, DCMD, PATROL_READ | DRIVES | DRIVE_TASKS},
    {op::SET_CTRL_TIME, DCMD, TIME},
    {op::CLEAR_TTY_LOG, DCMD, TTY_LOG},
    {op::OPEN_FW_FLASH, DCMD, IMAGES},
    {op::DOWNLOAD_FW_CHUNK, DCMD, IMAGES},
    {op::FLASH_FW, lib::CTRL_FLASH, CONTROLLER | IMAGES},
    {op::CLOSE_FW_FLASH, DCMD, CONTROLLER | IMAGES},
    {op::SET_CC_SCHEDULE_PROPS, DCMD, CONSISTENCY},
    {op::CREATE_CTRL_LOCK_KEY, DCMD, KEY_CHANGE},
    {op::CTRL_LOCK_KEY_0500, DCMD, KEY_CHANGE},
    {op::CHANGE_CTRL_LOCK_KEY, DCMD, KEY_CHANGE},
    {op::AUTHENTICATE_CTRL_LOCK_KEY, DCMD, KEY_CHANGE},
    {op::DELETE_CTRL_LOCK_KEY, DCMD, KEY_CHANGE},
    {op::START_CACHE_FLUSH, DCMD, CACHE},
    {op::SET_CTRL_FACTORY_REPURPOSE, DCMD, EVERYTHING},
    {op::SET_CTRL_PERSONALITY_INFO, DCMD, CONTROLLER | PERSONALITY},
    {op::CTRL_BEHAVIOR_MODE, DCMD, CONTROLLER | PERSONALITY},
    {op::SET_SNAPDUMP_PROPS, DCMD, SNAPDUMP},
    {op::CLEAR_SNAPDUMP_DATA, DCMD, SNAPDUMP},
    {op::GENERATE_ON_DEMAND_SNAPDUMP, DCMD, SNAPDUMP},
    {op::IMPORT_CERT, DCMD, CONTROLLER},
    {op::MANAGE_CERT_SLOT, DCMD, CONTROLLER},
    {op::SET_PD_STATE, lib::PD_SET_STATE, DRIVE_CHANGE},
    {0, lib::PD_STATE_18, DRIVE_CHANGE},
    {0, lib::PD_STATE_10, DRIVE_CHANGE},
    {op::START_REBUILD, lib::PD_REBUILD_START, DRIVE_CHANGE},
    {op::STOP_REBUILD, lib::PD_REBUILD_STOP, DRIVE_CHANGE},
    {op::PAUSE_RESUME_REBUILD, DCMD, DRIVES | DRIVE_TASKS | VOLUMES},
    {op::START_PD_CLEAR, lib::PD_CLEAR_START, DRIVES | DRIVE_TASKS},
    {op::STOP_PD_CLEAR, lib::PD_CLEAR_STOP, DRIVES | DRIVE_TASKS},
    {op::START_PD_LOCATE, lib::PD_LOCATE_START, DRIVES},
    {op::STOP_PD_LOCATE, lib::PD_LOCATE_STOP, DRIVES},
    {op::MARK_PD_MISSING, lib::PD_MARK_MISSING, DRIVE_CHANGE},
    {op::REPLACE_MISSING_PD, DCMD, DRIVE_CHANGE},
    {op::PREPARE_PD_REMOVAL, lib::PD_PREPARE_REMOVAL, CONTROLLER | DRIVES},
    {op::UNDO_PD_REMOVAL, lib::PD_UNDO_REMOVAL, CONTROLLER | DRIVES},
    {op::START_COPYBACK, DCMD, DRIVES | DRIVE_TASKS | VOLUMES},
    {op::STOP_COPYBACK, DCMD, DRIVES | DRIVE_TASKS | VOLUMES},
    {op::PAUSE_RESUME_COPYBACK, DCMD, DRIVES | DRIVE_TASKS | VOLUMES},
    {op::START_PD_ERASE_RECOVERY, DCMD, DRIVES | DRIVE_TASKS},
    {op::START_PD_ERASE_REPROVISION, DCMD, DRIVES | DRIVE_TASKS},
    {op::SECURE_JBOD_PD, DCMD, CONTROLLER | DRIVES | LOCK_KEY},
    {op::START_PD_ERASE, DCMD, DRIVES | DRIVE_TASKS},
    {op::STOP_PD_ERASE, DCMD, DRIVES | DRIVE_TASKS},
    {op::START_PD_SANITIZE, DCMD, DRIVES | DRIVE_TASKS},
    {0, lib::FORMAT_PD, DRIVES | DRIVE_TASKS},
    {op::MODIFY_LD_SETTINGS, lib::LD_PROPS, VOLUMES | CONFIGURATION},
    {op::REMOVE_BLOCKED_ACCESS, DCMD, VOLUMES | CONFIGURATION},
    {op::SET_LD_HIDDEN, DCMD, VOLUMES | CONFIGURATION},
    {op::CLEAR_LD_HIDDEN, DCMD, VOLUMES | CONFIGURATION},
    {op::SET_LD_TRANSPORT_READY, DCMD, VOLUMES | CONFIGURATION},
    {op::CLEAR_LD_TRANSPORT_READY, DCMD, VOLUMES | CONFIGURATION},
    {op::START_LD_CONSISTENCY_CHECK, lib::LD_CC_START, VOLUMES | VOLUME_TASKS | CONSISTENCY},
    {op::STOP_LD_CONSISTENCY_CHECK, lib::LD_CC_STOP, VOLUMES | VOLUME_TASKS | CONSISTENCY},
    {op::PAUSE_RESUME_LD_CONSISTENCY_CHECK, DCMD, VOLUMES | VOLUME_TASKS | CONSISTENCY},
    {op::START_LD_INIT, lib::LD_INIT_START, VOLUMES | VOLUME_TASKS},
    {op::STOP_LD_INIT, lib::LD_INIT_STOP, VOLUMES | VOLUME_TASKS},
    {0, lib::FORMAT_LD, VOLUMES | VOLUME_TASKS},
    {op::START_LD_ERASE, DCMD, VOLUMES | VOLUME_TASKS},
    {op::STOP_LD_ERASE, DCMD, VOLUMES | VOLUME_TASKS},
    {op::START_LD_RECONSTRUCTION, DCMD, CONFIGURATION_CHANGE},
    {op::DELETE_LD, lib::LD_DELETE, CONFIGURATION_CHANGE},
    {op::START_LD_LOCATE, lib::LD_LOCATE_START, VOLUMES | DRIVES},
    {op::STOP_LD_LOCATE, lib::LD_LOCATE_STOP, VOLUMES | DRIVES},
    {op::SECURE_DRIVE_GROUP, DCMD, CONTROLLER | VOLUMES | DRIVES | CONFIGURATION | LOCK_KEY},
    {op::DISCARD_PINNED_CACHE, DCMD, CONTROLLER | VOLUMES | CACHE},
    {op::SET_SSCD_LDS, DCMD, VOLUMES},
    {op::DISABLE_LD_PROTECTION, DCMD, VOLUMES | CONFIGURATION},
    {op::ADD_CONFIG_DATA, lib::CONFIG_ADD, CONFIGURATION_WRITE},
    {op::CLEAR_CONFIG, lib::CONFIG_CLEAR, CONFIGURATION_WRITE},
    {op::IMPORT_FOREIGN_CONFIG, lib::CONFIG_FOREIGN_IMPORT, CONFIGURATION_WRITE},
    {op::CLEAR_FOREIGN_CONFIG, lib::CONFIG_FOREIGN_CLEAR, CONTROLLER | DRIVES | CONFIGURATION},
    {op::MAKE_HOT_SPARE, lib::PD_MAKE_GLOBAL_SPARE, SPARE_CHANGE},
    {0, lib::PD_MAKE_DEDICATED_SPARE, SPARE_CHANGE},
    {op::REMOVE_HOT_SPARE, lib::PD_REMOVE_SPARE, SPARE_CHANGE},
    {op::CONVERT_PD_TO_EPD, DCMD, CONTROLLER | DRIVES | CONFIGURATION},
    // The library form is the learn cycle without data and the properties with it.
    {op::START_BBU_LEARN, lib::BBU_LEARN_OR_SET_PROPS, ENERGY_PACK},
    {op::SET_BBU_PROPS, DCMD, ENERGY_PACK},
    {op::SET_BBU_SLEEP, lib::BBU_SLEEP, ENERGY_PACK},
    {op::SET_CTRL_PHY_LINK_SPEED, DCMD, LINKS},
    {op::SET_LANE_SPEED, DCMD, LINKS},
    {op::SET_ENCL_SLOT_POWER, DCMD, DRIVES | ENCLOSURES},
    {op::RECOVER_FAILED_NVME_DRIVE, DCMD, CONTROLLER | DRIVES},
    {0, lib::CTRL_RESET, EVERYTHING},
};

namespace g8 = opcodes::gen8;
// The allowed operations of every logical drive at once (a placeholder entry).
constexpr op::Opcode LD_ALLOWED_OPS_ARRAY = 0x030B0200;

const WriteRow GEN8_ROWS[] = {
    {g8::SET_CTRL_PROPS, DCMD, CONTROLLER | CTRL_PROPERTIES | CONSISTENCY | PATROL_READ},
    {g8::SUSPEND_CTRL_OPS, DCMD, CONTROLLER | DRIVE_TASKS | VOLUME_TASKS | PATROL_READ | CONSISTENCY},
    {g8::RESUME_CTRL_OPS, DCMD, CONTROLLER | DRIVE_TASKS | VOLUME_TASKS | PATROL_READ | CONSISTENCY},
    {g8::SET_PATROL_READ_PROPS, DCMD, PATROL_READ},
    {g8::START_PATROL_READ, DCMD, PATROL_READ | DRIVES | DRIVE_TASKS},
    {g8::STOP_PATROL_READ, DCMD, PATROL_READ | DRIVES | DRIVE_TASKS},
    {g8::SET_FACTORY_DEFAULTS, DCMD, EVERYTHING},
    {g8::SET_CTRL_FACTORY_REPURPOSE, DCMD, EVERYTHING},
    {g8::SET_CC_SCHEDULE_PROPS, DCMD, CONSISTENCY},
    {g8::CREATE_CTRL_LOCK_KEY, DCMD, KEY_CHANGE},
    {g8::CHANGE_CTRL_LOCK_KEY, DCMD, KEY_CHANGE},
    {g8::APPLY_CTRL_SECRET_KEY, DCMD, KEY_CHANGE},
    {g8::DELETE_CTRL_LOCK_KEY, DCMD, KEY_CHANGE},
    {g8::DELETE_CTRL_ESCROW_KEYS, DCMD, KEY_CHANGE},
    {g8::SET_CTRL_PERSONALITY_INFO, DCMD, CONTROLLER | PERSONALITY | FUNCTIONS},
    {g8::SET_SNAPDUMP_PROPS, DCMD, SNAPDUMP},
    {g8::CLEAR_SNAPDUMP_DATA, DCMD, SNAPDUMP},
    {g8::GENERATE_ON_DEMAND_SNAPDUMP, DCMD, SNAPDUMP},
    {g8::PREPARE_ON_DEMAND_SNAPDUMP, DCMD, SNAPDUMP},
    {g8::SET_CTRL_SID_OWNERSHIP, DCMD, CONTROLLER | OWNERSHIP},
    {g8::SET_PD_STATE, DCMD, DRIVE_CHANGE},
    {g8::START_PD_REBUILD, DCMD, DRIVE_CHANGE},
    {g8::STOP_PD_REBUILD, DCMD, DRIVE_CHANGE},
    {g8::START_PD_CLEAR, DCMD, DRIVES | DRIVE_TASKS},
    {g8::STOP_PD_CLEAR, DCMD, DRIVES | DRIVE_TASKS},
    {g8::START_PD_LOCATE, DCMD, DRIVES | ENCLOSURES},
    {g8::STOP_PD_LOCATE, DCMD, DRIVES | ENCLOSURES},
    {g8::MARK_PD_MISSING, DCMD, DRIVE_CHANGE},
    {g8::REPLACE_MISSING_PD, DCMD, DRIVE_CHANGE},
    {g8::PREPARE_PD_REMOVAL, DCMD, CONTROLLER | DRIVES},
    {g8::UNDO_PREPARE_PD_REMOVAL, DCMD, CONTROLLER | DRIVES},
    {g8::START_PD_COPYBACK, DCMD, DRIVE_CHANGE},
    {g8::STOP_PD_COPYBACK, DCMD, DRIVE_CHANGE},
    {g8::SUSPEND_PD_OPS, DCMD, DRIVES | DRIVE_TASKS},
    {g8::RESUME_PD_OPS, DCMD, DRIVES | DRIVE_TASKS},
    {g8::START_LOCKED_PD_RECOVERY, DCMD, KEY_CHANGE | CONFIGURATION},
    {g8::APPLY_PD_LOCK_KEY, DCMD, KEY_CHANGE | CONFIGURATION},
    {g8::SECURE_JBOD_DISK, DCMD, KEY_CHANGE},
    {g8::SECURE_UNCONFIGURED_DISK, DCMD, KEY_CHANGE},
    {g8::START_PD_ERASE, DCMD, DRIVES | DRIVE_TASKS},
    {g8::STOP_PD_ERASE, DCMD, DRIVES | DRIVE_TASKS},
    {g8::START_PD_RECOVERY, DCMD, DRIVES | DRIVE_TASKS},
    {g8::STOP_PD_RECOVERY, DCMD, DRIVES | DRIVE_TASKS},
    {g8::START_NVME_RECONFIGURE, DCMD, CONTROLLER | DRIVES | DRIVE_TASKS},
    {g8::STOP_NVME_RECONFIGURE, DCMD, CONTROLLER | DRIVES | DRIVE_TASKS},
    {g8::SET_DRIVES_POWER_STATE, DCMD, CONTROLLER | DRIVES | ENCLOSURES},
    {g8::SET_LD_PROPS, DCMD, VOLUMES | CONFIGURATION},
    {g8::START_LD_CONSISTENCY_CHECK, DCMD, VOLUMES | VOLUME_TASKS | CONSISTENCY},
    {g8::STOP_LD_CONSISTENCY_CHECK, DCMD, VOLUMES | VOLUME_TASKS | CONSISTENCY},
    {g8::STOP_LD_BG_INIT, DCMD, VOLUMES | VOLUME_TASKS},
    {g8::START_LD_INIT, DCMD, VOLUMES | VOLUME_TASKS},
    {g8::STOP_LD_INIT, DCMD, VOLUMES | VOLUME_TASKS},
    {g8::START_LD_OCE, DCMD, CONFIGURATION_CHANGE},
    {g8::DELETE_LD, DCMD, CONFIGURATION_CHANGE | FUNCTIONS},
    {g8::START_LD_LOCATE, DCMD, VOLUMES | DRIVES},
    {g8::STOP_LD_LOCATE, DCMD, VOLUMES | DRIVES},
    {g8::SECURE_LD, DCMD, CONTROLLER | VOLUMES | DRIVES | CONFIGURATION | LOCK_KEY},
    {g8::DISCARD_PINNED_CACHE, DCMD, CONTROLLER | VOLUMES},
    {g8::SUSPEND_LD_OPS, DCMD, VOLUMES | VOLUME_TASKS},
    {g8::RESUME_LD_OPS, DCMD, VOLUMES | VOLUME_TASKS},
    {g8::START_LD_ERASE, DCMD, VOLUMES | VOLUME_TASKS},
    {g8::STOP_LD_ERASE, DCMD, VOLUMES | VOLUME_TASKS},
    {g8::ADD_CONFIG_DATA, DCMD, CONFIGURATION_WRITE | FUNCTIONS},
    {g8::CLEAR_CONFIG, DCMD, CONFIGURATION_WRITE | FUNCTIONS},
    {g8::IMPORT_FOREIGN_CONFIG, DCMD, CONFIGURATION_WRITE | FUNCTIONS},
    {g8::CLEAR_FOREIGN_CONFIG, DCMD, CONTROLLER | DRIVES | CONFIGURATION},
    {g8::ASSIGN_SPARE_DRIVE, DCMD, SPARE_CHANGE},
    {g8::REMOVE_SPARE_DRIVE, DCMD, SPARE_CHANGE},
    {g8::SET_AUTO_CONFIG_PROPS, DCMD, CONTROLLER | AUTO_CONFIG | DRIVES | CONFIGURATION},
    {g8::SET_AUTO_CONFIG_PROPS_DEFAULT, DCMD, CONTROLLER | AUTO_CONFIG | DRIVES | CONFIGURATION},
    {g8::SET_ENCL_SLOT_POWER, DCMD, CONTROLLER | DRIVES | ENCLOSURES},
    {g8::SET_CTRL_FUNCTION_PROPS, DCMD, CONTROLLER | FUNCTIONS},
    {g8::SET_CTRL_FUNCTION_PD_AU_MAP, DCMD, CONTROLLER | FUNCTIONS | DRIVES},
    {g8::SET_CTRL_FUNCTION_LD_MAP, DCMD, CONTROLLER | FUNCTIONS | VOLUMES},
    {g8::SET_CTRL_FUNCTION_PROFILE, DCMD, CONTROLLER | FUNCTIONS},
    {g8::SET_AUTO_ASSIGN_PROPS, DCMD, AUTO_ASSIGN | FUNCTIONS},
    {g8::SET_AUTO_ASSIGN_PROPS_DEFAULT, DCMD, AUTO_ASSIGN | FUNCTIONS},
    {g8::SET_PHY_LINK_SPEED, DCMD, LINKS},
    {g8::SET_PCI_LANE_SPEED, DCMD, LINKS},
};

// The Gen8 library commands that change the controller, in every form but
// the ones named here as reads: a form nobody named is taken for a write.
struct Gen8LibraryWrite {
    op::gen8::lib::Code command;
    std::uint8_t reads[3];
    std::size_t readCount;
    WriteRow row;
};
namespace lib8 = op::gen8::lib;
namespace form = op::gen8::lib::form;
const Gen8LibraryWrite GEN8_LIBRARY_ROWS[] = {
    {lib8::IMAGE_DOWNLOAD, {form::ACTIVATION_STATUS}, 1, {0, DCMD, CONTROLLER | IMAGES}},
    {lib8::RTT, {form::RTT_READ_PARAMS, form::RTT_READ_BUFFER, form::RTT_READ_HEADER}, 3, {0, DCMD, 0}},
    {lib8::CONFIG_PAGE, {form::PAGE_HEADER, records::qx8_config_page::READ_CURRENT}, 2, {0, DCMD, CONTROLLER}},
    {lib8::MPI, {form::MPI_IOC_FACTS, form::MPI_DIAG_BUFFER_UPLOAD}, 2, {0, DCMD, CONTROLLER}},
    {lib8::SCSI,
     {form::SCSI_INQUIRY, form::SCSI_RECEIVE_DIAGNOSTIC, form::SCSI_READ_10},
     3,
     {0, DCMD, DRIVES | ENCLOSURES | VOLUMES}},
    {lib8::EVENT_CLEAR, {}, 0, {0, DCMD, 0}},
};

struct Keys {
    Stale kind;
    std::vector<op::Opcode> keys;
};

// The key tables are never destroyed: a write may still end while the
// process exits.
const std::vector<Keys>& olderKeys()
{
    static const std::vector<Keys>& keys = *new std::vector<Keys>{
        {CONTROLLER, {op::GET_CTRL_INFO}},
        {CTRL_PROPERTIES, {op::GET_CTRL_PROPS}},
        {ALARM, {op::GET_ALARM_STATE}},
        {EVENT_LOG, {op::GET_EVENT_SEQ_INFO, op::GET_EVENT_LIST}},
        {PATROL_READ, {op::GET_PATROL_READ_STATUS, op::GET_PATROL_READ_PROPS, op::PR_PROPS_EXT_KEY}},
        {CONSISTENCY, {op::GET_CC_SCHEDULE_STATUS, op::GET_CC_SCHEDULE_PROPS, op::CC_SCHEDULE_EXT_KEY}},
        {TIME, {op::GET_CTRL_TIME}},
        {TTY_LOG, {op::READ_TTY_LOG, op::GET_BBU_TTY_STATE}},
        {IMAGES, {op::GET_IMAGE_COMPONENTS}},
        {LOCK_KEY, {op::GET_CTRL_SUGGESTED_SECURITY_KEY, op::GET_CTRL_LOCK_KEY, op::AUTHENTICATE_CTRL_LOCK_KEY}},
        {CACHE,
         {op::CTRL_CACHE_CATALOGUED_0200, op::CTRL_CACHE_CATALOGUED_0400, op::GET_CACHE_DETAILS,
          op::GET_PINNED_CACHE_LIST}},
        {PERSONALITY, {op::GET_CTRL_PERSONALITY_INFO, op::CTRL_BEHAVIOR_MODE}},
        {SNAPDUMP, {op::GET_SNAPDUMP_PROPS}},
        {DRIVES,
         {op::GET_PD_LIST, op::PD_CATALOGUED_0101, op::GET_PD_INFO, op::GET_PD_POWER_STATE, op::PD_CATALOGUED_0A01,
          op::PD_CATALOGUED_0D01, op::PD_KEY_4E21C, op::PD_KEY_5141C, op::PD_KEY_BEBC234F}},
        {DRIVE_TASKS, {op::GET_PD_PROGRESS}},
        {VOLUMES,
         {op::GET_LD_LIST, op::GET_LD_QUERY_LIST, op::LD_CATALOGUED_0102, op::GET_LD_INFO, op::LD_CATALOGUED_0202,
          op::GET_LD_PROPS, op::GET_SSCD_LDS, op::LD_CATALOGUED_1003, op::GET_LD_ALL_VF_MAP}},
        {VOLUME_TASKS, {op::LD_CATALOGUED_0702, op::GET_LD_PROGRESS}},
        {CONFIGURATION,
         {op::GET_CONFIG_DATA, op::GET_CONFIG_ALLOWED_OPTIONS, op::SCAN_FOREIGN_CONFIG, op::CONFIG_CATALOGUED_0602,
          op::READ_CONFIG_AFTER_IMPORT}},
        {ENERGY_PACK, {op::GET_BBU_STATUS, op::GET_BBU_CAPACITY, op::GET_BBU_DESIGN_INFO, op::GET_BBU_PROPS,
                       op::GET_BBU_MODES}},
        {LINKS, {op::GET_SAS_PHY_LIST, op::GET_SAS_MUX_MODE_LIST, op::GET_SAS_CONNECTORS}},
        {ENCLOSURES, {op::GET_ENCL_LIST, op::SET_ENCL_SLOT_POWER, op::ENCL_STATUS_KEY, op::ENCL_EXT_STATUS_KEY}},
    };
    return keys;
}

const std::vector<Keys>& gen8Keys()
{
    static const std::vector<Keys>& keys = *new std::vector<Keys>{
        {CONTROLLER, {g8::GET_CTRL_INFO}},
        {CTRL_PROPERTIES, {g8::GET_CTRL_PROPS}},
        {PATROL_READ, {g8::GET_PATROL_READ_STATUS, g8::GET_PATROL_READ_PROPS}},
        {CONSISTENCY, {g8::GET_CC_SCHEDULE_STATUS, g8::GET_CC_SCHEDULE_PROPS}},
        {LOCK_KEY, {g8::GET_CTRL_LOCK_KEY_KEY_ID, g8::SUGGEST_CTRL_LOCK_KEY_KEY_ID, g8::GET_PD_LOCK_KEY_KEY_ID}},
        {PERSONALITY, {g8::GET_CTRL_PERSONALITY_INFO}},
        {SNAPDUMP, {g8::GET_SNAPDUMP_PROPS}},
        {IMAGES, {g8::CACHE_KEY_COMPONENT_VERSIONS}},
        {OWNERSHIP, {g8::GET_CTRL_SID_OWNERSHIP_INFO}},
        {DRIVES, {g8::GET_PD_INFO, g8::GET_PD_LUNS_INFO, g8::GET_PD_ALLOWED_OPS, g8::GET_PD_ALLOWED_OPS_ARRAY}},
        {DRIVE_TASKS,
         {g8::GET_PD_PROGRESS, g8::GET_PD_PROGRESS_ARRAY, g8::GET_PD_ERASE_INFO, g8::GET_NVME_RECONFIGURE_INFO}},
        {VOLUMES, {g8::GET_LD_INFO, g8::GET_LD_PROPS, g8::GET_LD_ALLOWED_OPS, LD_ALLOWED_OPS_ARRAY}},
        {VOLUME_TASKS, {g8::GET_LD_OCE_INFO, g8::GET_LD_PROGRESS, g8::GET_LD_PROGRESS_ARRAY, g8::GET_LD_ERASE_INFO}},
        {CONFIGURATION,
         {g8::GET_CONFIG_DATA, g8::GET_CONFIG_SPAN_LIST, g8::GET_CONFIG_ALLOWED_OPS, g8::SCAN_FOREIGN_CONFIG,
          g8::READ_FOREIGN_CONFIG_DATA}},
        {AUTO_CONFIG, {g8::GET_AUTO_CONFIG_PROPS}},
        {ENERGY_PACK, {g8::GET_ENERGY_PACK_STATUS, g8::GET_ENERGY_PACK_PROPS}},
        {LINKS, {g8::GET_PHY_INFO, g8::GET_LANES_INFO}},
        {ENCLOSURES, {g8::GET_ENCL_INFO}},
        {FUNCTIONS,
         {g8::GET_CTRL_FUNCTIONS_INFO_ALL, g8::GET_CTRL_FUNCTIONS_INFO, g8::GET_CTRL_FUNCTION_PROPS,
          g8::GET_CTRL_FUNCTION_PD_AU_MAP, g8::GET_CTRL_FUNCTION_LD_MAP, g8::GET_CTRL_FUNCTION_PROFILE}},
        {AUTO_ASSIGN, {g8::GET_AUTO_ASSIGN_PROPS}},
    };
    return keys;
}

std::vector<op::Opcode> keysOf(const std::vector<Keys>& kinds, uint32_t stale)
{
    std::vector<op::Opcode> keys;
    for (const Keys& k : kinds)
        if ((stale & k.kind) != 0) keys.insert(keys.end(), k.keys.begin(), k.keys.end());
    return keys;
}

int markEveryList(HashmapEntry* entry)
{
    updateDirtyBitForAllNode(static_cast<CacheNode*>(entry->value));
    return 0;
}

void markKeys(Hashmap* cache, const std::vector<op::Opcode>& keys, uint32_t stale, bool countConfiguration)
{
    if (cache == nullptr) return;
    if ((stale & EVERYTHING) != 0) traverseHashmap(cache, markEveryList);
    for (op::Opcode opcode : keys) {
        char name[12];
        formatCacheKey(opcode, name);
        CacheNode* list = static_cast<CacheNode*>(getHashmap(cache, name));
        if (list == nullptr) continue;
        if (countConfiguration && opcode == op::GET_CONFIG_DATA)
            updateDirtyBitAndCounterForAllNode(list);
        else
            updateDirtyBitForAllNode(list);
    }
}

template <std::size_t N, typename Match>
const WriteRow* findIn(const WriteRow (&rows)[N], Match match)
{
    for (const WriteRow& row : rows)
        if (match(row)) return &row;
    return nullptr;
}

}  // namespace

const WriteRow* writeRows(std::size_t* count)
{
    *count = sizeof OLDER_ROWS / sizeof OLDER_ROWS[0];
    return OLDER_ROWS;
}

const WriteRow* gen8WriteRows(std::size_t* count)
{
    *count = sizeof GEN8_ROWS / sizeof GEN8_ROWS[0];
    return GEN8_ROWS;
}

const WriteRow* findWrite(op::Opcode write)
{
    if (write == 0) return nullptr;
    return findIn(OLDER_ROWS, [&](const WriteRow& row) { return row.write == write; });
}

const WriteRow* findLibraryWrite(op::LibraryCommand library)
{
    if (library == DCMD) return nullptr;
    return findIn(OLDER_ROWS, [&](const WriteRow& row) { return row.library == library; });
}

const WriteRow* findGen8Write(op::Opcode write)
{
    if (write == 0) return nullptr;
    return findIn(GEN8_ROWS, [&](const WriteRow& row) { return row.write == write; });
}

const WriteRow* findGen8LibraryWrite(op::gen8::lib::Code command, std::uint8_t sentForm)
{
    for (const Gen8LibraryWrite& write : GEN8_LIBRARY_ROWS) {
        if (write.command != command) continue;
        for (std::size_t i = 0; i < write.readCount; ++i)
            if (write.reads[i] == sentForm) return nullptr;
        return &write.row;
    }
    return nullptr;
}

bool gen8ChangesNothing(op::Opcode write) { return write == op::gen8::SUGGEST_CTRL_LOCK_KEY; }

std::vector<op::Opcode> staleKeys(uint32_t stale) { return keysOf(olderKeys(), stale); }
std::vector<op::Opcode> gen8StaleKeys(uint32_t stale) { return keysOf(gen8Keys(), stale); }

void markWritten(Hashmap* cache, const WriteRow& row) { markKeys(cache, staleKeys(row.stale), row.stale, true); }

void markGen8Written(Hashmap* cache, const WriteRow& row)
{
    markKeys(cache, gen8StaleKeys(row.stale), row.stale, false);
}

}  // namespace ctlstore
