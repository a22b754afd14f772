// The Gen8 event-driven cache update. For each event of a batch the
// library delivered, the event's code selects a row of the table below:
// the marks it puts on the cached answers of that controller (dirty, a
// raised update counter, a dirty entry created for data not cached yet,
// or the logical-drive progress written straight into the cache), the
// steps it runs first (the library's own refresh, the firmware
// compatibility memo's reset) and the name of its log line. Each event
// code is raised by 0x2000 in the caller's buffer on the way, which is the
// numbering the Gen8 event clients see.
//
// Marks, per opcode: A every node dirty; P / Z the node of the event's
// persistent id / node 0 dirty; P+ Z+ A+P A+Z as P, Z, A, creating a dirty
// entry (for the persistent id or 0) when the opcode is not cached; AC as A
// with every node's counter raised; ZC node 0 dirty with its counter
// raised; G the progress write-through. "W" stands for the controller-wide
// opcodes. The marks of one event are applied in catalogue (opcode) order.
//
// The batch is read only inside the buffers the event block names: a
// count or record length that points past them ends the batch there.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libctlstore/ControllerGate.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/Opcodes.h"
#include "libsysbase/Logger.h"

namespace {

using namespace records;
using namespace gen8;
using namespace opcodes::gen8;

// Steps are bits, so a row may join them: the row for codes 256 and 636 carries STEP_REFRESH |
// STEP_COMPAT, and the update loop tests each with a bitwise and. A further step needs the next
// free bit, 4, not 3.
constexpr uint32_t STEP_REFRESH = 1;
constexpr uint32_t STEP_COMPAT = 2;
// Highest code the table can hold. It sizes the lookup vector (763 slots, 0 to 762), bounds
// forEachCode and separates table codes from those that get just the default log line. A row for a
// higher code has no effect until this is raised, because forEachCode drops the code silently.
constexpr uint16_t LAST_CODE = 762;
// Added in the caller's own event buffer, so code 285 (0x11D) becomes 0x211D there. Both
// getEventCode and applyGen8Events add it, and a second pass over the same buffer would add it
// again and give 0x411D.
constexpr uint16_t CLIENT_CODE_OFFSET = 0x2000;

// The creating marks look at the opcode's whole list, not at one node: P_PLUS with a list that
// lacks the persistent id's node still goes to updateDirtyBit and creates nothing. G creates an
// entry too when the opcode has no list.
enum class Mark { A, P, Z, P_PLUS, Z_PLUS, A_P, A_Z, AC, ZC, G };

// Stand-ins for the controller-wide set, whole or without the two schedules.
constexpr uint32_t CONTROLLER_WIDE = 0;
// These two values stand in the opcode field of a row and are replaced by expandMarks. Neither may
// equal a real opcode used in the table, or a mark meant for that opcode would spread over the
// whole controller-wide set.
constexpr uint32_t WIDE_BUT_SCHEDULES = 1;

// One mark on one opcode. In a HandlerRow the opcode may be a placeholder for the controller-wide
// set; in a Handler it is a real opcode, because expandMarks has run by then.
struct OpcodeMark {
    uint32_t opcode;
    Mark mark;
};

// The written form of a handler, read while handlerTable builds the lookup. One row serves all
// codes it lists, and if two rows list the same code the later row wins, since each row overwrites
// the code's slot.
struct HandlerRow {
    // Codes and inclusive ranges, parted by exactly a comma and one space: "258-259, 261" stands
    // for 258, 259 and 261. forEachCode splits on that two-character separator, so a missing space
    // would hide the code after the comma.
    const char* codes;
    // The ending matters beyond the log: a name that ends in "_PROGRESS" makes its events count as
    // progress only, and a batch of nothing but such events leaves the kept answers of plain reads
    // in place. Renaming a row can therefore change what is dropped.
    const char* name;  // "" logs nothing; "*" its own line
    // Run before the row's marks are applied.
    uint32_t steps;
    // May be empty, as for codes 335-339: such an event is logged and changes no cache entry. The
    // order here counts just among marks on the same opcode, because expandMarks sorts by opcode
    // and keeps ties as written.
    std::vector<OpcodeMark> marks;
};

// Never destroyed, as the table built from it: a library's event thread
// may still read them while the process exits.
const std::vector<HandlerRow>& handlerRows()
{
    // The static is a reference to a heap object, so no destructor is registered for it at exit.
    // The language makes the first call build the vector once even when several threads arrive
    // together.
    static const std::vector<HandlerRow>& rows = *new std::vector<HandlerRow>{
        {"14", "", STEP_REFRESH, {{CONTROLLER_WIDE, Mark::A}, {CACHE_KEY_COMPONENT_VERSIONS, Mark::AC}}},
        {"56-57",
         "BOOT_CTRL_SAFE_MODE",
         STEP_REFRESH,
         {{CONTROLLER_WIDE, Mark::A}, {CACHE_KEY_COMPONENT_VERSIONS, Mark::AC}}},
        {"256, 636",
         "CTRL_INIT",
         STEP_REFRESH | STEP_COMPAT,
         {{CONTROLLER_WIDE, Mark::A}, {CACHE_KEY_COMPONENT_VERSIONS, Mark::AC}}},
        {"257, 546, 630",
         "QX8_EVT_CFG_CLEARED",
         0,
         {{GET_CTRL_INFO, Mark::A_Z},
          {GET_PATROL_READ_STATUS, Mark::A},
          {GET_CTRL_PERSONALITY_INFO, Mark::A},
          {GET_PD_INFO, Mark::A},
          {GET_PD_LUNS_INFO, Mark::A},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_LD_INFO, Mark::A},
          {GET_CONFIG_DATA, Mark::ZC},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::A}}},
        {"258-259, 261, 272, 275-276", "CTRL_RATE_CHANGE", 0, {{GET_CTRL_PROPS, Mark::Z_PLUS}}},
        {"263", "QX8_EVT_CTRL_FACTORY_DEFAULTS", 0, {{GET_CTRL_INFO, Mark::A}, {GET_AUTO_ASSIGN_PROPS, Mark::A}}},
        {"270",
         "QX8_EVT_CTRL_PR_DONE",
         0,
         {{GET_PATROL_READ_STATUS, Mark::A},
          {GET_PATROL_READ_PROPS, Mark::A_Z},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        {"271, 273",
         "PR_PAUSE/RESUME",
         0,
         {{GET_CTRL_INFO, Mark::A},
          {GET_PATROL_READ_STATUS, Mark::A},
          {GET_PD_PROGRESS_ARRAY, Mark::P_PLUS},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS}}},
        {"274",
         "QX8_EVT_CTRL_PR_START",
         0,
         {{GET_CTRL_INFO, Mark::A},
          {GET_PATROL_READ_STATUS, Mark::A},
          {GET_PATROL_READ_PROPS, Mark::A},
          {GET_PD_PROGRESS_ARRAY, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS}}},
        {"279-284, 512-513",
         "QX8_EVT_LD_BGI",
         0,
         {{GET_CTRL_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_LD_INFO, Mark::P},
          {GET_LD_PROPS, Mark::P},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P}}},
        {"285", "QX8_EVT_LD_BGI_PROGRESS", 0, {{GET_LD_PROGRESS, Mark::G}}},
        {"286",
         "QX8_EVT_LD_BGI_START",
         0,
         {{GET_CTRL_INFO, Mark::Z},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_LD_INFO, Mark::P},
          {GET_LD_PROPS, Mark::P},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P}}},
        {"287",
         "QX8_EVT_LD_CACHE_POLICY_CHANGE",
         0,
         {{GET_CTRL_INFO, Mark::A},
          {GET_LD_INFO, Mark::P_PLUS},
          {GET_LD_PROPS, Mark::P_PLUS},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P_PLUS},
          {GET_CONFIG_DATA, Mark::A}}},
        {"288-296, 298",
         "QX8_EVT_LD_CC",
         0,
         {{GET_CTRL_INFO, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_LD_INFO, Mark::P_PLUS},
          {GET_LD_PROPS, Mark::P_PLUS},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P}}},
        {"510-511",
         "QX8_EVT_LD_CC",
         0,
         {{GET_CTRL_INFO, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_LD_INFO, Mark::P_PLUS},
          {GET_LD_PROPS, Mark::P_PLUS},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P}}},
        {"297", "QX8_EVT_LD_CC_PROGRESS", 0, {{GET_LD_PROGRESS, Mark::G}}},
        {"299-300, 302-304, 541",
         "QX8_EVT_LD_INIT",
         0,
         {{GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_LD_INFO, Mark::P_PLUS},
          {GET_LD_PROPS, Mark::P_PLUS},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P}}},
        {"301", "QX8_EVT_LD_INIT_PROGRESS", 0, {{GET_LD_PROGRESS, Mark::G}}},
        {"305",
         "QX8_EVT_LD_PROP_CHANGE",
         0,
         {{GET_CTRL_INFO, Mark::A},
          {GET_LD_INFO, Mark::P_PLUS},
          {GET_LD_PROPS, Mark::P_PLUS},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P},
          {GET_CONFIG_DATA, Mark::A_Z}}},
        {"640",
         "QX8_EVT_LD_PROP_CHANGE",
         0,
         {{GET_LD_INFO, Mark::P_PLUS},
          {GET_LD_PROPS, Mark::P_PLUS},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P},
          {GET_CONFIG_DATA, Mark::A_Z}}},
        {"306",
         "QX8_EVT_LD_OCE",
         0,
         {{GET_PD_ALLOWED_OPS, Mark::A},
          {GET_LD_INFO, Mark::P},
          {GET_LD_PROPS, Mark::P},
          {GET_LD_OCE_INFO, Mark::A},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {READ_FOREIGN_CONFIG_DATA, Mark::A}}},
        {"312",
         "QX8_EVT_LD_OCE",
         0,
         {{GET_LD_INFO, Mark::P},
          {GET_LD_PROPS, Mark::P},
          {GET_LD_OCE_INFO, Mark::A},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {READ_FOREIGN_CONFIG_DATA, Mark::A}}},
        {"307-308",
         "QX8_EVT_LD_OCE",
         0,
         {{GET_LD_INFO, Mark::P},
          {GET_LD_PROPS, Mark::P},
          {GET_LD_OCE_INFO, Mark::P},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P}}},
        {"309", "QX8_EVT_LD_OCE_PROGRESS", 0, {{GET_LD_PROGRESS, Mark::G}}},
        {"313",
         "QX8_EVT_LD_STATE_CHANGE",
         0,
         {{GET_LD_INFO, Mark::P},
          {GET_LD_PROPS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P},
          {GET_CONFIG_DATA, Mark::A_Z},
          {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        {"314-315, 317-318",
         "QX8_EVT_PD_CLEAR",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS}}},
        {"316", "QX8_EVT_PD_CLEAR_PROGRESS", 0, {{GET_PD_PROGRESS_ARRAY, Mark::A_Z}}},
        {"321, 323",
         "QX8_EVT_PD_PR",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        {"534, 545",
         "QX8_EVT_PD_PR",
         0,
         {{GET_CTRL_INFO, Mark::A},
          {GET_PATROL_READ_STATUS, Mark::A},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        {"322", "QX8_EVT_PD_PR_PROGRESS", 0, {{GET_PD_PROGRESS_ARRAY, Mark::A_Z}}},
        {"324",
         "QX8_EVT_PD_PREDICTIVE_THRESHOLD_EXCEEDED",
         0,
         {{GET_PD_INFO, Mark::P_PLUS}, {GET_PD_LUNS_INFO, Mark::P}}},
        {"326-330, 333-334",
         "QX8_EVT_PD_RBLD",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        {"331", "QX8_EVT_PD_RBLD_PROGRESS", 0, {{GET_PD_PROGRESS_ARRAY, Mark::A_Z}}},
        {"332, 515",
         "QX8_EVT_PD_RBLD",
         0,
         {{GET_CTRL_INFO, Mark::P},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS}}},
        {"335-339", "QX8_EVT_PD_SENSE", 0, {}},
        {"340",
         "QX8_EVT_PD_STATE_CHANGE",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::Z_PLUS},
          {GET_NVME_RECONFIGURE_INFO, Mark::P_PLUS},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::A_Z}}},
        {"341",
         "QX8_EVT_PD_UNUSABLE",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS}}},
        {"342-344",
         "QX8_EVT_PD_SPARE_DHSP",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_LD_INFO, Mark::A},
          {GET_LD_ALLOWED_OPS, Mark::A},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        {"345-347",
         "QX8_EVT_PD_SPARE",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        // A target id a drive leaves or takes starts clean: every record
        // kept under it is marked, so that a drive created under a reused
        // id never reads the one that held it before.
        {"348",
         "QX8_EVT_LD_CREATED",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_LD_INFO, Mark::Z_PLUS},
          {GET_LD_INFO, Mark::P},
          {GET_LD_PROPS, Mark::P},
          {GET_LD_OCE_INFO, Mark::P},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P},
          {GET_LD_ERASE_INFO, Mark::P},
          {GET_CONFIG_DATA, Mark::Z_PLUS},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {GET_AUTO_ASSIGN_PROPS, Mark::Z_PLUS}}},
        {"349",
         "QX8_EVT_LD_DELETED",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_PATROL_READ_STATUS, Mark::A},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_LD_INFO, Mark::P},
          {GET_LD_PROPS, Mark::P},
          {GET_LD_OCE_INFO, Mark::P},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::A},
          {GET_LD_ERASE_INFO, Mark::P},
          {GET_CONFIG_DATA, Mark::Z},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {GET_AUTO_ASSIGN_PROPS, Mark::Z_PLUS}}},
        {"353-358, 366", "QX8_EVT_BEM_ENERGY_PACK", 0, {{GET_ENERGY_PACK_STATUS, Mark::A}}},
        {"359",
         "QX8_EVT_BEM_REPLACEMENT_NEEDED_SOH_BAD",
         0,
         {{GET_CTRL_INFO, Mark::A},
          {GET_LD_INFO, Mark::A},
          {GET_LD_PROPS, Mark::A},
          {GET_ENERGY_PACK_STATUS, Mark::A}}},
        {"360, 362",
         "QX8_EVT_BEM_RELEARN",
         0,
         {{GET_CTRL_INFO, Mark::A}, {GET_ENERGY_PACK_STATUS, Mark::A}, {GET_ENERGY_PACK_PROPS, Mark::A}}},
        {"361, 363-365",
         "QX8_EVT_BEM_RELEARN",
         0,
         {{GET_ENERGY_PACK_STATUS, Mark::A}, {GET_ENERGY_PACK_PROPS, Mark::A}}},
        {"369, 371-392, 396-400",
         "QX8_EVT_ENCL_",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS},
          {GET_ENCL_INFO, Mark::A}}},
        {"370",
         "QX8_EVT_ENCL_",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {GET_ENCL_INFO, Mark::A}}},
        {"393-394",
         "QX8_EVT_BEM_GOOD_BAD",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_LD_INFO, Mark::A_P},
          {GET_LD_PROPS, Mark::A_P},
          {GET_LD_ALLOWED_OPS, Mark::A_P},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS},
          {GET_ENCL_INFO, Mark::A},
          {GET_ENERGY_PACK_STATUS, Mark::A_Z}}},
        {"401-409", "QX8_EVT_DIAG_SELF_CHECK", 0, {{GET_CTRL_INFO, Mark::A_Z}}},
        {"410", "QX8_EVT_FOREIGN_CFG_DETECTED", 0, {}},
        {"411, 607",
         "QX8_EVT_FOREIGN_CFG_IMPORTED",
         0,
         {{GET_CTRL_INFO, Mark::Z},
          {GET_PD_INFO, Mark::A_Z},
          {GET_PD_LUNS_INFO, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_CONFIG_DATA, Mark::Z},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS}}},
        {"412",
         "QX8_EVT_FOREIGN_CFG_CLEARED",
         0,
         {{GET_CTRL_INFO, Mark::Z},
          {GET_PD_INFO, Mark::A_Z},
          {GET_PD_LUNS_INFO, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_CONFIG_DATA, Mark::Z},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z},
          {READ_FOREIGN_CONFIG_DATA, Mark::Z_PLUS}}},
        {"416-417",
         "QX8_EVT_PD_MARK_REPLACE",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {READ_FOREIGN_CONFIG_DATA, Mark::A}}},
        {"426",
         "QX8_EVT_PD_SPARE_DEDICATED_IMPORTED_AS_GLOBAL",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        {"428-431",
         "QX8_EVT_LD_STATE",
         0,
         {{GET_LD_INFO, Mark::A},
          {GET_LD_ALLOWED_OPS, Mark::P},
          {GET_CONFIG_DATA, Mark::P},
          {GET_CONFIG_ALLOWED_OPS, Mark::P_PLUS},
          {READ_FOREIGN_CONFIG_DATA, Mark::A_Z}}},
        {"443-445, 449, 456-458",
         "QX8_EVT_PD_COPYBACK",
         0,
         {{GET_CTRL_INFO, Mark::P},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_LD_ALLOWED_OPS, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        {"447, 516",
         "QX8_EVT_PD_COPYBACK",
         0,
         {{GET_CTRL_INFO, Mark::P},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        {"448",
         "QX8_EVT_PD_COPYBACK",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS}}},
        {"446", "QX8_EVT_PD_COPYBACK_PROGRESS", 0, {{GET_PD_PROGRESS_ARRAY, Mark::A_Z}}},
        {"451, 633",
         "REDUNDANT_PATH",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS},
          {GET_ENCL_INFO, Mark::A}}},
        {"452, 634",
         "REDUNDANT_PATH",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {GET_ENCL_INFO, Mark::A}}},
        {"463", "QX8_EVT_CTRL_PROP_CHANGED", 0, {{GET_CTRL_INFO, Mark::Z_PLUS}, {GET_CTRL_PROPS, Mark::Z_PLUS}}},
        {"464",
         "QX8_EVT_CTRL_PR_PROP_CHANGED",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS}, {GET_PATROL_READ_PROPS, Mark::Z_PLUS}}},
        {"465",
         "QX8_EVT_CTRL_CC_SCHEDULE_PROP_CHANGED",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS}, {GET_CC_SCHEDULE_PROPS, Mark::Z_PLUS}}},
        {"467, 471",
         "QX8_EVT_CTRL_LOCK_KEY",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_CTRL_LOCK_KEY_KEY_ID, Mark::A},
          {GET_PD_INFO, Mark::A},
          {GET_PD_LUNS_INFO, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_LD_ALLOWED_OPS, Mark::A_Z},
          {GET_CONFIG_DATA, Mark::A_Z},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::A_Z},
          {READ_FOREIGN_CONFIG_DATA, Mark::A}}},
        {"468",
         "QX8_EVT_CTRL_LOCK_KEY",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_CTRL_LOCK_KEY_KEY_ID, Mark::A},
          {GET_PD_INFO, Mark::A},
          {GET_PD_LUNS_INFO, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_LD_ALLOWED_OPS, Mark::A_Z},
          {GET_CONFIG_DATA, Mark::A_Z},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS}}},
        {"469-470", "QX8_EVT_CTRL_LOCK_KEY", 0, {{GET_CTRL_INFO, Mark::Z_PLUS}, {GET_CTRL_LOCK_KEY_KEY_ID, Mark::A}}},
        {"472", "QX8_EVT_CTRL_LOCK_KEY", 0, {}},
        {"473-474",
         "QX8_EVT_LD_SECURED",
         0,
         {{GET_LD_INFO, Mark::P},
          {GET_LD_PROPS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P},
          {GET_CONFIG_DATA, Mark::A_Z}}},
        {"475, 477",
         "QX8_EVT_PD_SECURED",
         0,
         {{GET_CTRL_SID_OWNERSHIP_INFO, Mark::A},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS}}},
        {"476, 478",
         "QX8_EVT_PD_SECURED",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS}}},
        {"481",
         "QX8_EVT_LDS_CACHE_DISCARDED_BY_USER",
         0,
         {{GET_CTRL_INFO, Mark::A}, {GET_CONFIG_ALLOWED_OPS, Mark::A}}},
        {"491", "QX8_EVT_CTRL_FACTORY_RESET_MANF", 0, {{GET_CTRL_INFO, Mark::A}}},
        {"498",
         "QX8_EVT_LD_IS_READY",
         0,
         {{GET_LD_INFO, Mark::P}, {GET_LD_PROPS, Mark::P}, {GET_LD_ALLOWED_OPS, Mark::A}, {GET_CONFIG_DATA, Mark::A}}},
        {"500",
         "QX8_EVT_CTRL_HOST_DRIVER_LOADED",
         STEP_REFRESH | STEP_COMPAT,
         {{CONTROLLER_WIDE, Mark::A}, {CACHE_KEY_COMPONENT_VERSIONS, Mark::AC}}},
        {"504-505", "QX8_EVT_PD_SHIELD_DIAG", 0, {}},
        {"517-518", "QX8_EVT_LD_SUSPEND_RESUME", 0, {{GET_LD_PROGRESS, Mark::P_PLUS}}},
        {"519-521", "QX8_EVT_PD_SUSPEND_RESUME", 0, {{GET_PD_PROGRESS_ARRAY, Mark::A}}},
        {"522-523, 525-526",
         "QX8_EVT_PD_ERASE",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS}}},
        {"524", "QX8_EVT_PD_ERASE_PROGRESS", 0, {{GET_PD_PROGRESS_ARRAY, Mark::A_Z}}},
        {"527-528, 530-531",
         "QX8_EVT_LD_ERASE",
         0,
         {{GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_LD_INFO, Mark::P},
          {GET_LD_PROPS, Mark::P},
          {GET_LD_PROGRESS, Mark::P},
          {GET_LD_ALLOWED_OPS, Mark::P}}},
        {"532",
         "QX8_EVT_LD_ERASE",
         0,
         {{GET_LD_INFO, Mark::P}, {GET_LD_PROPS, Mark::P}, {GET_LD_PROGRESS, Mark::P}, {GET_LD_ALLOWED_OPS, Mark::P}}},
        {"529", "QX8_EVT_LD_ERASE_PROGRESS", 0, {{GET_LD_PROGRESS, Mark::G}}},
        {"535",
         "QX8_EVT_CTRL_RESETNOW_DONE",
         STEP_REFRESH,
         {{WIDE_BUT_SCHEDULES, Mark::A}, {CACHE_KEY_COMPONENT_VERSIONS, Mark::AC}}},
        {"536-537", "QX8_EVT_NVCACHE_INVALID", 0, {{GET_CTRL_INFO, Mark::A}}},
        {"540, 547",
         "QX8_EVT_CFG_AUTO_CREATED",
         0,
         {{GET_CONFIG_DATA, Mark::A}, {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS}}},
        {"543-544", "QX8_EVT_PD_LOCATE", 0, {{GET_PD_ALLOWED_OPS, Mark::P}}},
        {"548",
         "QX8_EVT_PD_CLEAR",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_LD_OCE_INFO, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS},
          {READ_FOREIGN_CONFIG_DATA, Mark::A},
          {GET_ENCL_INFO, Mark::A}}},
        {"549",
         "QX8_EVT_PD_CLEAR",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_NVME_RECONFIGURE_INFO, Mark::A_Z},
          {GET_LD_OCE_INFO, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS},
          {READ_FOREIGN_CONFIG_DATA, Mark::A},
          {GET_ENCL_INFO, Mark::A}}},
        {"551",
         "QX8_EVT_PD_LOCK_KEY_UNLOCKED_ESCROW",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::P_PLUS},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS},
          {READ_FOREIGN_CONFIG_DATA, Mark::A_Z}}},
        {"559-560, 577", "QX8_EVT_PD_LOCK_KEY_UNLOCKED_ESCROW", 0, {{GET_CTRL_INFO, Mark::A}}},
        {"581-582", "QX8_EVT_SAS_WIDE_PORT_LINK_LOST/RESTORED", 0, {{GET_CTRL_INFO, Mark::A}, {GET_PHY_INFO, Mark::A}}},
        {"584-587",
         "QX8_EVT_PD_NVME_RECOVER",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::A_P}}},
        {"590",
         "QX8_EVT_PD_POWER_STATE_CHANGE",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS}}},
        {"592", "QX8_EVT_SAS_PHY_LINK_SPEED_UPDATED", 0, {{GET_CTRL_INFO, Mark::A}, {GET_PHY_INFO, Mark::A}}},
        {"598-606", "", 0, {{GET_CTRL_INFO, Mark::A}, {CACHE_KEY_COMPONENT_VERSIONS, Mark::AC}}},
        {"623, 625-626",
         "QX8_EVT_PD_SANITIZE",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS}}},
        {"746, 748", "QX8_EVT_PD_SANITIZE", 0, {{GET_PD_INFO, Mark::P_PLUS}}},
        {"624, 694", "QX8_EVT_PD_SANITIZE_PROGRESS", 0, {{GET_PD_PROGRESS_ARRAY, Mark::A_Z}}},
        {"745, 747", "QX8_EVT_PD_SANITIZE_PROGRESS", 0, {}},
        {"629", "QX8_EVT_PD_MICROCODE_UPDATED", 0, {{GET_PD_LUNS_INFO, Mark::P}}},
        {"638",
         "QX8_EVT_PD_STATE_CHANGE",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_NVME_RECONFIGURE_INFO, Mark::A_Z},
          {GET_LD_OCE_INFO, Mark::A},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS},
          {GET_AUTO_ASSIGN_PROPS, Mark::Z_PLUS}}},
        {"639",
         "QX8_EVT_PD_STATE_CHANGE",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_LD_OCE_INFO, Mark::A},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS}}},
        {"644-645",
         "QX8_EVT_CTRL_FUNC_PROP_CHANGE/NAME CHANGE",
         0,
         {{GET_CTRL_FUNCTIONS_INFO_ALL, Mark::A},
          {GET_CTRL_FUNCTIONS_INFO, Mark::A},
          {GET_CTRL_FUNCTION_PROPS, Mark::A}}},
        {"649-650", "QX8_EVT_CTRL_PERSONALITY_CHANGE", STEP_REFRESH, {{WIDE_BUT_SCHEDULES, Mark::A}}},
        {"651-653",
         "QX8_EVT_PD_RPM_INCOMPATIBLE/QX8_EVT_PD_REMOVE_PREP/QX8_EVT_PD_REMOVE_UNDO",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS}}},
        {"659",
         "QX8_EVT_FWUPDATE_EFUSE_SEC_VER_UPDATE_COMPLETE",
         STEP_REFRESH,
         {{CONTROLLER_WIDE, Mark::A}, {CACHE_KEY_COMPONENT_VERSIONS, Mark::AC}}},
        {"660-663",
         "QX8_EVT_CTRL_FUNC_PD_DISSOCIATED",
         0,
         {{GET_PD_INFO, Mark::A},
          {GET_PD_LUNS_INFO, Mark::A},
          {GET_CTRL_FUNCTION_PROPS, Mark::A},
          {GET_AUTO_ASSIGN_PROPS, Mark::Z_PLUS}}},
        {"664-665",
         "QX8_EVT_CTRL_FUNC_LD_ASSOCIATED",
         0,
         {{GET_CONFIG_DATA, Mark::A}, {GET_CTRL_FUNCTION_PROPS, Mark::A}, {GET_AUTO_ASSIGN_PROPS, Mark::Z_PLUS}}},
        {"669",
         "UBM_DISCOVERY_ERROR",
         0,
         {{GET_CTRL_INFO, Mark::Z_PLUS},
          {GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS},
          {GET_ENCL_INFO, Mark::A}}},
        {"670",
         "QX8_EVT_FOREIGN_CFG_NON_IMPORTABLE_FOUND",
         0,
         {{GET_CTRL_INFO, Mark::Z},
          {GET_PD_INFO, Mark::A_Z},
          {GET_PD_LUNS_INFO, Mark::A},
          {GET_PD_ALLOWED_OPS, Mark::A},
          {GET_PD_ERASE_INFO, Mark::A},
          {GET_CONFIG_DATA, Mark::Z},
          {GET_CONFIG_ALLOWED_OPS, Mark::Z_PLUS},
          {GET_AUTO_CONFIG_PROPS, Mark::Z},
          {READ_FOREIGN_CONFIG_DATA, Mark::Z_PLUS}}},
        {"671-680",
         "QX8_EVT_PD_RPM_INCOMPATIBLE/QX8_EVT_PD_REMOVE_PREP/QX8_EVT_PD_REMOVE_UNDO",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS}}},
        {"690-693",
         "QX8_EVT_PD_NVME_RECONFIGURE_STARTED",
         0,
         {{GET_PD_INFO, Mark::P_PLUS},
          {GET_PD_LUNS_INFO, Mark::P},
          {GET_PD_PROGRESS_ARRAY, Mark::P},
          {GET_PD_ALLOWED_OPS, Mark::P},
          {GET_PD_ERASE_INFO, Mark::P_PLUS},
          {GET_NVME_RECONFIGURE_INFO, Mark::A_Z},
          {GET_CONFIG_DATA, Mark::A},
          {GET_CONFIG_ALLOWED_OPS, Mark::A},
          {GET_AUTO_CONFIG_PROPS, Mark::Z_PLUS},
          {SCAN_FOREIGN_CONFIG, Mark::Z_PLUS}}},
        {"700", "QX8_EVT_CTRL_FUNC_RESET_DONE", 0, {{GET_CTRL_SID_OWNERSHIP_INFO, Mark::A}}},
        {"732",
         "QX8_EVT_CTRL_FUNC_AUTO_ASSIGN_POLICY_OPTION",
         0,
         {{GET_CONFIG_DATA, Mark::A}, {GET_AUTO_ASSIGN_PROPS, Mark::Z_PLUS}}},
        {"743-744, 752-753", "QX8_EVT_CTRL_SID_CREDENTIAL_SET_TO_MSID", 0, {{GET_CTRL_SID_OWNERSHIP_INFO, Mark::A}}},
        {"759-760", "QX8_EVT_PD_DRIVE_CACHE", 0, {{GET_PD_INFO, Mark::P_PLUS}, {GET_PD_LUNS_INFO, Mark::P}}},
        {"761-762",
         "*",
         0,
         {{GET_CTRL_INFO, Mark::A}, {GET_PD_INFO, Mark::A}, {GET_PD_ALLOWED_OPS, Mark::A}, {GET_ENCL_INFO, Mark::A}}},
    };
    return rows;
}

// Codes that only write the default line.
const char* const LOG_ONLY = "31, 60-255, 260, 310-311, 514, 723, 739-742, 749-751, 754-758";

// What the placeholders expand to: all 20 opcodes for CONTROLLER_WIDE, 18 for WIDE_BUT_SCHEDULES.
// An opcode missing here is untouched by a controller-wide mark unless the row names it as well,
// as most such rows do with CACHE_KEY_COMPONENT_VERSIONS to raise its counters too.
const uint32_t CONTROLLER_WIDE_OPCODES[] = {GET_CTRL_INFO,
                                            GET_CTRL_PROPS,
                                            GET_PATROL_READ_STATUS,
                                            GET_PATROL_READ_PROPS,
                                            GET_CC_SCHEDULE_PROPS,
                                            GET_CTRL_PERSONALITY_INFO,
                                            GET_PD_INFO,
                                            GET_PD_LUNS_INFO,
                                            GET_PD_PROGRESS_ARRAY,
                                            GET_PD_ALLOWED_OPS,
                                            GET_PD_ERASE_INFO,
                                            GET_LD_INFO,
                                            GET_LD_PROPS,
                                            GET_LD_ALLOWED_OPS,
                                            GET_CONFIG_DATA,
                                            GET_CONFIG_ALLOWED_OPS,
                                            GET_AUTO_CONFIG_PROPS,
                                            READ_FOREIGN_CONFIG_DATA,
                                            GET_ENCL_INFO,
                                            GET_LANES_INFO};

// The form of a row used while events are handled, with its name already judged and its marks
// expanded. All codes of a row share one Handler. The defaults describe a handler that writes the
// standard log line with an empty name and does nothing else, which is what the LOG_ONLY codes
// need.
struct Handler {
    // Holds "*" for a row with its own line, but logEvent leaves through ownLine before it would
    // print that.
    std::string name;
    // False for rows with an empty name. Their steps and marks still run; just the log line is
    // left out.
    bool logs = true;
    // Selects the fixed power-state message in logEvent, which carries no code, sequence number or
    // persistent id.
    bool ownLine = false;
    // The STEP_ bits copied from the row; 0 for the log-only handler.
    uint32_t steps = 0;
    // Its only news is a running operation's percentage.
    bool progressOnly = false;
    // Real opcodes in ascending order, ready to be applied one after another without looking at
    // placeholders again.
    std::vector<OpcodeMark> marks;
};

// The row's marks with the controller-wide set spelled out, in opcode order.
std::vector<OpcodeMark> expandMarks(const std::vector<OpcodeMark>& row)
{
    // Built apart from the row, because one placeholder grows into up to 20 marks and the row
    // itself stays as written.
    std::vector<OpcodeMark> marks;
    for (const OpcodeMark& m : row) {
        // A mark on a real opcode is taken over as it is; what follows handles the two
        // placeholders.
        if (m.opcode != CONTROLLER_WIDE && m.opcode != WIDE_BUT_SCHEDULES) {
            marks.push_back(m);
            continue;
        }
        // Each opcode of the set takes the placeholder's own mark. The condition lets everything
        // through for CONTROLLER_WIDE and holds back the patrol read and consistency check
        // schedules for WIDE_BUT_SCHEDULES.
        for (uint32_t op : CONTROLLER_WIDE_OPCODES)
            if (m.opcode == CONTROLLER_WIDE || (op != GET_PATROL_READ_PROPS && op != GET_CC_SCHEDULE_PROPS))
                marks.push_back({op, m.mark});
    }
    // The sort has to be stable because a row may mark an opcode twice. Code 348 gives GET_LD_INFO
    // first Z_PLUS and then P: the first makes sure that a list exists, and the second then marks
    // the persistent id's node in it.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const OpcodeMark& a, const OpcodeMark& b) { return a.opcode < b.opcode; });
    return marks;
}

// Cuts the text at each separator and returns at least one part, the whole text when the separator
// does not occur. The separator must not be empty: the search would match at the start position
// each time and the loop would never advance.
std::vector<std::string> split(const std::string& text, const std::string& by)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The comparison includes the end of the text, so an empty text still yields one empty part,
    // and so does a separator at the very end.
    while (start <= text.size()) {
        const size_t end = text.find(by, start);
        // The last part has no separator after it, so it takes everything up to the end of the
        // text.
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        // Steps over the whole separator, so that the next part of "257, 546" begins at the 5 and
        // not at the space.
        start = end + by.size();
    }
    return parts;
}

// Calls visit with each code of a list such as "56-57, 60": 56, 57, 60. Codes above LAST_CODE are
// left out, which lets the callers use the code as an index into byCode without a check of their
// own.
template <typename Visit>
void forEachCode(const char* codes, Visit visit)
{
    for (const std::string& part : split(codes, ", ")) {
        // Conversion stops at the first character that is no digit, so for "258-259" the start
        // comes out as 258 without cutting the part at the dash first.
        const size_t dash = part.find('-');
        const unsigned first = unsigned(std::strtoul(part.c_str(), nullptr, 10));
        // A part without a dash is a range of one code. With a dash, the number is read from the
        // character after it.
        const unsigned last =
            dash == std::string::npos ? first : unsigned(std::strtoul(part.c_str() + dash + 1, nullptr, 10));
        // The range includes its last code. One written backwards visits nothing, and one that
        // crosses LAST_CODE is cut there.
        for (unsigned code = first; code <= last && code <= LAST_CODE; ++code) visit(code);
    }
}

// One handler per code; null for the codes that change and log nothing.
struct HandlerTable {
    // Owns one Handler per row. byCode holds the addresses of these elements, so the vector must
    // not reallocate once the first address has been taken.
    std::vector<Handler> handlers;
    // Shared by all LOG_ONLY codes and left at its defaults.
    Handler logOnly;
    // Indexed by the event code as delivered, before the client offset is added. Its length is
    // LAST_CODE + 1, so a code has to be compared with LAST_CODE before it is used here.
    std::vector<const Handler*> byCode;
};

// Built at the first registration for events (buildGen8EventTable), so that
// no event thread builds it, and never destroyed: the library's event
// threads may still deliver while the process exits.
const HandlerTable& handlerTable()
{
    // Made in two stages: the static's initialisation creates an empty table and the call_once
    // below fills it. A thread that arrives during the fill waits until it is done. After that the
    // table is not changed again, so event threads can read it without a lock.
    static HandlerTable& table = *new HandlerTable;
    static std::once_flag built;
    std::call_once(built, [] {
        // One slot more than the highest code, so that index 762 exists. Null is the starting
        // value and remains for each code that no row and no log-only range names.
        table.byCode.assign(LAST_CODE + 1, nullptr);
        // Reserved first: byCode points into it.
        table.handlers.reserve(handlerRows().size());
        // Done before the rows, so a code that is in a log-only range and also in a row ends up
        // with the row's handler.
        forEachCode(LOG_ONLY, [](unsigned code) { table.byCode[code] = &table.logOnly; });
        for (const HandlerRow& row : handlerRows()) {
            // Stays within the reserved capacity, one element per row, so the addresses stored for
            // earlier rows remain valid.
            table.handlers.emplace_back();
            Handler& handler = table.handlers.back();
            handler.name = row.name;
            // An empty name silences the row: codes 14 and 598-606 mark the cache without writing
            // an event line.
            handler.logs = row.name[0] != '\0';
            // Compares the whole name, so a longer name that merely contains an asterisk would not
            // select the special line.
            handler.ownLine = std::strcmp(row.name, "*") == 0;
            handler.steps = row.steps;
            // The ending "_PROGRESS" has 9 characters, and the length test keeps the pointer
            // arithmetic inside the name. "QX8_EVT_LD_BGI_PROGRESS" passes, while
            // "QX8_EVT_LD_BGI_START" does not.
            const size_t length = std::strlen(row.name);
            handler.progressOnly = length > 9 && std::strcmp(row.name + length - 9, "_PROGRESS") == 0;
            // Expanded and sorted once here, so that handling an event costs no more than a walk
            // over the finished list.
            handler.marks = expandMarks(row.marks);
            // All codes of the row get the same address, and an entry set earlier for one of these
            // codes is replaced.
            forEachCode(row.codes, [&](unsigned code) { table.byCode[code] = &handler; });
        }
    });
    return table;
}

// What applyGen8Events carries from event to event while it works through one batch. Cache and
// controller stay fixed, the argument fields are set anew for each event, and the persistent id
// and the result live on until something overwrites them.
struct Batch {
    // The controller's map from formatted opcode key to the first node of that opcode's list. It
    // is borrowed from the server's controller array, and the caller's hold of the lock keeps it
    // in place.
    Hashmap* cache;
    uint32_t controllerId;
    // The id that the P marks and the creating marks work on. It starts at 0 and changes when an
    // event's argument type names an id; other events leave the previous value.
    uint16_t persistentId;
    // Status of the last mark that set it, not a sum over the batch: a later mark overwrites an
    // earlier one's value.
    int result;
    // Points past the argument record's fixed part. Null when the argument buffer has no further
    // record for this event.
    const unsigned char* argument;  // the current event's argument data
    // Counted up to the end of the whole argument buffer, not to the end of the current record.
    size_t argumentRoom;            // bytes of it inside the argument buffer
};

// Puts an entry for one node under a key that has none yet: a record with the opcode's buffers, a
// node holding it, then the map entry. On success the cache owns node and record; on failure
// whatever was allocated is freed and the map is unchanged. Call it just for a key without a list,
// because the key is set to the new list's head.
int createEntry(Batch& batch, uint32_t opcode, const char* key, uint16_t nodeId)
{
    // Zeroed memory, so a buffer slot that is not filled stays null, which is what writeProgress
    // tests before it writes into one.
    Gen8CacheRecord* record = static_cast<Gen8CacheRecord*>(std::calloc(1, sizeof(Gen8CacheRecord)));
    if (record == nullptr) return LAYER_NO_MEMORY;
    createNewNodeForDcmd(batch.controllerId, record, opcode);
    CacheListHeader* header = create_header();
    if (header == nullptr) {
        // The buffers go first, then the record, because the record holds the only pointers to
        // them.
        freeRepositoryListNodeExtMemory(record);
        std::free(record);
        return LAYER_NO_MEMORY;
    }
    insertNode(&header->head, 1, &nodeId, record);
    // The map stores the first node and not the list header, matching applyMark, which reads the
    // value back as a CacheNode.
    updateHashmap(batch.cache, key, header->head);
    // Frees just the header shell. The node it pointed to is now reached through the map and must
    // stay.
    std::free(header);
    return 0;
}

// Copies a running logical-drive operation's progress from the event into the cached answer, so
// that readers see the new percentage without another command to the controller. The node's dirty
// flag is not changed, so a clean entry stays clean with the newer numbers in it.
void writeProgress(Batch& batch, CacheNode* node, uint16_t code)
{
    // A stale record holds the state from before the write that started the
    // operation; progress written into it and marked clean would serve that
    // old state for good. It is read again on its next read instead.
    if (node->dirty != 0) return;
    // The progress structure is kept in the record's second buffer, index 1.
    Gen8CacheRecord* record = static_cast<Gen8CacheRecord*>(node->data);
    const unsigned char* arg = batch.argument;
    // Everything is checked before the first write: the buffer exists and holds a full progress
    // structure, and the event's argument reaches to the end of the elapsed field. If one
    // condition fails, the cached answer stays as it was rather than being partly updated.
    if (record != nullptr && record->buffers[1] != nullptr && record->sizes[1] >= vx8_ld_progress::SIZE &&
        arg != nullptr && batch.argumentRoom >= vx8_argument_record::elapsed.end()) {
        unsigned char* progress = static_cast<unsigned char*>(record->buffers[1]);
        // Turns the event code into the operation number kept in the structure: 297 gives 1, 285
        // gives 2, 301 gives 3, 309 gives 4. The remaining 5 is for 529, the one other code whose
        // row carries Mark::G. A further code with that mark would also get 5 unless it has its
        // own case here.
        const uint8_t kind = code == 297 ? 1 : code == 285 ? 2 : code == 301 ? 3 : code == 309 ? 4 : 5;
        put(progress, vx8_ld_progress::elapsed, get(arg, vx8_argument_record::elapsed));
        put(progress, vx8_ld_progress::progress, get(arg, vx8_argument_record::progressWord));
        // Keeps the three lowest flag bits and drops the rest: 0x0D is stored as 5.
        put(progress, vx8_ld_progress::lowFlags, get(arg, vx8_argument_record::progressFlags) & 7);
        put(progress, vx8_ld_progress::operation, kind);
    }
}

// Applies one mark; false when an entry could not be created.
bool applyMark(Batch& batch, const OpcodeMark& m, uint16_t code)
{
    // The same key is handed to createEntry, so an entry made by one mark is found by the next
    // mark on that opcode.
    char key[12];
    formatCacheKey(m.opcode, key);
    // Null when the opcode is not cached for this controller. It is looked up afresh for each
    // mark, because the mark before may just have created the list.
    CacheNode* list = static_cast<CacheNode*>(getHashmap(batch.cache, key));
    const uint16_t zero = 0;
    // A reference into the batch, so the node helpers get the address of the current event's id.
    const uint16_t& pid = batch.persistentId;
    // Used by the creating marks when the opcode has no list. The batch's result changes only on
    // failure; a successful creation leaves the status of the mark before.
    auto create = [&](uint16_t id) {
        const int created = createEntry(batch, m.opcode, key, id);
        if (created != 0) batch.result = created;
        return created == 0;
    };
    // A, P, Z and AC hand the list on even when it is null and take over whatever the helper
    // returns. The creating marks, ZC and G deal with a missing list themselves.
    switch (m.mark) {
    case Mark::A:
        batch.result = updateDirtyBitForAllNode(list);
        break;
    case Mark::P:
        batch.result = updateDirtyBit(list, &pid);
        break;
    case Mark::Z:
        batch.result = updateDirtyBit(list, &zero);
        break;
    case Mark::P_PLUS:
        // The dirty entry gives the id a place in the cache before anyone has read its data. With
        // a list present, the mark goes to the node of that id instead.
        if (list == nullptr) return create(pid);
        batch.result = updateDirtyBit(list, &pid);
        break;
    case Mark::Z_PLUS:
        // As P_PLUS, but for node 0, the node used for answers that belong to the controller and
        // not to one drive.
        if (list == nullptr) return create(0);
        batch.result = updateDirtyBit(list, &zero);
        break;
    case Mark::A_P:
        // The id counts just for the creation. Once a list exists, all its nodes are marked and
        // not only the one with this id.
        if (list == nullptr) return create(pid);
        batch.result = updateDirtyBitForAllNode(list);
        break;
    case Mark::A_Z:
        // Creates node 0 when nothing is cached, otherwise marks the whole list, whatever ids it
        // holds.
        if (list == nullptr) return create(0);
        batch.result = updateDirtyBitForAllNode(list);
        break;
    case Mark::AC:
        batch.result = updateDirtyBitAndCounterForAllNode(list);
        break;
    case Mark::ZC:
        // Without a list there is neither a flag nor a counter to change, and the batch's result
        // stays as it was. With one, both calls are made and the status of the counter update is
        // the one kept.
        if (list != nullptr) {
            updateDirtyBit(list, &zero);
            batch.result = updateCounter(list, &zero);
        }
        break;
    case Mark::G: {
        // Progress of a drive whose answer is not cached yet makes a dirty entry instead of
        // writing numbers. Later progress events skip that node in writeProgress for as long as it
        // is dirty.
        if (list == nullptr) return create(pid);
        // The list may hold other drives and none with this id; the event then changes nothing.
        CacheNode* node = getNode(list, &pid);
        if (node != nullptr) writeProgress(batch, node, code);
        break;
    }
    }
    // True also when a helper reported an error, which stays in the batch's result. A failed
    // creation is what makes this function return false and ends the batch.
    return true;
}

// Writes at most one line for an event. A null handler stands for a code above LAST_CODE and gets
// the standard line with an empty name, the same as the log-only codes. The code passed in is the
// one delivered, without the client offset.
void logEvent(const Handler* handler, uint16_t code, uint32_t sequence, uint16_t argType, uint16_t pid)
{
    if (handler != nullptr && !handler->logs) return;
    // Has to come before the standard line, which would otherwise print the name "*".
    if (handler != nullptr && handler->ownLine) {
        logMsg(INFO,
               "UpdateRepo8:Device Power state changed - invalidated PD_INFO, PD_ALLOWED_OPS, ENCL_INFO, CTRL_INFO "
               "caches \n");
        return;
    }
    const std::string name = handler != nullptr ? handler->name : std::string();
    // The name becomes part of the format string, so names in the table must hold no percent sign.
    // Code 285 gives "UpdateRepo8:QX8_EVT_LD_BGI_PROGRESS:Event code[285] = 0x11d" followed by the
    // other fields.
    const std::string format =
        "UpdateRepo8:" + name + ":Event code[%d] = 0x%x SeqNumber[%d] = 0x%x ArgType=%d nPersistentId=%d \n";
    // Code and sequence number are passed twice, because each is printed once in decimal and once
    // in hexadecimal.
    logMsg(INFO, format.c_str(), code, code, sequence, sequence, argType, pid);
}

// Reads the address and the size of one buffer from the event block. The address may be null and
// the size is taken as the block states it, so callers check both before they read through the
// pointer.
const unsigned char* blockBuffer(const _VX8_CB_PARAMS& params, uint32_t index, size_t* size)
{
    *size = size_t(get(params.bytes, vx8_event_block::buffers.at(index, vx8_event_block::size)));
    // The block stores the address as an integer, which is brought to pointer width before it
    // becomes a pointer.
    return reinterpret_cast<const unsigned char*>(
        static_cast<uintptr_t>(get(params.bytes, vx8_event_block::buffers.at(index, vx8_event_block::pointer))));
}

}  // namespace

extern "C" {

// Picks the persistent id out of an event's argument data according to the argument type. Types
// not listed, such as 40, 41 and 45, leave *persistentId unchanged, and the result is 0 in all
// cases, so the caller cannot tell from it whether an id was found. No length is checked here: the
// caller makes sure the field lies inside the buffer.
int parseEventArgData(const void* argumentData, uint16_t argType, uint16_t* persistentId)
{
    if (argumentData == nullptr || persistentId == nullptr) return 0;
    // Types whose id is in the first position. 31 and 43 are left out of these ranges because
    // theirs is in the second: type 42 reads persistentId, type 43 reads secondPersistentId.
    const bool first = (argType >= 18 && argType <= 30) || (argType >= 32 && argType <= 39) || argType == 42 ||
                       argType == 44 || (argType >= 46 && argType <= 50);
    if (first)
        *persistentId = uint16_t(get(argumentData, vx8_argument_record::persistentId));
    else if (argType == 31 || argType == 43)
        *persistentId = uint16_t(get(argumentData, vx8_argument_record::secondPersistentId));
    return 0;
}

// Called for its effect: the first call of handlerTable fills the table, and the returned
// reference is not needed.
void buildGen8EventTable(void) { handlerTable(); }

// Sends the library its refresh command for one controller and waits for the result. Returns
// LAYER_NO_MEMORY without a packet, else the status of the call, or the library's own status when
// the call itself went through.
int refreshVorlex8Cache(uint32_t controllerId)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "refreshVorlex8Cache");
    unsigned char* packet = allocPacket(0);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    setHeader(packet, controllerId, 0, CMD_REFRESH_LIBRARY, 1);
    int result = processLibCommandCall8(packet, 0);
    // A return of 0 from the call says only that the packet was processed; whether the refresh
    // worked is in the packet. It must be read before the packet is freed.
    if (result == 0) result = int(libraryStatus(packet));
    std::free(packet);
    return result;
}

// Raises the code of each event in the batch to the client numbering, in place, and returns 0
// whether or not it changed something. The block is passed by value, but the events lie in the
// buffer it points to, so the caller sees the new codes. Unlike applyGen8Events, it takes the
// number of events from the buffer's own header.
int getEventCode(struct _VX8_CB_PARAMS params)
{
    size_t size = 0;
    // The shared helper returns a read-only pointer; the cast is needed because the codes are
    // rewritten in this buffer.
    unsigned char* events = const_cast<unsigned char*>(blockBuffer(params, vx8_event_block::EVENT_BUFFER, &size));
    // The count and the record size are in the array header, so the buffer has to hold a full
    // header before either is read.
    if (events == nullptr || size < vx8_array_header::SIZE) return 0;
    const uint32_t count = uint32_t(get(events, vx8_array_header::count));
    const uint32_t step = uint32_t(get(events, vx8_array_header::elementSize));
    // A record too short to contain its code is refused. This also rules out a step of 0, with
    // which the loop would raise the first event's code again and again.
    if (step < vx8_event_record::code.end()) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Computed in size_t, so that a large count multiplied by the step does not wrap at 32
        // bits on a 64-bit build and land back inside the buffer.
        const size_t at = vx8_event_record::FIRST + size_t(step) * i;
        // The count is not relied on alone: the loop ends at the first record whose code would lie
        // past the buffer, and the events before it stay raised.
        if (at + vx8_event_record::code.end() > size) break;
        put(events + at, vx8_event_record::code,
            uint16_t(get(events + at, vx8_event_record::code) + CLIENT_CODE_OFFSET));
    }
    return 0;
}

}  // extern "C"

namespace {

// The controller's cache the events of a batch mark, or null when they
// mark nothing: no cache of the server, of the controller, or an id past
// the array. The caller holds the lock.
Hashmap* batchCache(uint32_t controllerId, uint16_t serverKey, int* status)
{
    // Three outcomes for the callers: LAYER_NO_CACHE without a server list or without this
    // server's array, LAYER_NULL_ARGUMENT for an id above 63, and status 0. The array is not
    // indexed unless the status is 0.
    Hashmap** controllers = getGen8ServerCacheList() ? getGen8ServerControllerArray(serverKey) : nullptr;
    *status = controllers == nullptr ? LAYER_NO_CACHE : controllerId > 63 ? LAYER_NULL_ARGUMENT : 0;
    // Null together with status 0 means that the server is known but this controller has no cache.
    return *status == 0 ? controllers[controllerId] : nullptr;
}

// The event records of a batch, inside the buffer the event block names.
struct EventRecords {
    // Not const, because applyGen8Events raises the codes in this buffer. It stays null when the
    // batch was refused.
    unsigned char* events = nullptr;
    // Size of the whole buffer including the array header, so offsets from its start are compared
    // with it directly.
    size_t room = 0;
    // Distance in bytes from one event record to the next, as the buffer's header states it.
    size_t step = 0;
    // Check this before reading: room and step may be set although the events were refused.
    bool valid() const { return events != nullptr; }
};

// Checks once what all walks over a batch rely on: a buffer, a complete array header, and records
// long enough to hold the code and the argument type. If one is missing, the result is not valid.
// Whether each single record lies inside the buffer is left to the loops.
EventRecords eventRecordsOf(const _VX8_CB_PARAMS& params)
{
    EventRecords records;
    unsigned char* events = const_cast<unsigned char*>(blockBuffer(params, vx8_event_block::EVENT_BUFFER, &records.room));
    if (events == nullptr || records.room < vx8_array_header::SIZE) return records;
    records.step = size_t(get(events, vx8_array_header::elementSize));
    // The events are filled in last, and just for a usable step. That also guarantees a step above
    // 0, so a loop that adds it moves on with each event.
    if (records.step >= vx8_event_record::argType.end()) records.events = events;
    return records;
}

// Declared ahead because the two exported update functions come before its definition. With
// refreshHere the library refreshes run inside the event loop; without it the caller has already
// sent them through refreshForGen8Events.
int applyGen8Events(uint32_t controllerId, uint16_t eventCount, uint16_t serverKey, struct _VX8_CB_PARAMS params,
                    bool refreshHere);

// Hands each event's handler of the batch (null for a code with none) to
// `visit`; false when a record past the buffer ended the batch early.
template <typename Visit>
bool forEachHandler(const EventRecords& records, uint32_t eventCount, Visit visit)
{
    // The records must be valid, which both callers check first. The batch has to be walked before
    // applyGen8Events raises its codes, because the table is indexed by the codes as delivered.
    const std::vector<const Handler*>& table = handlerTable().byCode;
    size_t eventAt = vx8_event_record::FIRST;
    for (uint32_t i = 0; i < eventCount; ++i, eventAt += records.step) {
        // Tested for each record before it is read. Events visited up to this point have had their
        // effect on the caller; false tells it that the rest was not seen.
        if (eventAt + vx8_event_record::argType.end() > records.room) return false;
        const uint16_t code = uint16_t(get(records.events + eventAt, vx8_event_record::code));
        // Codes above LAST_CODE are handed on as null too, so visit has to accept null and cannot
        // tell the two cases apart.
        visit(code <= LAST_CODE ? table[code] : nullptr);
    }
    return true;
}

// Whether every event of the batch only moves a running operation's
// percentage; a record past the buffer, or a code the table does not know,
// counts as news of another kind.
bool onlyProgress(const EventRecords& records, uint32_t eventCount)
{
    // A batch that cannot be read is not taken for progress, so the caller then drops the kept
    // answers.
    if (!records.valid()) return false;
    bool progress = true;
    // For a count of 0 the walk visits nothing and the answer would be true; applyGen8Events asks
    // only when there is at least one event.
    const bool whole = forEachHandler(records, eventCount, [&](const Handler* handler) {
        // Codes that are merely logged count as other news as well, because their handler is not
        // progressOnly.
        if (handler == nullptr || !handler->progressOnly) progress = false;
    });
    return whole && progress;
}

}  // namespace

extern "C" {

// Does the whole update in one call. The library refreshes are sent from inside the event loop,
// and so under the lock the caller holds; refreshForGen8Events followed by
// updateGen8RepositoryRefreshed avoids that.
int updateGen8Repository(uint32_t controllerId, uint16_t eventCount, uint16_t serverKey, struct _VX8_CB_PARAMS params)
{
    return applyGen8Events(controllerId, eventCount, serverKey, params, true);
}

// To be called after refreshForGen8Events for the same batch, not before it. This half raises the
// codes in the buffer, so code 500 would then read 8692, lie above LAST_CODE, and no refresh would
// be found for it.
int updateGen8RepositoryRefreshed(uint32_t controllerId, uint16_t eventCount, uint16_t serverKey,
                                  struct _VX8_CB_PARAMS params)
{
    return applyGen8Events(controllerId, eventCount, serverKey, params, false);
}

// Counts the events that ask for a refresh, checks under the read lock that the controller has a
// cache, and sends the refreshes after letting the lock go. Call it without holding the repository
// lock. It returns 0 when nothing was sent, otherwise the number of sends; their own results are
// not reported.
int refreshForGen8Events(uint32_t controllerId, uint16_t eventCount, uint16_t serverKey, struct _VX8_CB_PARAMS params)
{
    const EventRecords records = eventRecordsOf(params);
    if (!records.valid()) return 0;
    int refreshes = 0;
    // A batch cut short by the buffer's end still counts the events before the cut, which are the
    // same ones the marking loop reaches.
    forEachHandler(records, eventCount, [&](const Handler* handler) {
        // Counted per event and not per batch: codes 14, 285 and 500 together give 2.
        if (handler != nullptr && (handler->steps & STEP_REFRESH)) ++refreshes;
    });
    // The lock is not taken for the common batch without such an event. If it cannot be had,
    // nothing is sent and the result is 0.
    if (refreshes == 0 || acquireRepoReadLock() != 0) return 0;
    int status = 0;
    // Without a cache of this controller the marking half would return before its event loop, so
    // no refresh is sent either.
    if (batchCache(controllerId, serverKey, &status) == nullptr) {
        releaseRepoReadLock();
        return 0;
    }
    // Counted before the lock goes, as every send the clean-up waits for.
    const ctlstore::LibrarySend counted;
    // Released before the sends, so that readers and writers of the repository are not held up
    // while the library works. The counter object above lives until the function returns and so
    // covers the whole loop.
    releaseRepoReadLock();
    // One send for each event that asked, as the loop in applyGen8Events would do. A failed
    // refresh does not stop the next one.
    for (int i = 0; i < refreshes; ++i) refreshVorlex8Cache(controllerId);
    return refreshes;
}
}  // extern "C"

namespace {

// Drops kept answers, finds the controller's cache, then walks events and arguments side by side:
// raise the code, find the persistent id, run the steps, apply the marks, write the log line. The
// caller holds the lock alone. Returns LAYER_NO_CACHE, LAYER_NULL_ARGUMENT or LAYER_NO_MEMORY, 0
// when there is nothing to mark, or else the status of the last mark that set one.
int applyGen8Events(uint32_t controllerId, uint16_t eventCount, uint16_t serverKey, struct _VX8_CB_PARAMS params,
                    bool refreshHere)
{
    // No read sent before the events keeps its answer. Progress alone
    // changes only the progress entries the table marks, so the kept answers
    // of plain reads stay; any other event drops them all.
    if (eventCount != 0) {
        // Has to run before the loop below raises the codes: 285 would then read 8477 and no
        // longer be known as progress. It also comes before the cache lookup, so kept answers go
        // even when no cache is found.
        if (!onlyProgress(eventRecordsOf(params), eventCount)) forgetGen8KeptAnswers(controllerId);
        // Done for progress batches as well, because they change cache entries too.
        noteGen8EntriesMarked(controllerId);
    }
    int located = 0;
    Hashmap* cache = batchCache(controllerId, serverKey, &located);
    // Returns ahead of the entry log line, so a server without a Gen8 cache leaves no trace in the
    // log for each batch.
    if (located == LAYER_NO_CACHE) return LAYER_NO_CACHE;
    logMsg(FUNCTION_ENTRY, "%s \n", "updateGen8Repository");
    if (located != 0) return located;
    // A controller without a cache is no error. This return and the ones around it leave the codes
    // in the buffer as delivered; the loop below is what raises them.
    if (cache == nullptr) return 0;

    size_t argumentRoom = 0;
    const EventRecords records = eventRecordsOf(params);
    // May be null, or too short for some events. They are still handled, with the persistent id
    // the batch holds at that point.
    const unsigned char* arguments = blockBuffer(params, vx8_event_block::ARGUMENT_BUFFER, &argumentRoom);
    if (!records.valid()) return 0;
    unsigned char* const events = records.events;
    const size_t eventRoom = records.room, step = records.step;

    // The persistent id and the result start at 0, and there is no argument until the loop has
    // found one.
    Batch batch{cache, controllerId, 0, 0, nullptr, 0};
    const std::vector<const Handler*>& table = handlerTable().byCode;
    size_t eventAt = vx8_event_record::FIRST;
    // The two buffers are walked with separate cursors: events have a fixed step, while each
    // argument record states its own length.
    size_t argumentAt = vx8_argument_record::FIRST;
    for (uint32_t i = 0; i < eventCount; ++i, eventAt += step) {
        // Ends the batch but not with an error: marks already made stay, and the result so far is
        // returned.
        if (eventAt + vx8_event_record::argType.end() > eventRoom) break;
        unsigned char* record = events + eventAt;
        // Read before the buffer is changed. This copy keeps the delivered number, which the table
        // lookup, the marks and the log all need.
        const uint16_t code = uint16_t(get(record, vx8_event_record::code));
        // Done for each event reached, including those with no handler, so that the clients see
        // one numbering throughout the batch.
        put(record, vx8_event_record::code, uint16_t(code + CLIENT_CODE_OFFSET));
        const uint16_t argType = uint16_t(get(record, vx8_event_record::argType));
        const uint32_t sequence = uint32_t(get(record, vx8_event_record::sequence));

        // Cleared for each event, so that progress from the event before cannot be written under
        // this one when its own argument is missing.
        batch.argument = nullptr;
        batch.argumentRoom = 0;
        // The record's fixed part up to DATA has to fit, since the length is read from it. The
        // same test keeps the subtraction for the remaining room from going below zero.
        if (arguments != nullptr && argumentAt + vx8_argument_record::DATA <= argumentRoom) {
            const unsigned char* argument = arguments + argumentAt;
            batch.argument = argument + vx8_argument_record::DATA;
            batch.argumentRoom = argumentRoom - argumentAt - vx8_argument_record::DATA;
            // With room up to the second id, each type may be parsed. With room for the first id
            // alone, types 31 and 43 are left out, because they would read the second one past the
            // buffer's end. With less, the id stays as it was.
            if (batch.argumentRoom >= vx8_argument_record::secondPersistentId.end())
                parseEventArgData(batch.argument, argType, &batch.persistentId);
            else if (batch.argumentRoom >= vx8_argument_record::persistentId.end() && argType != 31 && argType != 43)
                parseEventArgData(batch.argument, argType, &batch.persistentId);
            // The length runs from the start of this record to the start of the next: a record at
            // offset 100 with length 48 puts the next one at 148. A length that leads past the
            // buffer makes the check above fail, and the remaining events go without an argument.
            const uint32_t length = uint32_t(get(argument, vx8_argument_record::length));
            // A record length of 0 would read the same record again.
            argumentAt = length == 0 ? argumentRoom : argumentAt + length;
        }

        const Handler* handler = code <= LAST_CODE ? table[code] : nullptr;
        // A code above 762 has no slot in the table. It is logged with an empty name and marks
        // nothing.
        if (code > LAST_CODE) {
            logEvent(nullptr, code, sequence, argType, batch.persistentId);
            continue;
        }
        // A known number without a handler is passed over without a mark or a log line; its code
        // and its argument record have been dealt with above.
        if (handler == nullptr) continue;
        // Comes before the marks, so that a read sent because of a dirty entry finds the library's
        // own cache already refreshed.
        if (refreshHere && (handler->steps & STEP_REFRESH)) refreshVorlex8Cache(controllerId);
        // Clears this controller's entry in each of the four tables of 64: for controller 5 the
        // indices 5, 69, 133 and 197. batchCache has let through no id above 63, so the highest
        // index is 255, the last of the array.
        if (handler->steps & STEP_COMPAT)
            for (int t = 0; t < 4; ++t) gRepoGen8FwCompList[64 * t + controllerId] = 0;
        // A mark that cannot create its entry ends the whole call: the handler's remaining marks
        // and the events after it are not processed, and the codes of those later events are not
        // raised.
        for (const OpcodeMark& mark : handler->marks)
            if (!applyMark(batch, mark, code)) return LAYER_NO_MEMORY;
        // Written after the marks, so the line for an event appears only once its marks have been
        // applied.
        logEvent(handler, code, sequence, argType, batch.persistentId);
    }
    // The status of the last mark that set one, 0 if none did; an earlier error may have been
    // overwritten by a later mark.
    return batch.result;
}

}  // namespace
