// The older generation's event-driven cache update: from an event's code,
// which cached DCMD answers of the controller go stale (marked dirty,
// counted, or given a dirty placeholder) and which are corrected in place
// (progress, error counts, state bytes, flags) so reads stay cached.

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "libctlstore/KeptAnswers.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libctlstore/Repository.h"
#include "libsysbase/Logger.h"

namespace {

using namespace records;
using namespace opcodes;

// The highest event code the lookup covers. handlerFor sizes its index to 678 entries, 0 to 677,
// and updateRepository returns 0 for a larger code before it logs or touches a list. A table row
// for a higher code needs this constant raised first, because the index is filled without a bounds
// check.
constexpr uint32_t MAX_EVENT_CODE = 677;

// The marks, by letter. Keys: Z key 0 (controller-wide data), I the event's
// first id, J its second id, 2 and 255 those constant keys. A "placeholder"
// is a dirty node with a zeroed buffer of the opcode's record size.
//   Z, I        mark the node with that key dirty; nothing without list or node
//   ZP, IP, JP  as Z, I, J; without a list, a placeholder starts one
//   ISTAR       as IP; a list without the node also gets a placeholder
//   N           a placeholder at the front, whether or not the key has a node
//   A           mark every node dirty; nothing without a list
//   APZ, API, AP2  as A; without a list, a placeholder for key 0, I or 2
//   ZC, ZCP     mark node 0 dirty and raise its counter (ZCP: placeholder without a list)
//   ACPZ, ACP255  mark every node dirty and raise every counter (placeholder 0 or 255)
//   ZCAP        mark node 0 dirty, raise every counter
//   AZCP        mark every node dirty, raise node 0's counter
//   S, SP       with drive events: ISTAR (S) or I (SP); without: A
//   VI, VJ, V98 the logical drives on the first (second) id's array, through the configuration
//   G, GSTAR, GHASH, G279  progress edits: copy the event's progress word, set and clear
//               active and done bits (G alone never creates a node; GSTAR and GHASH
//               create clean, edited nodes; G279 a clean placeholder)
//   FLAG        the alarm flag byte of a clean node 0
//   ERRCOUNT, TEMPERATURE  raise an error counter or write the temperature of the drive's record
//   STATESWITCH a 0/1 state change: mark and count the configuration after import
//   DRIVETEST, DRIVETESTBYTE  ZP when the drive (of the byte id) is cached (and is of type 0x1F)
//   ENCL112, S290, NOPD_A  the drive-event-dependent marks of codes 112, 290 and the
//               "without drive events, mark all" of another opcode
//   LOG         a log line only
// In-place edits correct cached bytes and leave the node's dirty flag as it
// was: a record a state change made stale is read again although a progress
// event corrected its progress. Only nodes an edit creates start clean.
enum Kind : uint8_t {
    // The order of the enumerators carries no meaning: apply and forgetStaleDriveAnswers switch on
    // them by name. A new kind needs a case in apply, which has no default and would pass over it
    // silently. It also needs a decision in forgetStaleDriveAnswers, whose default keeps the
    // drives' answers.
    Z,
    ZP,
    I,
    IP,
    JP,
    ISTAR,
    N,
    A,
    APZ,
    API,
    AP2,
    ZC,
    ZCP,
    ACPZ,
    ACP255,
    ZCAP,
    AZCP,
    S,
    SP,
    VI,
    VJ,
    G,
    GSTAR,
    GHASH,
    G279,
    FLAG,
    ERRCOUNT,
    TEMPERATURE,
    STATESWITCH,
    DRIVETEST,
    DRIVETESTBYTE,
    V98,
    ENCL112,
    S290,
    NOPD_A,
    LOG
};

// One step of a table row, applied to the opcode it is listed under. Apart from kind, each member
// has a default that means nothing to do, so the builders below fill in just what their kind
// reads. The kinds that ignore a member leave it unread; a word offset on a Z mark, for example,
// has no effect.
struct Mark {
    Kind kind;
    // Offset of the four-byte progress word from the start of the progress block, not from the
    // start of the record. The same mark therefore fits both the bare progress answer and the
    // information record that embeds the block.
    uint8_t word = 0;
    // Bit masks for the block's active and done bytes. Zero in both the set and the clear mask
    // leaves that byte as it was. If a bit stood in both masks, the clear would win, since
    // editProgress applies it last.
    uint8_t activeSet = 0, activeClear = 0, doneSet = 0, doneClear = 0;
    // The list marked is this opcode's, not that of the entry the mark stands under; the entry
    // only decides when in the catalogue walk the mark is applied.
    uint32_t other = 0;          // NOPD_A: the opcode it marks
    // Kept as a bare pointer, so it has to outlive the table, which string literals do. It is
    // printed through "%s", so a percent sign in it is not taken as a conversion.
    const char* line = nullptr;  // ApZ and LOG: the line logged after the mark
    int level = DEBUG;
};

// For marks that need nothing but their kind. The braces rely on the default member initialisers
// for the rest of the struct.
Mark m(Kind kind) { return Mark{kind}; }
// Works for the two kinds whose case in apply reads the line, APZ and LOG. With APZ the line
// appears only if a list was there to mark; with LOG it appears unconditionally.
Mark logAfter(Kind kind, const char* line, int level)
{
    Mark mark{kind};
    mark.line = line;
    mark.level = level;
    return mark;
}
// A log line as a mark of its own, so that it is written in the middle of a row, after the marks
// listed before it for the same opcode. Code 220 uses it to report the drive records right after
// marking them.
Mark line(const char* text, int level) { return logAfter(LOG, text, level); }
// A mark on another opcode's list, applied when the controller has no drive event support. In code
// 138 it stands under READ_CONFIG_AFTER_IMPORT but marks the GET_PD_INFO list.
Mark noPdA(uint32_t opcode)
{
    Mark mark{NOPD_A};
    mark.other = opcode;
    return mark;
}
// A progress edit: the word at block + w, bits set (+) and cleared (-) in
// the active and done bytes.
Mark g(Kind kind, uint8_t word, int active, int done = 0)
{
    // The sign of active and done chooses between setting and clearing, and zero leaves the byte
    // alone. For example g(GHASH, 16, 0x08, -0x08) gives activeSet 0x08 and doneClear 0x08 with
    // the word at block + 16. One call cannot set one bit and clear another in the same byte.
    Mark mark{kind};
    mark.word = word;
    if (active > 0) mark.activeSet = static_cast<uint8_t>(active);
    if (active < 0) mark.activeClear = static_cast<uint8_t>(-active);
    if (done > 0) mark.doneSet = static_cast<uint8_t>(done);
    if (done < 0) mark.doneClear = static_cast<uint8_t>(-done);
    return mark;
}

struct OpMarks {
    uint32_t opcode;
    std::vector<Mark> marks;
};

// Chooses what run returns to the caller of updateRepository: the status of the last dirty
// marking, a plain 0, or the status of the last ACPZ or ACP255 counter update. It affects the
// return value alone; the marks are applied the same way under all three.
enum ResultRule : uint8_t { RESULT_LAST_DIRTY, RESULT_ZERO, RESULT_COUNTER };

// One table row: a set of event codes that share the same effect on the cache. handlerFor hands
// out pointers to these rows, so they must not move or change once the table is built.
struct Handler {
    // Pairs of first and last code, both inclusive. A single code is a pair with equal ends.
    std::vector<std::pair<uint16_t, uint16_t>> codes;
    // The order of the entries does not decide the order of work between opcodes; run walks the
    // catalogue and picks the matching entry for each opcode. Only the marks inside one entry keep
    // their written order.
    std::vector<OpMarks> ops;
    // Logged after the marks. It goes through "%s" except for codes 652, 653, 655 and 656, whose
    // lines are format strings with arguments supplied in run. A conversion in any other row's
    // line would be printed as it stands.
    const char* line = nullptr;
    int lineLevel = DEBUG;
    // Logged before the marks and used directly as the format. It must contain exactly five
    // integer conversions, to match the arguments run passes.
    const char* progressLine = nullptr;
    ResultRule rule = RESULT_LAST_DIRTY;
};

typedef std::vector<std::pair<uint16_t, uint16_t>> Codes;

// The base builder that progress calls and returning wraps. It takes its vectors by value and
// moves them on. The rule stays RESULT_LAST_DIRTY unless returning changes it.
Handler h(Codes codes, std::vector<OpMarks> ops, const char* text = nullptr, int level = DEBUG)
{
    Handler handler;
    handler.codes = std::move(codes);
    handler.ops = std::move(ops);
    handler.line = text;
    handler.lineLevel = level;
    return handler;
}
// Builds a row for a progress event: the numbers are logged ahead of the edits, and there is no
// closing line.
Handler progress(Codes codes, const char* progressLine, std::vector<OpMarks> ops)
{
    Handler handler = h(std::move(codes), std::move(ops));
    handler.progressLine = progressLine;
    return handler;
}
// Wraps a finished row to change its return rule, so it goes outermost, as in
// returning(RESULT_ZERO, h(...)).
Handler returning(ResultRule rule, Handler handler)
{
    handler.rule = rule;
    return handler;
}

// Both helpers give inclusive ranges: c(52) is {52, 52}, and r(46, 51) covers the six codes 46 to
// 51.
std::pair<uint16_t, uint16_t> c(uint16_t code) { return {code, code}; }
std::pair<uint16_t, uint16_t> r(uint16_t from, uint16_t to) { return {from, to}; }

// Shared by the rows for 451 and 452. The row for 451 has no opcode entries, so that event writes
// this line and changes no list, while 452 also marks the cached records.
const char* const RESET_BY_HOST = "   UpdtRepo:update:Ctrl reset requested by host, done\n";
// Shared by the rows for codes 219 and 264, both logged at INFO.
const char* const FOREIGN_IMPORTED = "  UpdtRepo:update:Frgn cfg imported \n";

// The tables below are never destroyed: the command libraries deliver
// events on threads of their own, which may still update the cache while
// the process exits.
const std::vector<Handler>& handlers()
{
    // Built once, on the first call; the language makes that initialisation thread-safe. To read a
    // row, take code 65: GET_LD_PROGRESS with g(GHASH, 4, 0x01) copies the event's progress word
    // to bytes 4 to 7 of the drive's block and sets bit 0x01 in byte 0, while GET_LD_INFO gets the
    // same edit at its embedded block. A code belongs in one row, since a later row would replace
    // an earlier one in the index. An opcode outside the cached part of the catalogue has no
    // effect here.
    static const std::vector<Handler>& table = *new std::vector<Handler>{
        h({c(0)},
          {{GET_CTRL_INFO, {m(ZP)}},
           {GET_PD_LIST, {m(A)}},
           {GET_PD_INFO, {m(A)}},
           {GET_LD_LIST, {m(A)}},
           {GET_LD_INFO, {m(A)}},
           {GET_CONFIG_DATA, {m(A)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(A)}},
           {READ_CONFIG_AFTER_IMPORT, {m(A)}}},
          "  UpdtRepo:update:Ctrl reset reqtd by host, done\n", INFO),
        h({c(4)},
          {{GET_CTRL_INFO, {m(ZP)}},
           {GET_PATROL_READ_STATUS, {m(ZP)}},
           {GET_PATROL_READ_PROPS, {m(ZP)}},
           {PR_PROPS_EXT_KEY, {m(ZP)}},
           {GET_CC_SCHEDULE_STATUS, {m(ZP)}},
           {GET_CC_SCHEDULE_PROPS, {m(ZP)}},
           {CC_SCHEDULE_EXT_KEY, {m(ZP)}},
           {GET_PD_INFO, {m(A)}},
           {GET_LD_LIST, {m(Z)}},
           {GET_LD_QUERY_LIST, {m(A)}},
           {GET_LD_INFO, {m(A)}},
           {GET_CONFIG_DATA, {m(ZC)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(Z)}},
           {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}},
          "  UpdtRepo:update:Cfg cleared \n", DEBUG),
        // A flashed image waits for a reset: the list of waiting components changed.
        h({c(23)}, {{GET_IMAGE_COMPONENTS, {m(A)}}}),
        h({r(7, 8)}, {{GET_CTRL_INFO, {m(FLAG)}}, {GET_CTRL_PROPS, {m(FLAG)}}, {GET_ALARM_STATE, {m(FLAG)}}}),
        h({r(35, 36), r(38, 39)},
          {{GET_PATROL_READ_STATUS, {m(ZP)}}, {GET_PD_INFO, {m(A)}}, {GET_PD_PROGRESS, {m(A)}}}),
        h({c(37), r(310, 311), r(470, 474)}, {{GET_CTRL_INFO, {m(ZP)}}}),
        h({c(44)}, {{GET_CTRL_INFO, {m(ZP)}},
                    {GET_PATROL_READ_PROPS, {m(ZP)}},
                    {PR_PROPS_EXT_KEY, {m(ZP)}},
                    {GET_CC_SCHEDULE_PROPS, {m(ZP)}},
                    {CC_SCHEDULE_EXT_KEY, {m(ZP)}},
                    {GET_BBU_PROPS, {m(ZP)}}}),
        h({r(46, 51)}, {{GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(G, 8, -0x02, -0x02)}}}),
        progress({c(52)}, "  UpdtRepo:update:bgiProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{GET_LD_INFO, {g(G, 8, 0x02)}}, {GET_LD_PROGRESS, {g(GHASH, 8, 0x02)}}}),
        h({c(53)}, {{GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(GSTAR, 8, 0x02)}}}),
        h({c(54), c(73), c(434), c(442)}, {{GET_LD_INFO, {m(IP)}},
                                           {GET_LD_PROPS, {m(IP)}},
                                           {GET_CONFIG_DATA, {m(ZCP)}},
                                           {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        // A finished check leaves the drive consistent, and a finished
        // initialisation records its kind: both are fields of the drive's
        // entry in the configuration, of either view.
        h({c(56)}, {{GET_CC_SCHEDULE_STATUS, {m(ZP)}},
                    {GET_LD_INFO, {m(IP)}},
                    {GET_LD_PROGRESS, {g(G, 4, -0x01, -0x01)}},
                    {GET_CONFIG_DATA, {m(ZCP)}},
                    {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({r(58, 59), r(61, 62)},
          {{GET_CC_SCHEDULE_STATUS, {m(ZP)}}, {GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(G, 4, -0x01, -0x01)}}}),
        progress({c(65)}, "  UpdtRepo:update:ccProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{GET_LD_INFO, {g(G, 4, 0x01)}}, {GET_LD_PROGRESS, {g(GHASH, 4, 0x01)}}}),
        h({c(66)}, {{GET_CC_SCHEDULE_STATUS, {m(ZP)}}, {GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(GSTAR, 4, 0x01)}}}),
        h({c(67)}, {{GET_PD_INFO, {m(A)}},
                    {GET_LD_INFO, {m(IP)}},
                    {GET_LD_PROGRESS, {g(G, 12, -0x04)}},
                    {GET_CONFIG_DATA, {m(ZCP)}},
                    {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(68), c(72)}, {{GET_PD_INFO, {m(A)}}, {GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(G, 12, -0x04)}}}),
        progress({c(69)}, "  UpdtRepo:update:initProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{GET_LD_INFO, {g(G, 12, 0x04)}}, {GET_LD_PROGRESS, {g(GHASH, 12, 0x04)}}}),
        h({c(71)}, {{GET_PD_INFO, {m(A)}}, {GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(GSTAR, 12, 0x04)}}}),
        h({r(74, 76)}, {{GET_PD_INFO, {m(A)}},
                        {GET_LD_INFO, {m(IP)}},
                        {GET_CONFIG_DATA, {m(ZCP)}},
                        {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}},
                        {READ_CONFIG_AFTER_IMPORT, {m(ZCAP)}}}),
        progress({c(77)}, "  UpdtRepo:update:reconProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d \n",
                 {{GET_LD_INFO, {g(G, 16, 0x08, -0x08)}}, {GET_LD_PROGRESS, {g(GHASH, 16, 0x08, -0x08)}}}),
        h({r(78, 79)}, {{GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(GHASH, 16, 0x08, -0x08)}}}),
        h({c(80)}, {{GET_PD_INFO, {m(A)}},
                    {GET_LD_INFO, {m(A)}},
                    {GET_LD_PROGRESS, {g(GSTAR, 16, 0x08)}},
                    {GET_CONFIG_DATA, {m(ZCP)}},
                    {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}},
                    {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(81)},
          {{GET_CTRL_INFO, {m(ZP)}},
           {GET_PD_INFO, {m(A)}},
           {GET_LD_INFO, {m(IP)}},
           {GET_CONFIG_DATA, {m(ZCP)}},
           {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}},
          "  UpdtRepo:update: Ld state changed \n", DEBUG),
        h({r(82, 83), c(86)}, {{GET_PD_LIST, {m(ZP)}},
                               {GET_PD_INFO, {m(IP)}},
                               {GET_PD_PROGRESS, {g(G, 12, -0x04)}},
                               {GET_CONFIG_DATA, {m(ZCP)}},
                               {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        progress({c(84)}, "  UpdtRepo:update:pdClrProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{GET_PD_INFO, {g(G, 12, 0x04)}}, {GET_PD_PROGRESS, {g(GHASH, 12, 0x04)}}}),
        h({c(85)}, {{GET_PD_LIST, {m(ZP)}},
                    {GET_PD_INFO, {m(S)}},
                    {GET_PD_PROGRESS, {g(GSTAR, 12, 0x04)}},
                    {GET_CONFIG_DATA, {m(ZCP)}},
                    {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(91)},
          {{GET_CTRL_INFO, {m(ZP)}},
           {GET_PD_LIST, {m(ZP)}},
           {GET_PD_INFO, {m(S)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}},
           {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}},
           {GET_ENCL_LIST,
            {logAfter(APZ, "  UpdtRepo:update:PD_INSERTED marked ENCL_GET_LIST cache dirty for DFC status update \n",
                      INFO)}}},
          "  UpdtRepo:update:PD inserted \n", DEBUG),
        progress({c(94)}, "  UpdtRepo:update:pdPRProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{GET_PD_PROGRESS, {g(GHASH, 8, 0x02)}}}),
        h({c(96), c(113)}, {{GET_PD_INFO, {m(ERRCOUNT)}}}),
        h({r(98, 100)},
          {{GET_PD_INFO, {m(A)}}, {GET_PD_PROGRESS, {g(G, 4, -0x01, -0x01)}}, {GET_CONFIG_DATA, {m(V98)}}}),
        progress({c(103)}, "  UpdtRepo:update:pdRbldProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{GET_PD_PROGRESS, {g(G, 4, 0x01, -0x01)}}}),
        h({c(104)}, {{GET_PD_PROGRESS, {g(G, 4, 0x01, -0x01)}}}),
        h({r(105, 106)}, {{GET_PD_PROGRESS, {g(GSTAR, 4, 0x01)}},
                          {GET_CONFIG_DATA, {m(VI), m(ZCP)}},
                          {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(112)},
          {{GET_CTRL_INFO, {m(ZP)}},
           {GET_PD_LIST, {m(ZP)}},
           {GET_PD_INFO, {m(SP)}},
           {GET_PD_PROGRESS, {m(SP)}},
           {GET_CONFIG_DATA, {m(AZCP)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}},
           {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}},
           {GET_ENCL_LIST, {m(ENCL112)}},
           {PD_KEY_4E21C, {m(SP)}},
           {PD_KEY_5141C, {m(SP)}},
           {PD_KEY_BEBC234F, {m(I)}}},
          "  UpdtRepo:update:Pd removed \n", DEBUG),
        h({c(114)},
          {{GET_PD_INFO, {m(ISTAR)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}},
           {READ_CONFIG_AFTER_IMPORT, {m(STATESWITCH)}}},
          "  UpdtRepo:update:Pd state changed \n", DEBUG),
        h({r(132, 133)}, {{GET_LD_INFO, {m(A)}}, {GET_CONFIG_DATA, {m(ZCP)}}, {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({r(135, 136)}, {{GET_PD_INFO, {m(S)}}, {GET_CONFIG_DATA, {m(ZCP)}}, {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(138)},
          {{GET_CTRL_INFO, {m(ZP)}},
           {GET_LD_LIST, {m(ZP)}},
           {GET_LD_QUERY_LIST, {m(AP2)}},
           {GET_CONFIG_DATA, {m(ZCP)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}},
           {READ_CONFIG_AFTER_IMPORT, {m(ACPZ), noPdA(GET_PD_INFO)}}},
          "  UpdtRepo:update:Ld created \n", DEBUG),
        h({c(139)},
          {{GET_CTRL_INFO, {m(ZP), noPdA(GET_PD_PROGRESS)}},
           {GET_LD_LIST, {m(ZP)}},
           {GET_LD_QUERY_LIST, {m(AP2)}},
           {GET_LD_INFO, {m(A)}},
           {GET_CONFIG_DATA, {m(ZCP)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}},
           {READ_CONFIG_AFTER_IMPORT, {m(ACPZ), noPdA(GET_PD_INFO)}}},
          "  UpdtRepo:update:Ld deleted \n", DEBUG),
        h({r(151, 156), c(161), r(194, 195)},
          {{GET_LD_LIST, {m(ZP)}}, {GET_BBU_STATUS, {m(ZP)}}, {GET_BBU_CAPACITY, {m(ZP)}}, {GET_BBU_PROPS, {m(ZP)}}}),
        h({c(164), r(166, 167), c(632)}, {{GET_CTRL_INFO, {m(ZP)}},
                                          {GET_SAS_PHY_LIST, {m(ZP)}},
                                          {GET_SAS_CONNECTORS, {m(ZP)}},
                                          {GET_ENCL_LIST, {m(APZ)}}}),
        h({c(219)},
          {{GET_CTRL_INFO, {m(ZP)}},
           {GET_PD_INFO, {m(A)}},
           {GET_CONFIG_DATA, {m(ZCP)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}}},
          FOREIGN_IMPORTED, INFO),
        h({c(220)},
          {{GET_PD_INFO, {m(A), line("  UpdtRepo:update:Frgn cfg: pdInfo updated \n", DEBUG)}},
           {GET_CONFIG_DATA, {m(ZCP)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}},
           {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}},
          "  UpdtRepo:update:Frgn cfg Cleared \n", DEBUG),
        h({r(223, 224)}, {{GET_CTRL_INFO, {m(ZP)}},
                          {GET_PD_LIST, {m(ZP), noPdA(GET_PD_INFO)}},
                          {GET_SAS_PHY_LIST, {m(ZP)}},
                          {GET_SAS_CONNECTORS, {m(ZP)}},
                          {GET_ENCL_LIST, {m(APZ)}}}),
        h({r(231, 232)}, {{GET_CONFIG_DATA, {m(ZCP)}}, {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(247)}, {{GET_CONFIG_DATA, {m(ZCP)}},
                     {GET_SAS_PHY_LIST, {m(DRIVETEST), m(Z)}},
                     {GET_SAS_CONNECTORS, {m(DRIVETEST)}},
                     {PD_KEY_5141C, {m(ISTAR)}},
                     {PD_KEY_BEBC234F, {m(ISTAR)}},
                     {NVME_IDENTIFY_KEY, {m(ISTAR)}}}),
        h({c(248)},
          {{GET_SAS_PHY_LIST, {m(Z)}}, {PD_KEY_5141C, {m(I)}}, {PD_KEY_BEBC234F, {m(I)}}, {NVME_IDENTIFY_KEY, {m(I)}}}),
        h({r(250, 252), c(399)},
          {{GET_LD_INFO, {m(IP)}}, {GET_CONFIG_DATA, {m(ZCP)}}, {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(264)},
          {{GET_CTRL_INFO, {m(ZP), noPdA(GET_PD_INFO)}},
           {GET_CONFIG_DATA, {m(ZCP)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}}},
          FOREIGN_IMPORTED, INFO),
        h({c(268)}, {{GET_SAS_PHY_LIST, {m(DRIVETESTBYTE)}}, {GET_SAS_CONNECTORS, {m(DRIVETESTBYTE)}}}),
        returning(RESULT_ZERO, h({c(276), c(281)}, {{GET_PD_INFO, {m(JP), m(I)}},
                                                    {GET_PD_PROGRESS, {g(G, 4, 0x08, -0x08)}},
                                                    {GET_CONFIG_DATA, {m(VJ)}}})),
        h({c(277), c(282)},
          {{GET_PD_INFO, {m(JP), m(I)}}, {GET_PD_PROGRESS, {g(G, 4, -0x08, -0x08)}}, {GET_CONFIG_DATA, {m(VJ)}}}),
        h({c(278)}, {{GET_PD_PROGRESS, {g(G, 4, -0x08, -0x08)}},
                     {GET_CONFIG_DATA, {m(VJ), m(ZCP)}},
                     {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        progress({c(279)}, "UpdtRepo:update:pdCpbckProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{GET_PD_INFO, {g(G279, 4, 0x08, -0x08)}}, {GET_PD_PROGRESS, {g(G, 4, 0x08, -0x08)}}}),
        h({c(280)}, {{GET_PD_INFO, {m(JP), m(I)}}, {GET_PD_PROGRESS, {g(G, 4, 0x08, -0x08)}}}),
        h({r(288, 289), c(639), c(644), c(654)}, {{GET_PD_INFO, {m(IP)}}}),
        h({c(290)},
          {{GET_CTRL_INFO, {m(ZP)}}, {GET_PD_LIST, {m(ZP)}}, {GET_PD_INFO, {m(S290)}}, {GET_ENCL_LIST, {m(APZ)}}}),
        h({c(291)},
          {{GET_CTRL_INFO, {m(ZP)}}, {GET_PD_LIST, {m(ZP)}}, {GET_PD_INFO, {m(A)}}, {GET_ENCL_LIST, {m(APZ)}}}),
        h({r(293, 295)}, {{GET_PD_INFO, {m(JP), m(I)}}, {GET_PD_PROGRESS, {m(ISTAR)}}, {GET_CONFIG_DATA, {m(VJ)}}}),
        h({r(299, 302)}, {{GET_PD_INFO, {m(ISTAR)}}, {NVME_IDENTIFY_KEY, {m(ISTAR)}}}),
        h({c(303)},
          {{GET_CTRL_INFO, {m(ZP)}}, {GET_CTRL_PROPS, {m(APZ)}}, {GET_PD_INFO, {m(A)}}, {GET_LD_INFO, {m(A)}}}),
        returning(RESULT_ZERO, h({c(304)}, {{GET_PATROL_READ_STATUS, {m(ZP)}},
                                            {GET_PATROL_READ_PROPS, {m(ZP)}},
                                            {PR_PROPS_EXT_KEY, {m(ZP)}}})),
        returning(RESULT_ZERO, h({c(305)}, {{GET_CC_SCHEDULE_STATUS, {m(ZP)}},
                                            {GET_CC_SCHEDULE_PROPS, {m(ZP)}},
                                            {CC_SCHEDULE_EXT_KEY, {m(ZP)}}})),
        returning(RESULT_ZERO, h({c(306)}, {{GET_BBU_PROPS, {m(ZP)}}})),
        h({c(308), c(314)}, {{GET_CTRL_INFO, {m(ZP)}}, {GET_PD_INFO, {m(A)}}, {GET_LD_INFO, {m(A)}}}),
        h({r(316, 317)}, {{GET_LD_INFO, {m(I)}}, {GET_CONFIG_DATA, {m(ZCP)}}, {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({r(318, 319)}, {{GET_PD_INFO, {m(S)}}}),
        h({c(320)}, {{GET_PD_INFO, {m(S)}},
                     {GET_CONFIG_DATA, {m(ZCP)}},
                     {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}},
                     {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(325)}, {{GET_CTRL_INFO, {m(ZP)}}, {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}}}),
        returning(RESULT_ZERO,
                  h({c(331)}, {{GET_PD_INFO, {m(ISTAR)}}}, "  UpdtRepo:update:Pd Power state changed \n", DEBUG)),
        h({c(370)}, {{GET_LD_INFO, {m(API)}}, {GET_LD_PROPS, {m(API)}}}),
        h({r(372, 373), c(436)},
          {{GET_LD_INFO, {m(N)}}, {GET_LD_PROPS, {m(N)}}, {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}}}),
        returning(RESULT_ZERO, h({c(379), c(441)}, {{GET_CTRL_INFO, {m(ZP)}}})),
        returning(RESULT_ZERO, h({r(383, 385)}, {{GET_CTRL_INFO, {m(ZP)}}, {GET_CTRL_MFC_MFG, {m(APZ)}}})),
        h({c(407)},
          {{GET_CC_SCHEDULE_STATUS, {m(ZP)}}, {GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(GHASH, 4, -0x01, 0x01)}}}),
        h({c(408)},
          {{GET_CC_SCHEDULE_STATUS, {m(ZP)}}, {GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(GHASH, 4, 0x01, -0x01)}}}),
        h({c(409)}, {{GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(GHASH, 8, -0x02, 0x02)}}}),
        h({c(410)}, {{GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(GHASH, 8, 0x02, -0x02)}}}),
        h({c(411)}, {{GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(GHASH, 16, -0x08, 0x08)}}}),
        h({c(412)}, {{GET_PD_INFO, {m(JP), m(I)}}, {GET_PD_PROGRESS, {g(GHASH, 4, 0x01, 0x01)}}}),
        h({c(413)}, {{GET_PD_INFO, {m(JP), m(I)}}, {GET_PD_PROGRESS, {g(GHASH, 4, 0x08, 0x08)}}}),
        h({r(414, 416)}, {{GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {m(IP)}}}),
        h({c(419)}, {{GET_PATROL_READ_STATUS, {m(ZP)}}}),
        h({r(420, 421), c(424)}, {{GET_PD_INFO, {m(IP)}}, {GET_PD_PROGRESS, {g(G, 12, -0x10)}}}),
        h({c(422)}, {{GET_PD_INFO, {g(G, 12, 0x10)}}, {GET_PD_PROGRESS, {g(GHASH, 12, 0x10)}}}),
        h({c(423)}, {{GET_PD_INFO, {m(S)}}, {GET_PD_PROGRESS, {g(GSTAR, 12, 0x10)}}}),
        h({r(425, 426), c(429)}, {{GET_PD_INFO, {m(A)}}, {GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(G, 4, -0x10)}}}),
        h({c(427)}, {{GET_LD_INFO, {g(G, 4, 0x10)}}, {GET_LD_PROGRESS, {g(GHASH, 4, 0x10)}}}),
        h({c(428), c(430)}, {{GET_PD_INFO, {m(A)}}, {GET_LD_INFO, {m(IP)}}, {GET_LD_PROGRESS, {g(GSTAR, 4, 0x10)}}}),
        h({c(435)}, {{GET_LD_INFO, {m(N)}}, {GET_LD_PROPS, {m(N)}}}),
        h({c(440), c(645), c(648)}, {{GET_SAS_PHY_LIST, {m(ZP)}}, {GET_SAS_CONNECTORS, {m(ZP)}}}),
        h({r(443, 444)}, {{GET_LD_INFO, {m(N)}},
                          {GET_LD_PROPS, {m(N)}},
                          {GET_SSCD_LDS, {m(ZP)}},
                          {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}}}),
        h({c(445), c(542)},
          {{GET_PATROL_READ_STATUS, {m(ZP)}}, {GET_PD_INFO, {m(IP)}}, {GET_PD_PROGRESS, {g(G, 8, -0x02)}}}),
        returning(RESULT_ZERO, h({c(449)}, {{GET_BBU_MODES, {m(ZP)}}})),
        h({c(451)}, {}, RESET_BY_HOST, INFO),
        h({c(452)},
          {{GET_CTRL_INFO, {m(ZP)}},
           {GET_IMAGE_COMPONENTS, {m(A)}},
           {GET_PD_LIST, {m(A)}},
           {GET_PD_INFO, {m(A)}},
           {GET_LD_LIST, {m(A)}},
           {GET_LD_INFO, {m(A)}},
           {GET_CONFIG_DATA, {m(A)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(A)}},
           {READ_CONFIG_AFTER_IMPORT, {m(A)}}},
          RESET_BY_HOST, INFO),
        h({r(460, 461)},
          {{GET_CTRL_INFO, {m(ZP)}}, {GET_CTRL_PROPS, {m(ZP)}}, {GET_PD_LIST, {m(ZP)}}, {GET_LD_LIST, {m(ZP)}}}),
        h({c(462)}, {{GET_CTRL_INFO, {m(ZP)}}, {GET_PD_LIST, {m(ZP)}}, {GET_PD_INFO, {m(I)}}}),
        h({c(463)}, {{GET_CTRL_INFO, {m(ZP)}}, {GET_PD_LIST, {m(ZP)}}, {GET_PD_INFO, {m(N)}}}),
        h({c(464)}, {{GET_CTRL_INFO, {m(ZP)}},
                     {GET_LD_LIST, {m(ZP)}},
                     {GET_LD_INFO, {m(I)}},
                     {GET_CONFIG_DATA, {m(ZCP)}},
                     {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(465)},
          {{GET_CTRL_INFO, {m(ZP)}}, {GET_LD_LIST, {m(ZP)}}, {GET_LD_INFO, {m(N)}}, {GET_CONFIG_DATA, {m(ZCP)}}}),
        h({r(479, 480), c(580)}, {{GET_PD_INFO, {m(TEMPERATURE)}}}),
        h({c(492)}, {{GET_CTRL_BIOS_DATA, {m(ZP)}},
                     {GET_LD_INFO, {m(IP)}},
                     {GET_CONFIG_DATA, {m(ZCP)}},
                     {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(493)}, {{GET_CTRL_BIOS_DATA, {m(ZP)}}, {GET_PD_INFO, {m(IP)}}}),
        h({c(499)}, {{GET_CTRL_BIOS_DATA, {m(ZP)}},
                     {GET_LD_INFO, {m(API)}},
                     {GET_CONFIG_DATA, {m(ZCP)}},
                     {READ_CONFIG_AFTER_IMPORT, {m(ACPZ)}}}),
        h({c(518), c(546)}, {{GET_CTRL_PERSONALITY_INFO, {m(ZP)}}, {GET_CONFIG_ALLOWED_OPTIONS, {m(ZP)}}}),
        h({c(519), r(552, 553), r(555, 556)}, {{GET_CTRL_PERSONALITY_INFO, {m(ZP)}},
                                               {GET_LD_QUERY_LIST, {m(AP2)}},
                                               {GET_CONFIG_DATA, {m(ZCP)}},
                                               {CTRL_BEHAVIOR_MODE, {m(APZ)}}}),
        h({r(540, 541)}, {{GET_PD_INFO, {m(A)}}, {GET_PD_PROGRESS, {m(ZP)}}}),
        h({c(545)}, {{GET_BBU_STATUS, {m(ZP)}},
                     {GET_BBU_CAPACITY, {m(ZP)}},
                     {GET_BBU_DESIGN_INFO, {m(ZP)}},
                     {GET_BBU_PROPS, {m(ZP)}}}),
        returning(RESULT_COUNTER,
                  h({c(579), r(649, 650)}, {{GET_PD_INFO, {m(API)}}, {READ_CONFIG_AFTER_IMPORT, {m(ACP255)}}})),
        h({c(594), c(597)}, {{GET_PD_INFO, {m(IP)}}, {GET_PD_PROGRESS, {g(G, 12, -0x40)}}}),
        h({c(595)}, {{GET_PD_INFO, {g(G, 12, 0x40)}}, {GET_PD_PROGRESS, {g(GHASH, 12, 0x40)}}}),
        h({c(596)}, {{GET_PD_INFO, {m(S)}}, {GET_PD_PROGRESS, {g(GSTAR, 12, 0x40)}}}),
        h({c(608)}, {{GET_SNAPDUMP_PROPS, {m(ZP)}}}),
        h({c(633)}, {{GET_BBU_STATUS, {m(ZP)}}, {GET_BBU_CAPACITY, {m(ZP)}}, {GET_BBU_PROPS, {m(ZP)}}}),
        h({c(634), c(636)}, {{GET_PD_INFO, {m(A)}}}),
        h({c(638)},
          {{GET_CTRL_INFO, {m(A)}},
           {GET_IMAGE_COMPONENTS, {m(A)}},
           {GET_PD_LIST, {m(A)}},
           {GET_PD_INFO, {m(A)}},
           {GET_LD_LIST, {m(A)}},
           {GET_LD_INFO, {m(A)}},
           {GET_CONFIG_DATA, {m(A)}},
           {GET_CONFIG_ALLOWED_OPTIONS, {m(A)}},
           {READ_CONFIG_AFTER_IMPORT, {m(A)}}},
          "   UpdtRepo:update:Ctrl reset detected, done\n", INFO),
        h({r(652, 653)},
          {{GET_CTRL_INFO, {m(ZP)}},
           {GET_PD_LIST, {m(APZ)}},
           {GET_PD_INFO, {m(APZ)}},
           {GET_PD_POWER_STATE, {m(APZ)}},
           {GET_ENCL_LIST,
            {logAfter(APZ, "  UpdtRepo:update:DFC marked ENCL_GET_LIST cache dirty for all mbox values \n", INFO)}}},
          "  UpdtRepo:update:DFC Device Power state changed, eventCode=0x%x \n", INFO),
        h({r(655, 656)}, {{GET_PD_INFO, {m(IP)}}},
          "UpdateRepo:QX_EVT_PD_CACHE:Event code[%d] = 0x%x SeqNumber[%d] = 0x%x pdDeviceId=%d \n", INFO),
    };
    // The reference stays valid for the life of the process, which is what lets handlerFor keep
    // pointers to the rows.
    return table;
}

const Handler* handlerFor(uint32_t code)
{
    // A direct index from code to row, built once by the lambda, so that an event costs one lookup
    // instead of a scan of the ranges. Codes without a row keep nullptr. The index does not own
    // the rows; they belong to the table in handlers().
    static const std::vector<const Handler*>& byCode = *[] {
        auto* index = new std::vector<const Handler*>(MAX_EVENT_CODE + 1, nullptr);
        // Expands each range into single entries. The counter is 32 bits wide, so the inclusive
        // end of a 16-bit range cannot make it wrap. The write into the index is unchecked, so a
        // range has to end at or below MAX_EVENT_CODE.
        for (const Handler& handler : handlers())
            for (const auto& range : handler.codes)
                for (uint32_t code = range.first; code <= range.second; ++code) (*index)[code] = &handler;
        // Stays allocated like the table itself, since threads may still look up codes during
        // exit.
        return index;
    }();
    // The bound is tested here too because the forget functions below call this with the event's
    // raw code, without testing it first. For them a code of 700 and a code without a row look the
    // same: both give nullptr.
    return code <= MAX_EVENT_CODE ? byCode[code] : nullptr;
}

// Places 0-4 of the event table rows that list opcodes; written to the trace line only.
struct TraceRow {
    // Matched exactly; there are no ranges here, so codes that share a handler row each need their
    // own trace row.
    uint16_t code;
    // Unused places are 0 and are printed as 0. The five places are a sample for the log, not the
    // full list of what the handler marks.
    uint32_t places[5];
};
// Independent of the handlers: adding a row here changes no cache behaviour. Codes 57, 249 and 617
// have a trace row but no handler, and code 23 has a handler but no trace row, so its line shows
// five zeros.
const TraceRow TRACE_ROWS[] = {
    {0, {GET_CTRL_INFO, GET_PD_LIST, GET_PD_INFO, GET_LD_LIST, GET_LD_INFO}},
    {4, {GET_CONFIG_DATA, GET_LD_LIST, GET_LD_INFO, GET_PD_INFO, GET_CONFIG_ALLOWED_OPTIONS}},
    {7, {GET_CTRL_INFO, GET_CTRL_PROPS, GET_ALARM_STATE, 0, 0}},
    {8, {GET_CTRL_INFO, GET_CTRL_PROPS, GET_ALARM_STATE, 0, 0}},
    {35, {GET_PATROL_READ_STATUS, GET_PD_PROGRESS, GET_PD_INFO, 0, 0}},
    {36, {GET_PATROL_READ_STATUS, GET_PD_PROGRESS, GET_PD_INFO, 0, 0}},
    {37, {GET_CTRL_INFO, GET_PD_PROGRESS, GET_PD_INFO, 0, 0}},
    {38, {GET_PATROL_READ_STATUS, GET_PD_PROGRESS, GET_PD_INFO, 0, 0}},
    {39, {GET_PATROL_READ_STATUS, GET_PD_PROGRESS, GET_PD_INFO, 0, 0}},
    {44, {GET_CTRL_INFO, GET_CC_SCHEDULE_PROPS, GET_PATROL_READ_PROPS, GET_BBU_PROPS, 0}},
    {46, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {47, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {48, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {49, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {50, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {51, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {52, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {53, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {54, {GET_LD_PROPS, GET_LD_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, 0}},
    {56, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT}},
    {57, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {58, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {59, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {60, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {61, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {62, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {63, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {64, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {65, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {66, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {67, {GET_LD_PROGRESS, GET_LD_INFO, GET_PD_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT}},
    {68, {GET_LD_PROGRESS, GET_LD_INFO, GET_PD_INFO, 0, 0}},
    {69, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {70, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {71, {GET_LD_PROGRESS, GET_LD_INFO, GET_PD_INFO, 0, 0}},
    {72, {GET_LD_PROGRESS, GET_LD_INFO, GET_PD_INFO, 0, 0}},
    {73, {GET_LD_PROPS, GET_LD_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, 0}},
    {74, {GET_CONFIG_ALLOWED_OPTIONS, GET_CONFIG_DATA, GET_LD_INFO, READ_CONFIG_AFTER_IMPORT, GET_PD_INFO}},
    {75, {GET_CONFIG_ALLOWED_OPTIONS, GET_CONFIG_DATA, GET_LD_INFO, READ_CONFIG_AFTER_IMPORT, GET_PD_INFO}},
    {76, {GET_CONFIG_ALLOWED_OPTIONS, GET_CONFIG_DATA, GET_LD_INFO, READ_CONFIG_AFTER_IMPORT, GET_PD_INFO}},
    {77, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {78, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {79, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {80, {GET_CONFIG_ALLOWED_OPTIONS, GET_CONFIG_DATA, GET_LD_INFO, GET_LD_PROGRESS, READ_CONFIG_AFTER_IMPORT}},
    {81, {GET_LD_INFO, GET_CTRL_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, GET_PD_INFO}},
    {82, {GET_PD_INFO, GET_PD_PROGRESS, GET_PD_LIST, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT}},
    {83, {GET_PD_INFO, GET_PD_PROGRESS, GET_PD_LIST, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT}},
    {84, {GET_PD_INFO, GET_PD_PROGRESS, 0, 0, 0}},
    {85, {GET_PD_INFO, GET_PD_PROGRESS, GET_PD_LIST, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT}},
    {86, {GET_PD_INFO, GET_PD_PROGRESS, GET_PD_LIST, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT}},
    {91, {GET_PD_LIST, GET_PD_INFO, GET_CTRL_INFO, READ_CONFIG_AFTER_IMPORT, GET_CONFIG_ALLOWED_OPTIONS}},
    {94, {GET_PD_PROGRESS, 0, 0, 0, 0}},
    {96, {GET_PD_INFO, 0, 0, 0, 0}},
    {98, {GET_PD_PROGRESS, GET_PD_INFO, GET_LD_INFO, 0, 0}},
    {99, {GET_PD_PROGRESS, GET_PD_INFO, GET_LD_INFO, 0, 0}},
    {100, {GET_PD_PROGRESS, GET_PD_INFO, GET_LD_INFO, 0, 0}},
    {103, {GET_PD_PROGRESS, 0, 0, 0, 0}},
    {104, {GET_PD_PROGRESS, 0, 0, 0, 0}},
    {105, {GET_CONFIG_DATA, GET_PD_PROGRESS, READ_CONFIG_AFTER_IMPORT, GET_LD_INFO, 0}},
    {106, {GET_CONFIG_DATA, GET_PD_PROGRESS, READ_CONFIG_AFTER_IMPORT, GET_LD_INFO, 0}},
    {112, {GET_PD_INFO, GET_PD_LIST, GET_CTRL_INFO, GET_CONFIG_ALLOWED_OPTIONS, GET_CONFIG_DATA}},
    {113, {GET_PD_INFO, 0, 0, 0, 0}},
    {114, {GET_PD_INFO, READ_CONFIG_AFTER_IMPORT, GET_CONFIG_ALLOWED_OPTIONS, 0, 0}},
    {132, {GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, GET_LD_INFO, 0, 0}},
    {133, {GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, GET_LD_INFO, 0, 0}},
    {135, {GET_CONFIG_DATA, GET_PD_INFO, READ_CONFIG_AFTER_IMPORT, 0, 0}},
    {136, {GET_CONFIG_DATA, GET_PD_INFO, READ_CONFIG_AFTER_IMPORT, 0, 0}},
    {138, {GET_CONFIG_DATA, GET_CTRL_INFO, GET_CONFIG_ALLOWED_OPTIONS, GET_LD_QUERY_LIST, GET_LD_LIST}},
    {139, {GET_LD_INFO, GET_LD_LIST, GET_CONFIG_DATA, GET_CTRL_INFO, GET_CONFIG_ALLOWED_OPTIONS}},
    {151, {GET_BBU_PROPS, GET_BBU_STATUS, GET_LD_LIST, 0, 0}},
    {152, {GET_BBU_PROPS, GET_BBU_STATUS, GET_LD_LIST, 0, 0}},
    {153, {GET_BBU_PROPS, GET_BBU_STATUS, GET_LD_LIST, 0, 0}},
    {154, {GET_BBU_PROPS, GET_BBU_STATUS, GET_LD_LIST, 0, 0}},
    {155, {GET_BBU_PROPS, GET_BBU_STATUS, GET_LD_LIST, 0, 0}},
    {156, {GET_BBU_PROPS, GET_BBU_STATUS, GET_LD_LIST, 0, 0}},
    {161, {GET_BBU_PROPS, GET_BBU_STATUS, GET_LD_LIST, 0, 0}},
    {164, {GET_ENCL_LIST, GET_CTRL_INFO, GET_SAS_CONNECTORS, GET_SAS_PHY_LIST, 0}},
    {166, {GET_ENCL_LIST, GET_CTRL_INFO, GET_SAS_CONNECTORS, GET_SAS_PHY_LIST, 0}},
    {167, {GET_ENCL_LIST, GET_CTRL_INFO, GET_SAS_CONNECTORS, GET_SAS_PHY_LIST, 0}},
    {194, {GET_BBU_PROPS, GET_BBU_STATUS, GET_LD_LIST, 0, 0}},
    {195, {GET_BBU_PROPS, GET_BBU_STATUS, GET_LD_LIST, 0, 0}},
    {219, {GET_CONFIG_DATA, 0, GET_PD_INFO, GET_CONFIG_ALLOWED_OPTIONS, GET_CTRL_INFO}},
    {220, {0, GET_PD_INFO, GET_CONFIG_ALLOWED_OPTIONS, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT}},
    {223, {GET_PD_LIST, GET_PD_INFO, GET_CTRL_INFO, GET_ENCL_LIST, GET_SAS_CONNECTORS}},
    {224, {GET_PD_LIST, GET_PD_INFO, GET_CTRL_INFO, GET_ENCL_LIST, GET_SAS_CONNECTORS}},
    {231, {GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, 0, 0, 0}},
    {232, {GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, 0, 0, 0}},
    {247, {PD_KEY_5141C, PD_KEY_BEBC234F, GET_CONFIG_DATA, GET_SAS_CONNECTORS, GET_SAS_PHY_LIST}},
    {248, {PD_KEY_5141C, PD_KEY_BEBC234F, NVME_IDENTIFY_KEY, GET_SAS_PHY_LIST, 0}},
    {249, {GET_LD_INFO, GET_PD_INFO, GET_PD_LIST, 0, 0}},
    {250, {GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, GET_LD_INFO, 0, 0}},
    {251, {GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, GET_LD_INFO, 0, 0}},
    {252, {GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, GET_LD_INFO, 0, 0}},
    {264, {GET_CONFIG_DATA, GET_PD_INFO, GET_CONFIG_ALLOWED_OPTIONS, GET_CTRL_INFO, 0}},
    {268, {GET_SAS_PHY_LIST, GET_SAS_CONNECTORS, 0, 0, 0}},
    {276, {GET_PD_PROGRESS, GET_PD_INFO, GET_LD_INFO, 0, 0}},
    {277, {GET_PD_PROGRESS, GET_PD_INFO, GET_LD_INFO, 0, 0}},
    {278, {GET_CONFIG_DATA, GET_PD_PROGRESS, READ_CONFIG_AFTER_IMPORT, GET_LD_INFO, 0}},
    {279, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {280, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {281, {GET_PD_PROGRESS, GET_PD_INFO, GET_LD_INFO, 0, 0}},
    {282, {GET_PD_PROGRESS, GET_PD_INFO, GET_LD_INFO, 0, 0}},
    {288, {GET_PD_INFO, 0, 0, 0, 0}},
    {289, {GET_PD_INFO, 0, 0, 0, 0}},
    {290, {GET_PD_LIST, GET_PD_INFO, GET_CTRL_INFO, GET_ENCL_LIST, 0}},
    {291, {GET_PD_LIST, GET_PD_INFO, GET_CTRL_INFO, GET_ENCL_LIST, 0}},
    {293, {GET_PD_PROGRESS, GET_PD_INFO, GET_LD_INFO, 0, 0}},
    {294, {GET_PD_PROGRESS, GET_PD_INFO, GET_LD_INFO, 0, 0}},
    {295, {GET_PD_PROGRESS, GET_PD_INFO, GET_LD_INFO, 0, 0}},
    {299, {GET_PD_INFO, NVME_IDENTIFY_KEY, 0, 0, 0}},
    {300, {GET_PD_INFO, NVME_IDENTIFY_KEY, 0, 0, 0}},
    {301, {GET_PD_INFO, NVME_IDENTIFY_KEY, 0, 0, 0}},
    {302, {GET_PD_INFO, NVME_IDENTIFY_KEY, 0, 0, 0}},
    {303, {GET_CTRL_PROPS, GET_CTRL_INFO, GET_PD_INFO, GET_LD_INFO, 0}},
    {304, {GET_PATROL_READ_PROPS, GET_PATROL_READ_STATUS, 0, 0, 0}},
    {305, {GET_CC_SCHEDULE_PROPS, GET_CC_SCHEDULE_STATUS, 0, 0, 0}},
    {306, {GET_BBU_PROPS, 0, 0, 0, 0}},
    {308, {GET_CTRL_INFO, CREATE_CTRL_LOCK_KEY, CTRL_LOCK_KEY_0500, GET_PD_INFO, GET_LD_INFO}},
    {310, {GET_CTRL_INFO, CREATE_CTRL_LOCK_KEY, CTRL_LOCK_KEY_0500, 0, 0}},
    {311, {GET_CTRL_INFO, CREATE_CTRL_LOCK_KEY, CTRL_LOCK_KEY_0500, 0, 0}},
    {314, {GET_CTRL_INFO, CREATE_CTRL_LOCK_KEY, CTRL_LOCK_KEY_0500, GET_PD_INFO, GET_LD_INFO}},
    {316, {GET_CONFIG_DATA, GET_LD_INFO, READ_CONFIG_AFTER_IMPORT, 0, 0}},
    {317, {GET_CONFIG_DATA, GET_LD_INFO, READ_CONFIG_AFTER_IMPORT, 0, 0}},
    {318, {GET_PD_INFO, 0, 0, 0, 0}},
    {319, {GET_PD_INFO, 0, 0, 0, 0}},
    {320, {GET_PD_INFO, GET_CONFIG_ALLOWED_OPTIONS, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, 0}},
    {325, {GET_CTRL_INFO, GET_CONFIG_ALLOWED_OPTIONS, 0, 0, 0}},
    {331, {GET_PD_INFO, 0, 0, 0, 0}},
    {370, {GET_LD_INFO, GET_LD_PROPS, 0, 0, 0}},
    {372, {GET_LD_INFO, GET_LD_PROPS, GET_CONFIG_ALLOWED_OPTIONS, 0, 0}},
    {373, {GET_LD_INFO, GET_LD_PROPS, GET_CONFIG_ALLOWED_OPTIONS, 0, 0}},
    {379, {GET_CTRL_INFO, 0, 0, 0, 0}},
    {383, {GET_CTRL_INFO, GET_CTRL_MFC_MFG, 0, 0, 0}},
    {384, {GET_CTRL_INFO, GET_CTRL_MFC_MFG, 0, 0, 0}},
    {385, {GET_CTRL_INFO, GET_CTRL_MFC_MFG, 0, 0, 0}},
    {399, {GET_LD_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, 0, 0}},
    {407, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {408, {GET_LD_PROGRESS, GET_LD_INFO, GET_CC_SCHEDULE_STATUS, 0, 0}},
    {409, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {410, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {411, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {412, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {413, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {414, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {415, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {416, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {417, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {418, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {419, {GET_PATROL_READ_STATUS, 0, 0, 0, 0}},
    {420, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {421, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {422, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {423, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {424, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {425, {GET_LD_PROGRESS, GET_LD_INFO, GET_PD_INFO, 0, 0}},
    {426, {GET_LD_PROGRESS, GET_LD_INFO, GET_PD_INFO, 0, 0}},
    {427, {GET_LD_PROGRESS, GET_LD_INFO, 0, 0, 0}},
    {428, {GET_LD_PROGRESS, GET_LD_INFO, GET_PD_INFO, 0, 0}},
    {429, {GET_LD_PROGRESS, GET_LD_INFO, GET_PD_INFO, 0, 0}},
    {430, {GET_LD_PROGRESS, GET_LD_INFO, GET_PD_INFO, 0, 0}},
    {434, {GET_LD_PROPS, GET_LD_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, 0}},
    {435, {GET_LD_INFO, GET_LD_PROPS, 0, 0, 0}},
    {436, {GET_LD_INFO, GET_LD_PROPS, GET_CONFIG_ALLOWED_OPTIONS, 0, 0}},
    {440, {GET_SAS_PHY_LIST, GET_SAS_CONNECTORS, 0, 0, 0}},
    {441, {GET_CTRL_INFO, 0, 0, 0, 0}},
    {442, {GET_LD_PROPS, GET_LD_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, 0}},
    {443, {GET_LD_INFO, GET_LD_PROPS, GET_CONFIG_ALLOWED_OPTIONS, GET_SSCD_LDS, 0}},
    {444, {GET_LD_INFO, GET_LD_PROPS, GET_CONFIG_ALLOWED_OPTIONS, GET_SSCD_LDS, 0}},
    {445, {GET_PD_PROGRESS, GET_PD_INFO, GET_PATROL_READ_STATUS, 0, 0}},
    {449, {GET_BBU_MODES, 0, 0, 0, 0}},
    {452, {GET_CTRL_INFO, GET_PD_LIST, GET_PD_INFO, GET_LD_LIST, GET_LD_INFO}},
    {460, {GET_CTRL_INFO, GET_CTRL_PROPS, GET_PD_LIST, GET_LD_LIST, 0}},
    {461, {GET_CTRL_INFO, GET_CTRL_PROPS, GET_PD_LIST, GET_LD_LIST, 0}},
    {462, {GET_CTRL_INFO, GET_PD_LIST, GET_PD_INFO, 0, 0}},
    {463, {GET_CTRL_INFO, GET_PD_LIST, GET_PD_INFO, 0, 0}},
    {464, {GET_CTRL_INFO, GET_LD_LIST, GET_LD_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT}},
    {465, {GET_CTRL_INFO, GET_LD_LIST, GET_LD_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT}},
    {470, {GET_CTRL_INFO, 0, 0, 0, 0}},
    {471, {GET_CTRL_INFO, 0, 0, 0, 0}},
    {472, {GET_CTRL_INFO, 0, 0, 0, 0}},
    {473, {GET_CTRL_INFO, 0, 0, 0, 0}},
    {474, {GET_CTRL_INFO, 0, 0, 0, 0}},
    {479, {GET_PD_INFO, 0, 0, 0, 0}},
    {480, {GET_PD_INFO, 0, 0, 0, 0}},
    {492, {GET_LD_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, GET_CTRL_BIOS_DATA, 0}},
    {493, {GET_PD_INFO, GET_CTRL_BIOS_DATA, 0, 0, 0}},
    {499, {GET_LD_INFO, GET_CONFIG_DATA, READ_CONFIG_AFTER_IMPORT, GET_CTRL_BIOS_DATA, 0}},
    {518, {GET_CTRL_PERSONALITY_INFO, GET_CONFIG_ALLOWED_OPTIONS, 0, 0, 0}},
    {519, {GET_CTRL_PROFILE_LIST, CTRL_BEHAVIOR_MODE, GET_CONFIG_DATA, GET_LD_QUERY_LIST, GET_CTRL_PERSONALITY_INFO}},
    {540, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {541, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {542, {GET_PD_PROGRESS, GET_PD_INFO, GET_PATROL_READ_STATUS, 0, 0}},
    {545, {GET_BBU_PROPS, GET_BBU_STATUS, GET_BBU_DESIGN_INFO, 0, 0}},
    {546, {GET_CTRL_PERSONALITY_INFO, GET_CONFIG_ALLOWED_OPTIONS, 0, 0, 0}},
    {552, {GET_CTRL_PROFILE_LIST, CTRL_BEHAVIOR_MODE, GET_CONFIG_DATA, GET_LD_QUERY_LIST, GET_CTRL_PERSONALITY_INFO}},
    {553, {GET_CTRL_PROFILE_LIST, CTRL_BEHAVIOR_MODE, GET_CONFIG_DATA, GET_LD_QUERY_LIST, GET_CTRL_PERSONALITY_INFO}},
    {555, {GET_CTRL_PROFILE_LIST, CTRL_BEHAVIOR_MODE, GET_CONFIG_DATA, GET_LD_QUERY_LIST, GET_CTRL_PERSONALITY_INFO}},
    {556, {GET_CTRL_PROFILE_LIST, CTRL_BEHAVIOR_MODE, GET_CONFIG_DATA, GET_LD_QUERY_LIST, GET_CTRL_PERSONALITY_INFO}},
    {579, {GET_PD_INFO, READ_CONFIG_AFTER_IMPORT, 0, 0, 0}},
    {580, {GET_PD_INFO, 0, 0, 0, 0}},
    {594, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {595, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {596, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {597, {GET_PD_PROGRESS, GET_PD_INFO, 0, 0, 0}},
    {608, {GET_SNAPDUMP_PROPS, 0, 0, 0, 0}},
    {617, {GET_FAILED_NVME_LIST, 0, 0, 0, 0}},
    {618, {GET_FAILED_NVME_LIST, 0, 0, 0, 0}},
    {619, {GET_FAILED_NVME_LIST, 0, 0, 0, 0}},
    {620, {GET_FAILED_NVME_LIST, 0, 0, 0, 0}},
    {621, {GET_FAILED_NVME_LIST, 0, 0, 0, 0}},
    {632, {GET_ENCL_LIST, GET_CTRL_INFO, GET_SAS_CONNECTORS, GET_SAS_PHY_LIST, 0}},
    {633, {GET_BBU_PROPS, GET_BBU_STATUS, 0, 0, 0}},
    {634, {GET_PD_INFO, 0, 0, 0, 0}},
    {636, {GET_PD_INFO, 0, 0, 0, 0}},
    {638, {GET_CTRL_INFO, GET_PD_LIST, GET_PD_INFO, GET_LD_LIST, GET_LD_INFO}},
    {639, {GET_PD_INFO, 0, 0, 0, 0}},
    {644, {GET_PD_INFO, 0, 0, 0, 0}},
    {645, {GET_SAS_CONNECTORS, GET_SAS_PHY_LIST, 0, 0, 0}},
    {648, {GET_SAS_CONNECTORS, GET_SAS_PHY_LIST, 0, 0, 0}},
    {649, {GET_PD_INFO, READ_CONFIG_AFTER_IMPORT, 0, 0, 0}},
    {650, {GET_PD_INFO, READ_CONFIG_AFTER_IMPORT, 0, 0, 0}},
    {651, {GET_LD_INFO, 0, 0, 0, 0}},
    {652, {GET_PD_INFO, GET_PD_LIST, GET_PD_POWER_STATE, GET_ENCL_LIST, GET_CTRL_INFO}},
    {653, {GET_PD_INFO, GET_PD_LIST, GET_PD_POWER_STATE, GET_ENCL_LIST, GET_CTRL_INFO}},
    {654, {GET_PD_INFO, 0, 0, 0, 0}},
    {655, {GET_PD_INFO, 0, 0, 0, 0}},
    {656, {GET_PD_INFO, 0, 0, 0, 0}},
};

// A linear search, which runs for each event that reaches the trace line in updateRepository. The
// result always points at five values, so the caller can index it without a null test.
const uint32_t* tracePlaces(uint32_t code)
{
    // Static because its address is returned and must outlive the call.
    static const uint32_t none[5] = {};
    for (const TraceRow& row : TRACE_ROWS)
        if (row.code == code) return row.places;
    return none;
}

// The one size used for an opcode's record in this code: addPlaceholder allocates it,
// ensureCapacity grows a buffer to it, and the progress edits store it as the data length. Keeping
// to one source stops the length from exceeding the buffer.
uint32_t recordSize(uint32_t opcode) { return placeholderSize(opcode); }

// Says where the progress block sits in an opcode's record, so that one set of marks can edit the
// bare progress answers and the blocks embedded in the information records.
struct ProgressBlock {
    uint32_t opcode;
    // Offset of the block in the record, which is also the offset of its active byte.
    uint32_t block;
    // Offset of the done byte from the start of the block, not of the record.
    uint32_t doneOffset;
};
// The bare progress answers begin with the block, so its offset is 0; the information records
// carry it further in. The done byte is 24 bytes into a logical drive's block and 16 into a
// physical drive's, which is why the marks name only the word offset. Several operations share a
// word and differ by bit: physical drive word 12 goes with bits 0x04, 0x10 and 0x40.
const ProgressBlock PROGRESS_BLOCKS[] = {{GET_LD_PROGRESS, 0, 24},
                                         {GET_LD_INFO, qx_ld_info::PROGRESS_OFFSET, 24},
                                         {GET_PD_PROGRESS, 0, 16},
                                         {GET_PD_INFO, qx_pd_info::PROGRESS_OFFSET, 16}};

// Returns nullptr for an opcode without a progress block, in which case progressEdit does nothing.
// A G-type mark on a new opcode therefore needs an entry in the array above.
const ProgressBlock* progressBlockOf(uint32_t opcode)
{
    for (const ProgressBlock& block : PROGRESS_BLOCKS)
        if (block.opcode == opcode) return &block;
    return nullptr;
}

// One event applied to one controller cache.
class Update {
public:
    // Both pointers are borrowed: the event buffer and the controller's map must stay valid until
    // run returns. The ids are read once here, because the marks use them as cache keys throughout
    // the walk.
    Update(const unsigned char* event, Hashmap* cache, int controllerIndex, uint32_t serverId)
        : m_event(event), m_cache(cache), m_controller(controllerIndex), m_serverId(serverId)
    {
        // Keys of the cache lists are 16 bits wide, so each id is cut to its low half to match
        // them.
        m_firstId = static_cast<uint16_t>(get(event, qx_evt_detail::firstId));
        // The second id is taken from the low 16 bits of the same field that progress events use
        // for their progress word. Which meaning applies depends on the event code, so JP and VJ
        // belong only in rows whose events carry an id there. A field value of 0x00010005 gives
        // the id 5.
        m_secondId = static_cast<uint16_t>(get(event, qx_evt_detail::progressWord));
        m_byteId = static_cast<uint16_t>(get(event, qx_evt_detail::byteId));
    }

    // Applies one row in a fixed order: the progress line, the marks in catalogue order, the
    // closing line, then the return value picked by the row's rule. The marks have taken effect
    // whatever value is returned, so a 0 does not mean that nothing changed.
    int run(const Handler& handler, uint32_t code)
    {
        // Set before any mark is applied, since flagByte and driveRecordEdit choose the value or
        // the field by the code rather than by the mark.
        m_code = code;
        if (handler.progressLine != nullptr) {
            // These two values come from the event's progress layout, while the last argument
            // below is the whole raw word from the general layout.
            const uint16_t progress = static_cast<uint16_t>(get(m_event, qx_evt_progress::progress));
            const uint16_t elapsed = static_cast<uint16_t>(get(m_event, qx_evt_progress::elapsedSeconds));
            // Five arguments for the row's five conversions: id, elapsed seconds twice, progress,
            // and the raw word. A changed progress line has to keep this number and order.
            logMsg(DEBUG, handler.progressLine, m_firstId, elapsed, elapsed, progress,
                   static_cast<int>(get(m_event, qx_evt_detail::progressWord)));
        }
        // The catalogue, not the row, sets the order between opcodes. That order can matter where
        // a mark reads another opcode's list: DRIVETEST looks in the GET_PD_INFO list and VI hands
        // over the GET_LD_INFO list, each in the state the earlier opcodes left it.
        for (const OpcodeRow& row : CATALOGUE) {
            // The walk ends at the first catalogue row without the CACHED fact, so the cached
            // opcodes must stay together at the front. A cached opcode placed behind an uncached
            // one would get none of its marks.
            if ((row.facts & CACHED) == 0) break;
            const uint32_t opcode = row.opcode;
            for (const OpMarks& ops : handler.ops) {
                // The search goes on after a match, so two entries for the same opcode in one row
                // would both be applied, in their written order.
                if (ops.opcode != opcode) continue;
                for (const Mark& mark : ops.marks) apply(opcode, mark);
            }
        }
        // Written after the marks, so the log shows the individual marks' lines first.
        if (handler.line != nullptr) {
            // These codes have a format with conversions in their table row. A row that gains
            // conversions in its closing line needs a branch here, or the conversions are printed
            // as text.
            if (code == 652 || code == 653)
                logMsg(handler.lineLevel, handler.line, code);
            else if (code == 655 || code == 656) {
                // The line shows both the code and the sequence number twice, once in decimal and
                // once in hexadecimal, hence the repeated arguments.
                const uint32_t sequence = static_cast<uint32_t>(get(m_event, qx_evt_detail::sequenceNumber));
                logMsg(handler.lineLevel, handler.line, code, code, sequence, sequence, m_firstId);
            } else
                logMsg(handler.lineLevel, "%s", handler.line);
        }
        // The default branch covers RESULT_LAST_DIRTY. A mark that merely creates a placeholder
        // leaves m_result alone, so code 37 returns 0 when GET_CTRL_INFO had no list, and the
        // status from updateDirtyBit when it had one.
        switch (handler.rule) {
        case RESULT_ZERO:
            return 0;
        case RESULT_COUNTER:
            // Set by ACPZ and ACP255 alone. For code 579 it is LAYER_EMPTY_LIST when
            // READ_CONFIG_AFTER_IMPORT had no list, even though a placeholder has just been
            // created for it.
            return m_counterResult;
        default:
            return m_result;
        }
    }

private:
    // The map holds the head node itself for each opcode, and nullptr here stands for no list. The
    // head changes with an insertion at the front, so a pointer taken before addPlaceholder no
    // longer reaches the new node.
    CacheNode* listOf(uint32_t opcode)
    {
        char key[12];
        formatCacheKey(opcode, key);
        return static_cast<CacheNode*>(getHashmap(m_cache, key));
    }

    // Has to follow each insertion at the front; without it the map would still point at the old
    // head and the new node could not be found.
    void storeList(uint32_t opcode, CacheNode* head)
    {
        char key[12];
        formatCacheKey(opcode, key);
        updateHashmap(m_cache, key, head);
    }

    // A dirty node with a zeroed buffer of the record's size, at the front
    // of the opcode's list (which it starts when there is none).
    CacheNode* addPlaceholder(uint32_t opcode, uint16_t key, uint8_t dirty = 1)
    {
        // Callers see either the new head or nullptr, and on nullptr the map is as it was. The
        // result fields are not touched here, so creating a placeholder does not alter the status
        // an earlier mark left.
        CacheNode* head = listOf(opcode);
        // The buffer passes to the node once it is inserted. Until then it belongs to this
        // function, which frees it on both failure paths.
        void* buffer = std::calloc(1, recordSize(opcode));
        if (head == nullptr) {
            // The header serves only to receive the head of a brand new list. The map stores the
            // bare head node, so the header is freed as soon as the head has been copied out, and
            // the node lives on without it.
            CacheListHeader* holder = create_header();
            if (holder == nullptr) {
                std::free(buffer);
                return nullptr;
            }
            insertNode(&holder->head, dirty, &key, buffer);
            head = holder->head;
            freeMem(holder);
        } else {
            // A successful insertion at the front changes the head, so an unchanged head means
            // that no node was added. Setting it to nullptr then sends this case down the same
            // failure path as a new list whose head stayed null.
            CacheNode* before = head;
            insertNode(&head, dirty, &key, buffer);
            if (head == before) head = nullptr;
        }
        // The buffer never reached a node, so it is freed here. An existing list stays in the map
        // unharmed, because head is just a local copy.
        if (head == nullptr) {
            std::free(buffer);
            return nullptr;
        }
        // Stored last, so the map never points at a half-built list.
        storeList(opcode, head);
        return head;
    }

    // Records the status as well as marking. A missing list is reported as LAYER_EMPTY_LIST, which
    // the caller of updateRepository sees if no later mark overwrites it.
    void markKey(CacheNode* list, uint16_t key) { m_result = list ? updateDirtyBit(list, &key) : LAYER_EMPTY_LIST; }
    // Unlike markKey it passes a null list straight on, so the status for a missing list is
    // whatever updateDirtyBitForAllNode gives.
    void markAll(CacheNode* list) { m_result = updateDirtyBitForAllNode(list); }

    // A placeholder is made only to start a list. If the list holds keys 3 and 5 and the event
    // names 7, markKey runs and no node for 7 appears; markStar is the variant that adds one.
    void markOrCreate(uint32_t opcode, uint16_t key)
    {
        CacheNode* list = listOf(opcode);
        if (list == nullptr)
            addPlaceholder(opcode, key);
        else
            markKey(list, key);
    }

    // The key matters just for a list that has to be started; on an existing list every node is
    // marked, whatever its key.
    void markAllOrCreate(uint32_t opcode, uint16_t key)
    {
        CacheNode* list = listOf(opcode);
        if (list == nullptr)
            addPlaceholder(opcode, key);
        else
            markAll(list);
    }

    // Asked anew by each mark that depends on it, per controller and server. With drive events,
    // the marks can trust the event to name the drive that changed; without them, the whole list
    // has to be marked.
    bool pdEvents() { return getPDEventSupport(static_cast<uint16_t>(m_controller), m_serverId) != 0; }

    // Like markOrCreate, but it guarantees an attempt to have a node for the key afterwards, also
    // when the list exists without one.
    void markStar(uint32_t opcode, uint16_t key)
    {
        CacheNode* list = listOf(opcode);
        if (list == nullptr) {
            addPlaceholder(opcode, key);
            return;
        }
        // Marking comes first and the lookup second. A node that exists is now dirty; one that
        // does not is added already dirty and needs no further mark. The status returned for the
        // event is then the one from this call, as the placeholder does not change it.
        markKey(list, key);
        if (getNode(list, &key) == nullptr) addPlaceholder(opcode, key);
    }

    // Makes the node's buffer at least size bytes long and keeps what it holds. Returns false if
    // memory runs out, in which case the node keeps its old buffer and the caller edits within
    // that.
    bool ensureCapacity(CacheNode* node, uint32_t size)
    {
        // A buffer that is already large enough stays as it is; it is never shrunk.
        if (node->data != nullptr && getPtrDataSize(node->data) >= size) return true;
        const size_t old = node->data ? getPtrDataSize(node->data) : 0;
        // The result goes into a separate variable because a failed realloc leaves the old block
        // allocated, and the node must go on owning it. With a null data pointer realloc acts as a
        // plain allocation.
        void* grown = std::realloc(node->data, size);
        if (grown == nullptr) return false;
        // realloc does not clear the part it adds, and that part may be handed out as record data.
        // Growing from 100 to 160 bytes zeroes bytes 100 to 159.
        if (size > old) std::memset(static_cast<unsigned char*>(grown) + old, 0, size - old);
        node->data = grown;
        return true;
    }

    // Changes up to three places in the record: the progress word, the active byte and the done
    // byte. Each is tested against the buffer on its own, so a short record gets those that fit.
    // The word is copied even for a mark that only clears bits.
    void editProgress(CacheNode* node, const ProgressBlock& block, const Mark& mark)
    {
        if (node->data != nullptr) {
            unsigned char* data = static_cast<unsigned char*>(node->data);
            const size_t capacity = getPtrDataSize(node->data);
            // Example for GET_PD_PROGRESS with word 4: active is byte 0, the word is bytes 4 to 7
            // and done is byte 16. In a 16-byte buffer the first two are written and done is left
            // out.
            const uint32_t active = block.block, word = block.block + mark.word, done = block.block + block.doneOffset;
            // Copies the four bytes as they stand in the event, without a conversion, so the
            // cached record keeps the event's own byte order.
            if (word + 4 <= capacity) std::memcpy(data + word, m_event + qx_evt_detail::progressWord.offset, 4);
            if (active < capacity)
                data[active] = static_cast<unsigned char>((data[active] | mark.activeSet) & ~mark.activeClear);
            if (done < capacity) data[done] = static_cast<unsigned char>((data[done] | mark.doneSet) & ~mark.doneClear);
        }
    }

    // Adds a node that counts as current, with the event's progress as its content and zeros
    // elsewhere. It is for progress records, where the event itself supplies the data a read would
    // want.
    void addCleanEdited(uint32_t opcode, const ProgressBlock& block, const Mark& mark)
    {
        // The 0 makes the node clean; the default would make the next read go past it.
        CacheNode* head = addPlaceholder(opcode, m_firstId, 0);
        if (head == nullptr) return;
        editProgress(head, block, mark);
        // insertNode is given no length, so the full record size is set here for the content to
        // count as an answer.
        head->dataLength = recordSize(opcode);
    }

    // What happens depends on what is cached. An existing node is edited under all four kinds. A
    // list without the node gains one for GSTAR and GHASH, and nothing for G and G279. With no
    // list at all, GSTAR and G279 start one with a clean edited node, while G and GHASH start one
    // with a dirty placeholder.
    void progressEdit(uint32_t opcode, const Mark& mark)
    {
        const ProgressBlock* block = progressBlockOf(opcode);
        if (block == nullptr) return;
        CacheNode* list = listOf(opcode);
        CacheNode* node = getNode(list, &m_firstId);
        if (node != nullptr) {
            // GSTAR also makes sure the record has its full size, so that the word and both flag
            // bytes fit, and then restates the length. If the buffer cannot grow, the edit below
            // still writes what fits and the old length stays.
            if (mark.kind == GSTAR && ensureCapacity(node, recordSize(opcode))) {
                editProgress(node, *block, mark);
                node->dataLength = recordSize(opcode);
            } else {
                // The dirty flag and the data length both stay as they were here.
                editProgress(node, *block, mark);
            }
            return;
        }
        // The list exists but this drive is not in it. G and G279 leave it that way, and the
        // drive's record is not cached until something else adds it.
        if (list != nullptr) {
            if (mark.kind == GSTAR || mark.kind == GHASH) addCleanEdited(opcode, *block, mark);
            return;
        }
        if (mark.kind == GSTAR) {
            addCleanEdited(opcode, *block, mark);
        } else if (mark.kind == G279) {
            // Differs from addCleanEdited in that the data length is not set.
            CacheNode* head = addPlaceholder(opcode, m_firstId, 0);
            if (head != nullptr) editProgress(head, *block, mark);
        } else {
            // Reached by G and GHASH. The event's progress is not written into this node; being
            // dirty, it only marks the drive's record as one to read again.
            addPlaceholder(opcode, m_firstId);
        }
    }

    void flagByte(uint32_t opcode)
    {
        // GET_ALARM_STATE falls through to offset 0, the first byte of its answer. Another opcode
        // given the FLAG mark would also have its first byte overwritten, so it needs its own
        // offset here.
        const uint32_t offset = opcode == GET_CTRL_INFO    ? qx_ctrl_info::alarmEnable.offset
                                : opcode == GET_CTRL_PROPS ? qx_ctrl_prop::alarmEnable.offset
                                                           : 0;
        CacheNode* list = listOf(opcode);
        if (list == nullptr) {
            // With nothing cached there is no byte to correct, so a dirty placeholder is left
            // instead of a record made up from a single flag.
            addPlaceholder(opcode, 0);
            return;
        }
        const uint16_t zero = 0;
        CacheNode* node = getNode(list, &zero);
        // A dirty node will be read again as a whole, so correcting one byte of it gains nothing.
        // A node without a buffer has no byte to correct.
        if (node == nullptr || node->dirty != 0 || node->data == nullptr) return;
        // Code 8 writes 1 and any other code writes 0; in the table that other code is 7. The rest
        // of the record is untouched and the node stays clean.
        if (offset < getPtrDataSize(node->data)) static_cast<unsigned char*>(node->data)[offset] = m_code == 8 ? 1 : 0;
    }

    // Edits the record of the drive named by the first id. No list gives a dirty placeholder for
    // the drive; a list without the drive is left alone. The dirty flag of an existing node does
    // not change, so the corrected record still answers reads if it was clean.
    void driveRecordEdit(uint32_t opcode)
    {
        CacheNode* list = listOf(opcode);
        if (list == nullptr) {
            addPlaceholder(opcode, m_firstId);
            return;
        }
        CacheNode* node = getNode(list, &m_firstId);
        if (node == nullptr) return;
        if (node->data != nullptr) {
            unsigned char* data = static_cast<unsigned char*>(node->data);
            const size_t capacity = getPtrDataSize(node->data);
            // Raises a counter inside the cached record by one, provided the whole field lies
            // within the buffer. A record too short for the field is skipped.
            const auto bump = [&](const Field& counter) {
                if (counter.end() <= capacity) put(data, counter, get(data, counter) + 1);
            };
            // The event code picks the field, not the mark kind. Codes 96 and 113 raise counters
            // and all others take the temperature branch, so a new code given ERRCOUNT needs a
            // branch of its own here.
            if (m_code == 96) {
                bump(qx_pd_info::predictiveFailCount);
            } else if (m_code == 113) {
                // The counter is chosen from the event's sense data. Sense key 4 raises the
                // other-error counter whatever the additional code is; key 3 with code 0x11 raises
                // the media error counter; key 3 with code 0x5D raises the predictive failure
                // counter.
                const uint8_t senseKey = static_cast<uint8_t>(get(m_event, qx_evt_detail::senseKey));
                const uint8_t asc = static_cast<uint8_t>(get(m_event, qx_evt_detail::additionalSenseCode));
                if (senseKey != 3)
                    bump(qx_pd_info::otherErrorCount);
                else if (asc != 0x5D)
                    bump(qx_pd_info::mediaErrorCount);
                else
                    bump(qx_pd_info::predictiveFailCount);
            } else if (qx_pd_info::temperature.end() <= capacity) {
                // Only the low byte of the word is the temperature: a word of 0x0000012A stores
                // 0x2A, which is 42.
                put(data, qx_pd_info::temperature, get(m_event, qx_evt_detail::progressWord) & 0xFF);
            }
        }
    }

    void stateSwitch(uint32_t opcode)
    {
        // For this event the field that elsewhere holds a progress word carries the previous
        // state.
        const uint32_t previous = static_cast<uint32_t>(get(m_event, qx_evt_detail::progressWord));
        const uint32_t next = static_cast<uint32_t>(get(m_event, qx_evt_detail::newState));
        // Only a change between states 0 and 1, in either direction, goes on. A change from 0 to
        // 2, or an event that repeats state 1, leaves the record and its counter alone.
        if (!((previous == 0 && next == 1) || (previous == 1 && next == 0))) return;
        const bool support = pdEvents();
        CacheNode* list = listOf(opcode);
        if (list != nullptr) {
            // Marking and counting go together: the dirty flag makes the record be read again, and
            // the counter notes that the configuration changed.
            markAll(list);
            updateCounterForAllNodes(list);
            return;
        }
        // The key of the new placeholder depends on drive event support: 255 with it, 0 without.
        CacheNode* head = addPlaceholder(opcode, support ? 255 : 0);
        // The node is created after the change, so its counter starts with this change already
        // counted, in line with the raise an existing list gets above.
        if (head != nullptr) head->counter = 1;
    }

    void driveTest(uint32_t opcode, bool byteTest)
    {
        // Both variants look for the drive under the event's byte id, and the node's presence is
        // enough: whether it is dirty plays no part. If the drive is not cached, the opcode's list
        // is neither marked nor started.
        CacheNode* node = getNode(listOf(GET_PD_INFO), &m_byteId);
        if (node == nullptr) return;
        if (byteTest) {
            const Field& kind = qx_pd_info::deviceType;
            // The device type can be read only from a buffer that holds the whole field; a missing
            // or short record counts as not being of type 0x1F.
            if (node->data == nullptr || getPtrDataSize(node->data) < kind.end() || get(node->data, kind) != 0x1F)
                return;
        }
        // The drive only decides whether to mark. What is marked is the controller-wide node with
        // key 0.
        markOrCreate(opcode, 0);
    }

    // Carries out one mark. Most cases work on the list of the opcode passed in; VI, VJ, V98 and
    // NOPD_A pick their lists themselves and use the opcode at most for their place in the walk.
    void apply(uint32_t opcode, const Mark& mark)
    {
        switch (mark.kind) {
        case Z:
            markKey(listOf(opcode), 0);
            break;
        case I:
            markKey(listOf(opcode), m_firstId);
            break;
        case ZP:
            markOrCreate(opcode, 0);
            break;
        case IP:
            markOrCreate(opcode, m_firstId);
            break;
        case JP:
            markOrCreate(opcode, m_secondId);
            break;
        case ISTAR:
            markStar(opcode, m_firstId);
            break;
        case N:
            // Skips the lookup the other marks make, so m_result stays as it was and an existing
            // node for the key is not marked.
            addPlaceholder(opcode, m_firstId);
            break;
        case A:
            markAll(listOf(opcode));
            break;
        case APZ: {
            // Taken before the call below, which may start the list. Asking afterwards would make
            // the line claim that a list was marked when a placeholder had just been created.
            const bool had = listOf(opcode) != nullptr;
            markAllOrCreate(opcode, 0);
            if (had && mark.line != nullptr) logMsg(mark.level, "%s", mark.line);
            break;
        }
        case API:
            // As in code 499: all logical drives' records are marked, and the first id is used
            // just to start a missing list.
            markAllOrCreate(opcode, m_firstId);
            break;
        case AP2:
            markAllOrCreate(opcode, 2);
            break;
        case ZC:
        case ZCP: {
            CacheNode* list = listOf(opcode);
            if (list == nullptr) {
                // Here the two kinds differ: ZCP leaves a placeholder and the status unchanged,
                // while ZC creates nothing and reports the empty list.
                if (mark.kind == ZCP)
                    addPlaceholder(opcode, 0);
                else
                    m_result = LAYER_EMPTY_LIST;
                break;
            }
            const uint16_t zero = 0;
            // Both steps aim at node 0. Other nodes of the list keep their dirty flag and their
            // counter.
            markKey(list, 0);
            updateCounter(list, &zero);
            break;
        }
        case ACPZ:
        case ACP255: {
            CacheNode* list = listOf(opcode);
            if (list == nullptr) {
                // Kept separate from m_result, so that RESULT_COUNTER can report the missing list
                // while the other rules ignore it.
                addPlaceholder(opcode, mark.kind == ACPZ ? 0 : 255);
                m_counterResult = LAYER_EMPTY_LIST;
                break;
            }
            // Writes both statuses: markAll sets m_result and the counter update sets
            // m_counterResult. The row's rule decides which of them is returned.
            markAll(list);
            m_counterResult = updateCounterForAllNodes(list);
            break;
        }
        case ZCAP: {
            CacheNode* list = listOf(opcode);
            if (list == nullptr) {
                addPlaceholder(opcode, 0);
                break;
            }
            // The mirror image of AZCP below: one node is marked and all counters rise, where AZCP
            // marks all nodes and raises one counter.
            markKey(list, 0);
            updateCounterForAllNodes(list);
            break;
        }
        case AZCP: {
            CacheNode* list = listOf(opcode);
            if (list == nullptr) {
                addPlaceholder(opcode, 0);
                break;
            }
            const uint16_t zero = 0;
            markAll(list);
            updateCounter(list, &zero);
            break;
        }
        case S:
            // With drive events the event's first id is precise enough to mark one drive. Without
            // them every drive record is marked, and no list is started if none exists.
            if (pdEvents())
                markStar(opcode, m_firstId);
            else
                markAll(listOf(opcode));
            break;
        case SP:
            // The difference from S is that a drive missing from the list gets no placeholder, as
            // suits code 112, where the drive has been removed.
            if (pdEvents())
                markKey(listOf(opcode), m_firstId);
            else
                markAll(listOf(opcode));
            break;
        case VI:
        case VJ:
            // Goes from a physical drive to its logical drives, so it needs the cached
            // configuration as well as the logical drive list. Where a row has VI before ZCP, as
            // codes 105 and 106 do, the configuration list is handed over before ZCP marks it or
            // starts it with a zeroed placeholder. The return status is left as it was.
            updateVdDirtyBitForGivenPdId(m_controller, mark.kind == VI ? m_firstId : m_secondId,
                                         listOf(GET_CONFIG_DATA), listOf(GET_LD_INFO));
            break;
        case V98:
            // With argument type 2 the first id is used directly as a key into the logical drive
            // list, so no search through the configuration is needed. With other types it is
            // treated as a physical drive id, as in VI.
            if (get(m_event, qx_evt_detail::argType) != 2)
                updateVdDirtyBitForGivenPdId(m_controller, m_firstId, listOf(GET_CONFIG_DATA), listOf(GET_LD_INFO));
            else
                markKey(listOf(GET_LD_INFO), m_firstId);
            break;
        case G:
        case GSTAR:
        case GHASH:
        case G279:
            progressEdit(opcode, mark);
            break;
        case FLAG:
            flagByte(opcode);
            break;
        case ERRCOUNT:
        case TEMPERATURE:
            // One function serves both kinds, and it tells them apart by the event code.
            driveRecordEdit(opcode);
            break;
        case STATESWITCH:
            stateSwitch(opcode);
            break;
        case DRIVETEST:
            driveTest(opcode, false);
            break;
        case DRIVETESTBYTE:
            driveTest(opcode, true);
            break;
        case ENCL112:
            if (pdEvents()) {
                // With drive events a missing enclosure list stays missing and nothing is logged.
                // Without them, the other branch starts the list with a placeholder for key 0 and
                // writes no line.
                const bool had = listOf(opcode) != nullptr;
                markAll(listOf(opcode));
                if (had)
                    logMsg(INFO,
                           "  UpdtRepo:update:PD_REMOVED marked ENCL_GET_LIST cache dirty for DFC status update \n");
            } else {
                markAllOrCreate(opcode, 0);
            }
            break;
        case S290: {
            // Read before markStar, which may start the list. If it did, the new list consists of
            // one dirty placeholder and needs no second marking.
            CacheNode* before = listOf(opcode);
            if (pdEvents()) {
                markStar(opcode, m_firstId);
                // The list is fetched again because markStar may have put a placeholder in front;
                // the old head would miss it.
                if (before != nullptr) markAll(listOf(opcode));
            } else {
                markAll(before);
            }
            break;
        }
        case NOPD_A:
            // Marks the list of the opcode named in the mark. With drive event support nothing
            // happens, as separate drive events are expected to do the marking.
            if (!pdEvents()) markAll(listOf(mark.other));
            break;
        case LOG:
            logMsg(mark.level, "%s", mark.line);
            break;
        }
    }

    // Not owned; read again by several marks during the walk, for the progress word, the sense
    // data and the states.
    const unsigned char* m_event;
    // The map of one controller on one server, from opcode key to list head.
    Hashmap* m_cache;
    int m_controller;
    uint32_t m_serverId;
    // Zero until run sets it.
    uint32_t m_code = 0;
    // Key of the drive the event is about, physical or logical depending on the event.
    uint16_t m_firstId;
    // Meaningful only for events that carry a second id; for others it holds the low half of
    // whatever the shared field contains.
    uint16_t m_secondId;
    uint16_t m_byteId;
    // Overwritten by each mark that goes through markKey or markAll, so the last one in catalogue
    // order decides what the caller sees.
    int m_result = 0;
    // Stays 0 for a row without an ACPZ or ACP255 mark.
    int m_counterResult = 0;
};

}  // namespace

namespace {

// The drive records whose marks tell which drives changed.
bool namesDriveRecords(uint32_t opcode)
{
    // The progress answers are not in this set, so an event that touches only GET_PD_PROGRESS
    // keeps the drives' answers. A new record kept per drive has to be added here for its marks to
    // count.
    return opcode == GET_PD_INFO || opcode == PD_KEY_4E21C || opcode == PD_KEY_5141C || opcode == PD_KEY_BEBC234F ||
           opcode == NVME_IDENTIFY_KEY;
}

}  // namespace

// What a drive tells of itself changes when its record does, so the marks
// the table sets on the drive records say whose kept answers go: the named
// drive's for a mark of one key, every drive's for a mark of all, none for
// an edit in place (progress, error counts), except the temperature, which
// is what a drive's log page tells. Called with the repository lock held,
// before the event is applied.
extern "C" void forgetStaleDriveAnswers(void* eventDetail, int controllerIndex, uint32_t serverId)
{
    // The index is tested before it is turned into an unsigned number for the calls below.
    if (eventDetail == nullptr || controllerIndex < 0 || controllerIndex >= REPO_MAX_CONTROLLERS) return;
    const unsigned char* event = static_cast<const unsigned char*>(eventDetail);
    const uint32_t code = static_cast<uint32_t>(get(event, qx_evt_detail::code));
    const Handler* handler = handlerFor(code);
    // A code without a row leaves the drives' answers kept. forgetStaleFollowingAnswers treats the
    // same case the other way and forgets.
    if (handler == nullptr) return;
    const uint32_t controller = static_cast<uint32_t>(controllerIndex);
    const uint16_t first = static_cast<uint16_t>(get(event, qx_evt_detail::firstId));
    const uint16_t second = static_cast<uint16_t>(get(event, qx_evt_detail::progressWord));
    // Asked once for the whole row, so that all marks of one event are judged alike.
    const bool driveEvents = getPDEventSupport(static_cast<uint16_t>(controllerIndex), serverId) != 0;
    // Only reads the row's marks and changes no cached list, so it can run ahead of
    // updateRepository for the same event.
    for (const OpMarks& ops : handler->ops) {
        if (!namesDriveRecords(ops.opcode)) continue;
        for (const Mark& mark : ops.marks) {
            switch (mark.kind) {
            case I:
            case IP:
            case ISTAR:
            case TEMPERATURE:
                forgetDriveKeptAnswers(controller, first);
                break;
            case JP:
                forgetDriveKeptAnswers(controller, second);
                break;
            case S:
            case SP:
            case S290:
                // The same choice as in apply: the named drive if the controller reports drive
                // events, otherwise all drives of the controller.
                if (driveEvents) {
                    forgetDriveKeptAnswers(controller, first);
                    break;
                }
                forgetKeptAnswers(controller);
                // With the whole controller's answers gone, the remaining marks have nothing left
                // to forget.
                return;
            case NOPD_A:
                if (driveEvents) break;
                forgetKeptAnswers(controller);
                return;
            case A:
            case APZ:
            case API:
            case N:
                // N is treated like a mark of all drives, although apply adds a single placeholder
                // for it. Code 463 therefore drops the answers of every drive of the controller.
                forgetKeptAnswers(controller);
                return;
            default:
                // Covers the progress edits and ERRCOUNT among others: a rising counter or
                // percentage does not change what a drive tells of itself.
                break;
            }
        }
    }
}

namespace {

// The kept reads that follow records of the table, by the scope they are
// kept in (KeptAnswers.h), each with the records whose marks may change
// what it holds: an event whose row marks none of them leaves it kept, as
// the progress events of a running operation do. Where the table has no
// record of the read's own, the records of what it tells of stand in, as
// many as may change it. The DCMD reads are kept in the scope of their
// opcode (getVXKeptCmd).
struct Following {
    // The scope under which the kept reads are forgotten together. For a DCMD read it is the
    // opcode.
    uint32_t scope;
    // One match between this list and the opcodes of an event's row is enough to forget the scope.
    std::vector<uint32_t> records;
};

const std::vector<Following>& followingReads()
{
    // Each entry lists its own opcode first where the table may mark it, then the records that
    // stand in for it. Leaving a record out keeps an answer after the event that changed it;
    // adding one too many costs an extra read.
    static const std::vector<Following>& table = *new std::vector<Following>{
        // Which drives make up which logical drives.
        {ctlstore::KeptAnswers::CONFIGURATION, {GET_CONFIG_DATA}},
        // Set by a write, changed by a clear of the configuration and, with
        // the run's mode, by a run's start and end.
        {GET_PATROL_READ_PROPS, {GET_PATROL_READ_PROPS, PR_PROPS_EXT_KEY, GET_PATROL_READ_STATUS, GET_CTRL_PROPS}},
        // The profiles follow the controller's personality and behaviour.
        {GET_CTRL_PROFILE_LIST,
         {GET_CTRL_PROFILE_LIST, GET_CTRL_INFO, GET_CTRL_PROPS, GET_CTRL_PERSONALITY_INFO, CTRL_BEHAVIOR_MODE,
          GET_CONFIG_ALLOWED_OPTIONS}},
        // The lanes follow the phys, connectors, enclosures and drives.
        {GET_LANE_CONNECTIONS,
         {GET_LANE_CONNECTIONS, GET_CTRL_INFO, GET_SAS_PHY_LIST, GET_SAS_CONNECTORS, GET_ENCL_LIST, GET_PD_LIST}},
        // The logical drives the SSD cache serves follow the logical drives.
        {GET_SSCD_LDS, {GET_SSCD_LDS, GET_LD_LIST, GET_LD_PROPS, GET_CONFIG_DATA}},
        // A refused PCI OEM record (its good answer is cached) follows the
        // controller's information.
        {GET_CTRL_PCI_OEM_INFO, {GET_CTRL_PCI_OEM_INFO, GET_CTRL_INFO}},
    };
    return table;
}

}  // namespace

extern "C" int followsMarkedRecords(uint32_t opcode)
{
    // Tells by scope alone whether an opcode's kept read is dropped by events in this way. An
    // opcode that appears merely among the records of another entry, such as GET_LD_LIST, gives 0.
    for (const Following& read : followingReads())
        if (read.scope == opcode) return 1;
    return 0;
}

// An event without a row may change anything.
extern "C" void forgetStaleFollowingAnswers(void* eventDetail, int controllerIndex)
{
    // The same guard as in forgetStaleDriveAnswers, but no server id is needed, because drive
    // event support plays no part here.
    if (eventDetail == nullptr || controllerIndex < 0 || controllerIndex >= REPO_MAX_CONTROLLERS) return;
    const unsigned char* event = static_cast<const unsigned char*>(eventDetail);
    const Handler* handler = handlerFor(static_cast<uint32_t>(get(event, qx_evt_detail::code)));
    for (const Following& read : followingReads()) {
        // Starts out true when there is no row, which includes codes above MAX_EVENT_CODE, so each
        // scope in the list is then forgotten.
        bool changes = handler == nullptr;
        // Compares opcodes only; the kind of the mark is not looked at. Code 84 names GET_PD_INFO
        // and GET_PD_PROGRESS, which no entry lists, so nothing is forgotten. Code 56 names
        // GET_CONFIG_DATA, which drops the CONFIGURATION and GET_SSCD_LDS scopes. Code 451 has a
        // row without opcodes and so keeps everything.
        if (handler != nullptr)
            for (const OpMarks& ops : handler->ops)
                for (uint32_t record : read.records) changes = changes || ops.opcode == record;
        if (changes) forgetFollowingKeptAnswers(static_cast<uint32_t>(controllerIndex), read.scope);
    }
}

// Entry point for one event: it checks the arguments, writes the trace line, finds the
// controller's map and the code's row, and lets an Update apply the row. A return of 0 covers both
// a successful marking and the cases with nothing to do, so it cannot tell them apart.
extern "C" int updateRepository(void* eventDetail, int controllerIndex, uint32_t serverId, int unused)
{
    if (eventDetail == nullptr) return LAYER_NULL_ARGUMENT;
    Hashmap** controllers = getServerControllerArray(serverId);
    // The server has no controller array, hence no cache at all. This is told apart from a single
    // controller without a map, which gives 0 further down.
    if (controllers == nullptr) return LAYER_NO_CACHE;
    const unsigned char* event = static_cast<const unsigned char*>(eventDetail);
    const uint32_t code = static_cast<uint32_t>(get(event, qx_evt_detail::code));
    // Before the trace line, so codes out of range leave no entry in the log.
    if (code > MAX_EVENT_CODE) return 0;

    logMsg(FUNCTION_ENTRY, "%s \n", "updateRepository");
    // Used only in the line below; the actual marks come from the handler row.
    const uint32_t* places = tracePlaces(code);
    logMsg(
        DEBUG,
        "  UpdtRepo:update:ctrlId=%d evtCode=%x argType=%x DCMD[0]=%x DCMD[1]=%x DCMD[2]=%x DCMD[3]=%x DCMD[4]=%x \n",
        controllerIndex, code, static_cast<unsigned>(get(event, qx_evt_detail::argType)), places[0], places[1],
        places[2], places[3], places[4]);

    // Tested after the trace line, so an event for a controller that is not cached is still
    // logged. The range test has to come first, since it protects the array access behind it.
    if (controllerIndex < 0 || controllerIndex >= REPO_MAX_CONTROLLERS || controllers[controllerIndex] == nullptr)
        return 0;
    const Handler* handler = handlerFor(code);
    // A known code without a row, such as 57, changes nothing and counts as success.
    if (handler == nullptr) return 0;
    // Lives for this one event, so its ids and statuses start afresh each time and nothing carries
    // over to the next event.
    Update update(event, controllers[controllerIndex], controllerIndex, serverId);
    return update.run(*handler, code);
}
