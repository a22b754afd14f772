// The older generation's event-driven cache update: from an event's code,
// which cached DCMD answers of the controller go stale (marked dirty,
// counted, or given a dirty placeholder) and which are corrected in place
// (progress, error counts, state bytes, flags) so reads stay cached.

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "libctlstore/Records.h"
#include "libctlstore/Repository.h"
#include "libsysbase/Logger.h"

namespace {

using namespace records;

constexpr uint32_t MAX_EVENT_CODE = 677;

enum Kind : uint8_t {
    Z, ZP, I, IP, JP, ISTAR, N, A, APZ, API, AP2, ZC, ZCP, ACPZ, ACP255, ZCAP, AZCP, S, SP, VI, VJ,
    G, GSTAR, GHASH, G279, FLAG, ERRCOUNT, STATEBYTE, STATESWITCH, DRIVETEST, DRIVETESTBYTE,
    V98, ENCL112, S290, NOPD_A, LOG
};

struct Mark {
    Kind kind;
    uint8_t word = 0;
    uint8_t activeSet = 0, activeClear = 0, doneSet = 0, doneClear = 0;
    uint32_t other = 0;        // NOPD_A: the opcode it marks
    const char* line = nullptr;  // ApZ and LOG: the line logged after the mark
    int level = DEBUG;
};

Mark m(Kind kind) { return Mark{kind}; }
Mark logAfter(Kind kind, const char* line, int level)
{
    Mark mark{kind};
    mark.line = line;
    mark.level = level;
    return mark;
}
Mark line(const char* text, int level) { return logAfter(LOG, text, level); }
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

enum ResultRule : uint8_t { RESULT_LAST_DIRTY, RESULT_ZERO, RESULT_COUNTER };

struct Handler {
    std::vector<std::pair<uint16_t, uint16_t>> codes;
    std::vector<OpMarks> ops;
    const char* line = nullptr;
    int lineLevel = DEBUG;
    const char* progressLine = nullptr;
    ResultRule rule = RESULT_LAST_DIRTY;
};

typedef std::vector<std::pair<uint16_t, uint16_t>> Codes;

Handler h(Codes codes, std::vector<OpMarks> ops, const char* text = nullptr, int level = DEBUG)
{
    Handler handler;
    handler.codes = std::move(codes);
    handler.ops = std::move(ops);
    handler.line = text;
    handler.lineLevel = level;
    return handler;
}
Handler progress(Codes codes, const char* progressLine, std::vector<OpMarks> ops)
{
    Handler handler = h(std::move(codes), std::move(ops));
    handler.progressLine = progressLine;
    return handler;
}
Handler returning(ResultRule rule, Handler handler)
{
    handler.rule = rule;
    return handler;
}

std::pair<uint16_t, uint16_t> c(uint16_t code) { return {code, code}; }
std::pair<uint16_t, uint16_t> r(uint16_t from, uint16_t to) { return {from, to}; }

const char* const RESET_BY_HOST = "   UpdtRepo:update:Ctrl reset requested by host, done\n";
const char* const FOREIGN_IMPORTED = "  UpdtRepo:update:Frgn cfg imported \n";

const std::vector<Handler>& handlers()
{
    static const std::vector<Handler> table = {
        h({c(0)}, {{0x01010000, {m(ZP)}}, {0x02010000, {m(A)}}, {0x02020000, {m(A)}}, {0x03010000, {m(A)}},
                   {0x03020000, {m(A)}}, {0x04010000, {m(A)}}, {0x04070000, {m(A)}}, {0x04060300, {m(A)}}},
          "  UpdtRepo:update:Ctrl reset reqtd by host, done\n", INFO),
        h({c(4)}, {{0x01010000, {m(ZP)}}, {0x01070100, {m(ZP)}}, {0x01070200, {m(ZP)}}, {0x01140100, {m(ZP)}},
                   {0x01140200, {m(ZP)}}, {0x02020000, {m(A)}}, {0x03010000, {m(Z)}}, {0x03010100, {m(A)}},
                   {0x03020000, {m(A)}}, {0x04010000, {m(ZC)}}, {0x04070000, {m(Z)}}, {0x04060300, {m(ACPZ)}}},
          "  UpdtRepo:update:Cfg cleared \n", DEBUG),
        h({r(7, 8)}, {{0x01010000, {m(FLAG)}}, {0x01020100, {m(FLAG)}}, {0x01030100, {m(FLAG)}}}),
        h({r(35, 36), r(38, 39)}, {{0x01070100, {m(ZP)}}, {0x02020000, {m(A)}}, {0x02060000, {m(A)}}}),
        h({c(37), r(310, 311), r(470, 474)}, {{0x01010000, {m(ZP)}}}),
        h({c(44)}, {{0x01010000, {m(ZP)}}, {0x01070200, {m(ZP)}}, {0x01140200, {m(ZP)}}, {0x05050100, {m(ZP)}}}),
        h({r(46, 51)}, {{0x03020000, {m(IP)}}, {0x03080000, {g(G, 8, -0x02, -0x02)}}}),
        progress({c(52)}, "  UpdtRepo:update:bgiProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{0x03020000, {g(G, 8, 0x02)}}, {0x03080000, {g(GHASH, 8, 0x02)}}}),
        h({c(53)}, {{0x03020000, {m(IP)}}, {0x03080000, {g(GSTAR, 8, 0x02)}}}),
        h({c(54), c(73), c(434), c(442)},
          {{0x03020000, {m(IP)}}, {0x03030000, {m(IP)}}, {0x04010000, {m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        h({c(56), r(58, 59), r(61, 62)},
          {{0x01140100, {m(ZP)}}, {0x03020000, {m(IP)}}, {0x03080000, {g(G, 4, -0x01, -0x01)}}}),
        progress({c(65)}, "  UpdtRepo:update:ccProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{0x03020000, {g(G, 4, 0x01)}}, {0x03080000, {g(GHASH, 4, 0x01)}}}),
        h({c(66)}, {{0x01140100, {m(ZP)}}, {0x03020000, {m(IP)}}, {0x03080000, {g(GSTAR, 4, 0x01)}}}),
        h({r(67, 68), c(72)}, {{0x02020000, {m(A)}}, {0x03020000, {m(IP)}}, {0x03080000, {g(G, 12, -0x04)}}}),
        progress({c(69)}, "  UpdtRepo:update:initProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{0x03020000, {g(G, 12, 0x04)}}, {0x03080000, {g(GHASH, 12, 0x04)}}}),
        h({c(71)}, {{0x02020000, {m(A)}}, {0x03020000, {m(IP)}}, {0x03080000, {g(GSTAR, 12, 0x04)}}}),
        h({r(74, 76)}, {{0x02020000, {m(A)}}, {0x03020000, {m(IP)}}, {0x04010000, {m(ZCP)}},
                        {0x04070000, {m(ZP)}}, {0x04060300, {m(ZCAP)}}}),
        progress({c(77)}, "  UpdtRepo:update:reconProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d \n",
                 {{0x03020000, {g(G, 16, 0x08, -0x08)}}, {0x03080000, {g(GHASH, 16, 0x08, -0x08)}}}),
        h({r(78, 79)}, {{0x03020000, {m(IP)}}, {0x03080000, {g(GHASH, 16, 0x08, -0x08)}}}),
        h({c(80)}, {{0x02020000, {m(A)}}, {0x03020000, {m(A)}}, {0x03080000, {g(GSTAR, 16, 0x08)}},
                    {0x04010000, {m(ZCP)}}, {0x04070000, {m(ZP)}}, {0x04060300, {m(ACPZ)}}}),
        h({c(81)}, {{0x01010000, {m(ZP)}}, {0x02020000, {m(A)}}, {0x03020000, {m(IP)}}, {0x04010000, {m(ZCP)}},
                    {0x04060300, {m(ACPZ)}}},
          "  UpdtRepo:update: Ld state changed \n", DEBUG),
        h({r(82, 83), c(86)}, {{0x02010000, {m(ZP)}}, {0x02020000, {m(IP)}}, {0x02060000, {g(G, 12, -0x04)}},
                               {0x04010000, {m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        progress({c(84)}, "  UpdtRepo:update:pdClrProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{0x02020000, {g(G, 12, 0x04)}}, {0x02060000, {g(GHASH, 12, 0x04)}}}),
        h({c(85)}, {{0x02010000, {m(ZP)}}, {0x02020000, {m(S)}}, {0x02060000, {g(GSTAR, 12, 0x04)}},
                    {0x04010000, {m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        h({c(91)},
          {{0x01010000, {m(ZP)}}, {0x02010000, {m(ZP)}}, {0x02020000, {m(S)}}, {0x04070000, {m(ZP)}},
           {0x04060300, {m(ACPZ)}},
           {0x09010000,
            {logAfter(APZ, "  UpdtRepo:update:PD_INSERTED marked ENCL_GET_LIST cache dirty for DFC status update \n",
                      INFO)}}},
          "  UpdtRepo:update:PD inserted \n", DEBUG),
        progress({c(94)}, "  UpdtRepo:update:pdPRProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{0x02060000, {g(GHASH, 8, 0x02)}}}),
        h({c(96), c(113)}, {{0x02020000, {m(ERRCOUNT)}}}),
        h({r(98, 100)}, {{0x02020000, {m(A)}}, {0x02060000, {g(G, 4, -0x01, -0x01)}}, {0x04010000, {m(V98)}}}),
        progress({c(103)}, "  UpdtRepo:update:pdRbldProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{0x02060000, {g(G, 4, 0x01, -0x01)}}}),
        h({c(104)}, {{0x02060000, {g(G, 4, 0x01, -0x01)}}}),
        h({r(105, 106)},
          {{0x02060000, {g(GSTAR, 4, 0x01)}}, {0x04010000, {m(VI), m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        h({c(112)}, {{0x01010000, {m(ZP)}}, {0x02010000, {m(ZP)}}, {0x02020000, {m(SP)}}, {0x02060000, {m(SP)}},
                     {0x04010000, {m(AZCP)}}, {0x04070000, {m(ZP)}}, {0x04060300, {m(ACPZ)}},
                     {0x09010000, {m(ENCL112)}}, {0x0004E21C, {m(SP)}}, {0x0005141C, {m(SP)}},
                     {0xBEBC234F, {m(I)}}},
          "  UpdtRepo:update:Pd removed \n", DEBUG),
        h({c(114)}, {{0x02020000, {m(ISTAR)}}, {0x04070000, {m(ZP)}}, {0x04060300, {m(STATESWITCH)}}},
          "  UpdtRepo:update:Pd state changed \n", DEBUG),
        h({r(132, 133)}, {{0x03020000, {m(A)}}, {0x04010000, {m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        h({r(135, 136)}, {{0x02020000, {m(S)}}, {0x04010000, {m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        h({c(138)}, {{0x01010000, {m(ZP)}}, {0x03010000, {m(ZP)}}, {0x03010100, {m(AP2)}}, {0x04010000, {m(ZCP)}},
                     {0x04070000, {m(ZP)}}, {0x04060300, {m(ACPZ), noPdA(0x02020000)}}},
          "  UpdtRepo:update:Ld created \n", DEBUG),
        h({c(139)}, {{0x01010000, {m(ZP), noPdA(0x02060000)}}, {0x03010000, {m(ZP)}}, {0x03010100, {m(AP2)}},
                     {0x03020000, {m(A)}}, {0x04010000, {m(ZCP)}}, {0x04070000, {m(ZP)}},
                     {0x04060300, {m(ACPZ), noPdA(0x02020000)}}},
          "  UpdtRepo:update:Ld deleted \n", DEBUG),
        h({r(151, 156), c(161), r(194, 195)}, {{0x03010000, {m(ZP)}}, {0x05010000, {m(ZP)}}, {0x05050100, {m(ZP)}}}),
        h({c(164), r(166, 167), c(632)},
          {{0x01010000, {m(ZP)}}, {0x07010000, {m(ZP)}}, {0x07030000, {m(ZP)}}, {0x09010000, {m(APZ)}}}),
        h({c(219)}, {{0x01010000, {m(ZP)}}, {0x02020000, {m(A)}}, {0x04010000, {m(ZCP)}}, {0x04070000, {m(ZP)}}},
          FOREIGN_IMPORTED, INFO),
        h({c(220)}, {{0x02020000, {m(A), line("  UpdtRepo:update:Frgn cfg: pdInfo updated \n", DEBUG)}},
                     {0x04010000, {m(ZCP)}}, {0x04070000, {m(ZP)}}, {0x04060300, {m(ACPZ)}}},
          "  UpdtRepo:update:Frgn cfg Cleared \n", DEBUG),
        h({r(223, 224)}, {{0x01010000, {m(ZP)}}, {0x02010000, {m(ZP), noPdA(0x02020000)}}, {0x07010000, {m(ZP)}},
                          {0x07030000, {m(ZP)}}, {0x09010000, {m(APZ)}}}),
        h({r(231, 232)}, {{0x04010000, {m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        h({c(247)}, {{0x04010000, {m(ZCP)}}, {0x07010000, {m(DRIVETEST), m(Z)}}, {0x07030000, {m(DRIVETEST)}},
                     {0x0005141C, {m(ISTAR)}}, {0xBEBC234F, {m(ISTAR)}}, {0xECD0F000, {m(ISTAR)}}}),
        h({c(248)}, {{0x07010000, {m(Z)}}, {0x0005141C, {m(I)}}, {0xBEBC234F, {m(I)}}, {0xECD0F000, {m(I)}}}),
        h({r(250, 252), c(399)}, {{0x03020000, {m(IP)}}, {0x04010000, {m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        h({c(264)}, {{0x01010000, {m(ZP), noPdA(0x02020000)}}, {0x04010000, {m(ZCP)}}, {0x04070000, {m(ZP)}}},
          FOREIGN_IMPORTED, INFO),
        h({c(268)}, {{0x07010000, {m(DRIVETESTBYTE)}}, {0x07030000, {m(DRIVETESTBYTE)}}}),
        returning(RESULT_ZERO, h({c(276), c(281)}, {{0x02020000, {m(JP), m(I)}},
                                                    {0x02060000, {g(G, 4, 0x08, -0x08)}},
                                                    {0x04010000, {m(VJ)}}})),
        h({c(277), c(282)},
          {{0x02020000, {m(JP), m(I)}}, {0x02060000, {g(G, 4, -0x08, -0x08)}}, {0x04010000, {m(VJ)}}}),
        h({c(278)}, {{0x02060000, {g(G, 4, -0x08, -0x08)}}, {0x04010000, {m(VJ), m(ZCP)}},
                     {0x04060300, {m(ACPZ)}}}),
        progress({c(279)}, "UpdtRepo:update:pdCpbckProg: id=%d elpsdSec=%d elpsdSecForLastPert=%d prog=%d W=%d\n",
                 {{0x02020000, {g(G279, 4, 0x08, -0x08)}}, {0x02060000, {g(G, 4, 0x08, -0x08)}}}),
        h({c(280)}, {{0x02020000, {m(JP), m(I)}}, {0x02060000, {g(G, 4, 0x08, -0x08)}}}),
        h({r(288, 289), c(639), c(644), c(654)}, {{0x02020000, {m(IP)}}}),
        h({c(290)}, {{0x01010000, {m(ZP)}}, {0x02010000, {m(ZP)}}, {0x02020000, {m(S290)}}, {0x09010000, {m(APZ)}}}),
        h({c(291)}, {{0x01010000, {m(ZP)}}, {0x02010000, {m(ZP)}}, {0x02020000, {m(A)}}, {0x09010000, {m(APZ)}}}),
        h({r(293, 295)}, {{0x02020000, {m(JP), m(I)}}, {0x02060000, {m(ISTAR)}}, {0x04010000, {m(VJ)}}}),
        h({r(299, 302)}, {{0x02020000, {m(ISTAR)}}, {0xECD0F000, {m(ISTAR)}}}),
        h({c(303)}, {{0x01010000, {m(ZP)}}, {0x01020100, {m(APZ)}}, {0x02020000, {m(A)}}, {0x03020000, {m(A)}}}),
        returning(RESULT_ZERO, h({c(304)}, {{0x01070100, {m(ZP)}}, {0x01070200, {m(ZP)}}})),
        returning(RESULT_ZERO, h({c(305)}, {{0x01140100, {m(ZP)}}, {0x01140200, {m(ZP)}}})),
        returning(RESULT_ZERO, h({c(306)}, {{0x05050100, {m(ZP)}}})),
        h({c(308), c(314)}, {{0x01010000, {m(ZP)}}, {0x02020000, {m(A)}}, {0x03020000, {m(A)}}}),
        h({r(316, 317)}, {{0x03020000, {m(I)}}, {0x04010000, {m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        h({r(318, 319)}, {{0x02020000, {m(S)}}}),
        h({c(320)}, {{0x02020000, {m(S)}}, {0x04010000, {m(ZCP)}}, {0x04070000, {m(ZP)}}, {0x04060300, {m(ACPZ)}}}),
        h({c(325)}, {{0x01010000, {m(ZP)}}, {0x04070000, {m(ZP)}}}),
        returning(RESULT_ZERO, h({c(331)}, {{0x02020000, {m(ISTAR)}}}, "  UpdtRepo:update:Pd Power state changed \n",
                                 DEBUG)),
        h({c(370)}, {{0x03020000, {m(API)}}, {0x03030000, {m(API)}}}),
        h({r(372, 373), c(436)}, {{0x03020000, {m(N)}}, {0x03030000, {m(N)}}, {0x04070000, {m(ZP)}}}),
        returning(RESULT_ZERO, h({c(379), c(441)}, {{0x01010000, {m(ZP)}}})),
        returning(RESULT_ZERO, h({r(383, 385)}, {{0x01010000, {m(ZP)}}, {0x010E0301, {m(APZ)}}})),
        h({c(407)}, {{0x01140100, {m(ZP)}}, {0x03020000, {m(IP)}}, {0x03080000, {g(GHASH, 4, -0x01, 0x01)}}}),
        h({c(408)}, {{0x01140100, {m(ZP)}}, {0x03020000, {m(IP)}}, {0x03080000, {g(GHASH, 4, 0x01, -0x01)}}}),
        h({c(409)}, {{0x03020000, {m(IP)}}, {0x03080000, {g(GHASH, 8, -0x02, 0x02)}}}),
        h({c(410)}, {{0x03020000, {m(IP)}}, {0x03080000, {g(GHASH, 8, 0x02, -0x02)}}}),
        h({c(411)}, {{0x03020000, {m(IP)}}, {0x03080000, {g(GHASH, 16, -0x08, 0x08)}}}),
        h({c(412)}, {{0x02020000, {m(JP), m(I)}}, {0x02060000, {g(GHASH, 4, 0x01, 0x01)}}}),
        h({c(413)}, {{0x02020000, {m(JP), m(I)}}, {0x02060000, {g(GHASH, 4, 0x08, 0x08)}}}),
        h({r(414, 416)}, {{0x03020000, {m(IP)}}, {0x03080000, {m(IP)}}}),
        h({c(419)}, {{0x01070100, {m(ZP)}}}),
        h({r(420, 421), c(424)}, {{0x02020000, {m(IP)}}, {0x02060000, {g(G, 12, -0x10)}}}),
        h({c(422)}, {{0x02020000, {g(G, 12, 0x10)}}, {0x02060000, {g(GHASH, 12, 0x10)}}}),
        h({c(423)}, {{0x02020000, {m(S)}}, {0x02060000, {g(GSTAR, 12, 0x10)}}}),
        h({r(425, 426), c(429)}, {{0x02020000, {m(A)}}, {0x03020000, {m(IP)}}, {0x03080000, {g(G, 4, -0x10)}}}),
        h({c(427)}, {{0x03020000, {g(G, 4, 0x10)}}, {0x03080000, {g(GHASH, 4, 0x10)}}}),
        h({c(428), c(430)}, {{0x02020000, {m(A)}}, {0x03020000, {m(IP)}}, {0x03080000, {g(GSTAR, 4, 0x10)}}}),
        h({c(435)}, {{0x03020000, {m(N)}}, {0x03030000, {m(N)}}}),
        h({c(440), c(645), c(648)}, {{0x07010000, {m(ZP)}}, {0x07030000, {m(ZP)}}}),
        h({r(443, 444)}, {{0x03020000, {m(N)}}, {0x03030000, {m(N)}}, {0x03100200, {m(ZP)}}, {0x04070000, {m(ZP)}}}),
        h({c(445), c(542)}, {{0x01070100, {m(ZP)}}, {0x02020000, {m(IP)}}, {0x02060000, {g(G, 8, -0x02)}}}),
        returning(RESULT_ZERO, h({c(449)}, {{0x05070100, {m(ZP)}}})),
        h({c(451)}, {}, RESET_BY_HOST, INFO),
        h({c(452)}, {{0x01010000, {m(ZP)}}, {0x010F0500, {m(A)}}, {0x02010000, {m(A)}}, {0x02020000, {m(A)}},
                     {0x03010000, {m(A)}}, {0x03020000, {m(A)}}, {0x04010000, {m(A)}}, {0x04070000, {m(A)}},
                     {0x04060300, {m(A)}}},
          RESET_BY_HOST, INFO),
        h({r(460, 461)}, {{0x01010000, {m(ZP)}}, {0x01020100, {m(ZP)}}, {0x02010000, {m(ZP)}}, {0x03010000, {m(ZP)}}}),
        h({c(462)}, {{0x01010000, {m(ZP)}}, {0x02010000, {m(ZP)}}, {0x02020000, {m(I)}}}),
        h({c(463)}, {{0x01010000, {m(ZP)}}, {0x02010000, {m(ZP)}}, {0x02020000, {m(N)}}}),
        h({c(464)}, {{0x01010000, {m(ZP)}}, {0x03010000, {m(ZP)}}, {0x03020000, {m(I)}}, {0x04010000, {m(ZCP)}},
                     {0x04060300, {m(ACPZ)}}}),
        h({c(465)}, {{0x01010000, {m(ZP)}}, {0x03010000, {m(ZP)}}, {0x03020000, {m(N)}}, {0x04010000, {m(ZCP)}}}),
        h({r(479, 480), c(580)}, {{0x02020000, {m(STATEBYTE)}}}),
        h({c(492)}, {{0x010C0100, {m(ZP)}}, {0x03020000, {m(IP)}}, {0x04010000, {m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        h({c(493)}, {{0x010C0100, {m(ZP)}}, {0x02020000, {m(IP)}}}),
        h({c(499)}, {{0x010C0100, {m(ZP)}}, {0x03020000, {m(API)}}, {0x04010000, {m(ZCP)}}, {0x04060300, {m(ACPZ)}}}),
        h({c(518), c(546)}, {{0x011C0100, {m(ZP)}}, {0x04070000, {m(ZP)}}}),
        h({c(519), r(552, 553), r(555, 556)},
          {{0x011C0100, {m(ZP)}}, {0x03010100, {m(AP2)}}, {0x04010000, {m(ZCP)}}, {0x04070100, {m(APZ)}}}),
        h({r(540, 541)}, {{0x02020000, {m(A)}}, {0x02060000, {m(ZP)}}}),
        h({c(545)}, {{0x05010000, {m(ZP)}}, {0x05030000, {m(ZP)}}, {0x05050100, {m(ZP)}}}),
        returning(RESULT_COUNTER, h({c(579), r(649, 650)}, {{0x02020000, {m(API)}}, {0x04060300, {m(ACP255)}}})),
        h({c(594), c(597)}, {{0x02020000, {m(IP)}}, {0x02060000, {g(G, 12, -0x40)}}}),
        h({c(595)}, {{0x02020000, {g(G, 12, 0x40)}}, {0x02060000, {g(GHASH, 12, 0x40)}}}),
        h({c(596)}, {{0x02020000, {m(S)}}, {0x02060000, {g(GSTAR, 12, 0x40)}}}),
        h({c(608)}, {{0x01200100, {m(ZP)}}}),
        h({c(633)}, {{0x05010000, {m(ZP)}}, {0x05050100, {m(ZP)}}}),
        h({c(634), c(636)}, {{0x02020000, {m(A)}}}),
        h({c(638)}, {{0x01010000, {m(A)}}, {0x010F0500, {m(A)}}, {0x02010000, {m(A)}}, {0x02020000, {m(A)}},
                     {0x03010000, {m(A)}}, {0x03020000, {m(A)}}, {0x04010000, {m(A)}}, {0x04070000, {m(A)}},
                     {0x04060300, {m(A)}}},
          "   UpdtRepo:update:Ctrl reset detected, done\n", INFO),
        h({r(652, 653)},
          {{0x01010000, {m(ZP)}}, {0x02010000, {m(APZ)}}, {0x02020000, {m(APZ)}}, {0x020A0000, {m(APZ)}},
           {0x09010000,
            {logAfter(APZ, "  UpdtRepo:update:DFC marked ENCL_GET_LIST cache dirty for all mbox values \n", INFO)}}},
          "  UpdtRepo:update:DFC Device Power state changed, eventCode=0x%x \n", INFO),
        h({r(655, 656)}, {{0x02020000, {m(IP)}}},
          "UpdateRepo:QX_EVT_PD_CACHE:Event code[%d] = 0x%x SeqNumber[%d] = 0x%x pdDeviceId=%d \n", INFO),
    };
    return table;
}

const Handler* handlerFor(uint32_t code)
{
    static const std::vector<const Handler*> byCode = [] {
        std::vector<const Handler*> index(MAX_EVENT_CODE + 1, nullptr);
        for (const Handler& handler : handlers())
            for (const auto& range : handler.codes)
                for (uint32_t code = range.first; code <= range.second; ++code) index[code] = &handler;
        return index;
    }();
    return code <= MAX_EVENT_CODE ? byCode[code] : nullptr;
}

// Places 0-4 of the event table rows that list opcodes; written to the trace line only.
struct TraceRow {
    uint16_t code;
    uint32_t places[5];
};
const TraceRow TRACE_ROWS[] = {
    {0, {0x01010000, 0x02010000, 0x02020000, 0x03010000, 0x03020000}},
    {4, {0x04010000, 0x03010000, 0x03020000, 0x02020000, 0x04070000}},
    {7, {0x01010000, 0x01020100, 0x01030100, 0, 0}},
    {8, {0x01010000, 0x01020100, 0x01030100, 0, 0}},
    {35, {0x01070100, 0x02060000, 0x02020000, 0, 0}},
    {36, {0x01070100, 0x02060000, 0x02020000, 0, 0}},
    {37, {0x01010000, 0x02060000, 0x02020000, 0, 0}},
    {38, {0x01070100, 0x02060000, 0x02020000, 0, 0}},
    {39, {0x01070100, 0x02060000, 0x02020000, 0, 0}},
    {44, {0x01010000, 0x01140200, 0x01070200, 0x05050100, 0}},
    {46, {0x03080000, 0x03020000, 0, 0, 0}},
    {47, {0x03080000, 0x03020000, 0, 0, 0}},
    {48, {0x03080000, 0x03020000, 0, 0, 0}},
    {49, {0x03080000, 0x03020000, 0, 0, 0}},
    {50, {0x03080000, 0x03020000, 0, 0, 0}},
    {51, {0x03080000, 0x03020000, 0, 0, 0}},
    {52, {0x03080000, 0x03020000, 0, 0, 0}},
    {53, {0x03080000, 0x03020000, 0, 0, 0}},
    {54, {0x03030000, 0x03020000, 0x04010000, 0x04060300, 0}},
    {56, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {57, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {58, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {59, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {60, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {61, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {62, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {63, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {64, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {65, {0x03080000, 0x03020000, 0, 0, 0}},
    {66, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {67, {0x03080000, 0x03020000, 0x02020000, 0, 0}},
    {68, {0x03080000, 0x03020000, 0x02020000, 0, 0}},
    {69, {0x03080000, 0x03020000, 0, 0, 0}},
    {70, {0x03080000, 0x03020000, 0, 0, 0}},
    {71, {0x03080000, 0x03020000, 0x02020000, 0, 0}},
    {72, {0x03080000, 0x03020000, 0x02020000, 0, 0}},
    {73, {0x03030000, 0x03020000, 0x04010000, 0x04060300, 0}},
    {74, {0x04070000, 0x04010000, 0x03020000, 0x04060300, 0x02020000}},
    {75, {0x04070000, 0x04010000, 0x03020000, 0x04060300, 0x02020000}},
    {76, {0x04070000, 0x04010000, 0x03020000, 0x04060300, 0x02020000}},
    {77, {0x03080000, 0x03020000, 0, 0, 0}},
    {78, {0x03080000, 0x03020000, 0, 0, 0}},
    {79, {0x03080000, 0x03020000, 0, 0, 0}},
    {80, {0x04070000, 0x04010000, 0x03020000, 0x03080000, 0x04060300}},
    {81, {0x03020000, 0x01010000, 0x04010000, 0x04060300, 0x02020000}},
    {82, {0x02020000, 0x02060000, 0x02010000, 0x04010000, 0x04060300}},
    {83, {0x02020000, 0x02060000, 0x02010000, 0x04010000, 0x04060300}},
    {84, {0x02020000, 0x02060000, 0, 0, 0}},
    {85, {0x02020000, 0x02060000, 0x02010000, 0x04010000, 0x04060300}},
    {86, {0x02020000, 0x02060000, 0x02010000, 0x04010000, 0x04060300}},
    {91, {0x02010000, 0x02020000, 0x01010000, 0x04060300, 0x04070000}},
    {94, {0x02060000, 0, 0, 0, 0}},
    {96, {0x02020000, 0, 0, 0, 0}},
    {98, {0x02060000, 0x02020000, 0x03020000, 0, 0}},
    {99, {0x02060000, 0x02020000, 0x03020000, 0, 0}},
    {100, {0x02060000, 0x02020000, 0x03020000, 0, 0}},
    {103, {0x02060000, 0, 0, 0, 0}},
    {104, {0x02060000, 0, 0, 0, 0}},
    {105, {0x04010000, 0x02060000, 0x04060300, 0x03020000, 0}},
    {106, {0x04010000, 0x02060000, 0x04060300, 0x03020000, 0}},
    {112, {0x02020000, 0x02010000, 0x01010000, 0x04070000, 0x04010000}},
    {113, {0x02020000, 0, 0, 0, 0}},
    {114, {0x02020000, 0x04060300, 0x04070000, 0, 0}},
    {132, {0x04010000, 0x04060300, 0x03020000, 0, 0}},
    {133, {0x04010000, 0x04060300, 0x03020000, 0, 0}},
    {135, {0x04010000, 0x02020000, 0x04060300, 0, 0}},
    {136, {0x04010000, 0x02020000, 0x04060300, 0, 0}},
    {138, {0x04010000, 0x01010000, 0x04070000, 0x03010100, 0x03010000}},
    {139, {0x03020000, 0x03010000, 0x04010000, 0x01010000, 0x04070000}},
    {151, {0x05050100, 0x05010000, 0x03010000, 0, 0}},
    {152, {0x05050100, 0x05010000, 0x03010000, 0, 0}},
    {153, {0x05050100, 0x05010000, 0x03010000, 0, 0}},
    {154, {0x05050100, 0x05010000, 0x03010000, 0, 0}},
    {155, {0x05050100, 0x05010000, 0x03010000, 0, 0}},
    {156, {0x05050100, 0x05010000, 0x03010000, 0, 0}},
    {161, {0x05050100, 0x05010000, 0x03010000, 0, 0}},
    {164, {0x09010000, 0x01010000, 0x07030000, 0x07010000, 0}},
    {166, {0x09010000, 0x01010000, 0x07030000, 0x07010000, 0}},
    {167, {0x09010000, 0x01010000, 0x07030000, 0x07010000, 0}},
    {194, {0x05050100, 0x05010000, 0x03010000, 0, 0}},
    {195, {0x05050100, 0x05010000, 0x03010000, 0, 0}},
    {219, {0x04010000, 0, 0x02020000, 0x04070000, 0x01010000}},
    {220, {0, 0x02020000, 0x04070000, 0x04010000, 0x04060300}},
    {223, {0x02010000, 0x02020000, 0x01010000, 0x09010000, 0x07030000}},
    {224, {0x02010000, 0x02020000, 0x01010000, 0x09010000, 0x07030000}},
    {231, {0x04010000, 0x04060300, 0, 0, 0}},
    {232, {0x04010000, 0x04060300, 0, 0, 0}},
    {247, {0x0005141C, 0xBEBC234F, 0x04010000, 0x07030000, 0x07010000}},
    {248, {0x0005141C, 0xBEBC234F, 0xECD0F000, 0x07010000, 0}},
    {249, {0x03020000, 0x02020000, 0x02010000, 0, 0}},
    {250, {0x04010000, 0x04060300, 0x03020000, 0, 0}},
    {251, {0x04010000, 0x04060300, 0x03020000, 0, 0}},
    {252, {0x04010000, 0x04060300, 0x03020000, 0, 0}},
    {264, {0x04010000, 0x02020000, 0x04070000, 0x01010000, 0}},
    {268, {0x07010000, 0x07030000, 0, 0, 0}},
    {276, {0x02060000, 0x02020000, 0x03020000, 0, 0}},
    {277, {0x02060000, 0x02020000, 0x03020000, 0, 0}},
    {278, {0x04010000, 0x02060000, 0x04060300, 0x03020000, 0}},
    {279, {0x02060000, 0x02020000, 0, 0, 0}},
    {280, {0x02060000, 0x02020000, 0, 0, 0}},
    {281, {0x02060000, 0x02020000, 0x03020000, 0, 0}},
    {282, {0x02060000, 0x02020000, 0x03020000, 0, 0}},
    {288, {0x02020000, 0, 0, 0, 0}},
    {289, {0x02020000, 0, 0, 0, 0}},
    {290, {0x02010000, 0x02020000, 0x01010000, 0x09010000, 0}},
    {291, {0x02010000, 0x02020000, 0x01010000, 0x09010000, 0}},
    {293, {0x02060000, 0x02020000, 0x03020000, 0, 0}},
    {294, {0x02060000, 0x02020000, 0x03020000, 0, 0}},
    {295, {0x02060000, 0x02020000, 0x03020000, 0, 0}},
    {299, {0x02020000, 0xECD0F000, 0, 0, 0}},
    {300, {0x02020000, 0xECD0F000, 0, 0, 0}},
    {301, {0x02020000, 0xECD0F000, 0, 0, 0}},
    {302, {0x02020000, 0xECD0F000, 0, 0, 0}},
    {303, {0x01020100, 0x01010000, 0x02020000, 0x03020000, 0}},
    {304, {0x01070200, 0x01070100, 0, 0, 0}},
    {305, {0x01140200, 0x01140100, 0, 0, 0}},
    {306, {0x05050100, 0, 0, 0, 0}},
    {308, {0x01010000, 0x01150100, 0x01150500, 0x02020000, 0x03020000}},
    {310, {0x01010000, 0x01150100, 0x01150500, 0, 0}},
    {311, {0x01010000, 0x01150100, 0x01150500, 0, 0}},
    {314, {0x01010000, 0x01150100, 0x01150500, 0x02020000, 0x03020000}},
    {316, {0x04010000, 0x03020000, 0x04060300, 0, 0}},
    {317, {0x04010000, 0x03020000, 0x04060300, 0, 0}},
    {318, {0x02020000, 0, 0, 0, 0}},
    {319, {0x02020000, 0, 0, 0, 0}},
    {320, {0x02020000, 0x04070000, 0x04010000, 0x04060300, 0}},
    {325, {0x01010000, 0x04070000, 0, 0, 0}},
    {331, {0x02020000, 0, 0, 0, 0}},
    {370, {0x03020000, 0x03030000, 0, 0, 0}},
    {372, {0x03020000, 0x03030000, 0x04070000, 0, 0}},
    {373, {0x03020000, 0x03030000, 0x04070000, 0, 0}},
    {379, {0x01010000, 0, 0, 0, 0}},
    {383, {0x01010000, 0x010E0301, 0, 0, 0}},
    {384, {0x01010000, 0x010E0301, 0, 0, 0}},
    {385, {0x01010000, 0x010E0301, 0, 0, 0}},
    {399, {0x03020000, 0x04010000, 0x04060300, 0, 0}},
    {407, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {408, {0x03080000, 0x03020000, 0x01140100, 0, 0}},
    {409, {0x03080000, 0x03020000, 0, 0, 0}},
    {410, {0x03080000, 0x03020000, 0, 0, 0}},
    {411, {0x03080000, 0x03020000, 0, 0, 0}},
    {412, {0x02060000, 0x02020000, 0, 0, 0}},
    {413, {0x02060000, 0x02020000, 0, 0, 0}},
    {414, {0x03080000, 0x03020000, 0, 0, 0}},
    {415, {0x03080000, 0x03020000, 0, 0, 0}},
    {416, {0x03080000, 0x03020000, 0, 0, 0}},
    {417, {0x02060000, 0x02020000, 0, 0, 0}},
    {418, {0x02060000, 0x02020000, 0, 0, 0}},
    {419, {0x01070100, 0, 0, 0, 0}},
    {420, {0x02060000, 0x02020000, 0, 0, 0}},
    {421, {0x02060000, 0x02020000, 0, 0, 0}},
    {422, {0x02060000, 0x02020000, 0, 0, 0}},
    {423, {0x02060000, 0x02020000, 0, 0, 0}},
    {424, {0x02060000, 0x02020000, 0, 0, 0}},
    {425, {0x03080000, 0x03020000, 0x02020000, 0, 0}},
    {426, {0x03080000, 0x03020000, 0x02020000, 0, 0}},
    {427, {0x03080000, 0x03020000, 0, 0, 0}},
    {428, {0x03080000, 0x03020000, 0x02020000, 0, 0}},
    {429, {0x03080000, 0x03020000, 0x02020000, 0, 0}},
    {430, {0x03080000, 0x03020000, 0x02020000, 0, 0}},
    {434, {0x03030000, 0x03020000, 0x04010000, 0x04060300, 0}},
    {435, {0x03020000, 0x03030000, 0, 0, 0}},
    {436, {0x03020000, 0x03030000, 0x04070000, 0, 0}},
    {440, {0x07010000, 0x07030000, 0, 0, 0}},
    {441, {0x01010000, 0, 0, 0, 0}},
    {442, {0x03030000, 0x03020000, 0x04010000, 0x04060300, 0}},
    {443, {0x03020000, 0x03030000, 0x04070000, 0x03100200, 0}},
    {444, {0x03020000, 0x03030000, 0x04070000, 0x03100200, 0}},
    {445, {0x02060000, 0x02020000, 0x01070100, 0, 0}},
    {449, {0x05070100, 0, 0, 0, 0}},
    {452, {0x01010000, 0x02010000, 0x02020000, 0x03010000, 0x03020000}},
    {460, {0x01010000, 0x01020100, 0x02010000, 0x03010000, 0}},
    {461, {0x01010000, 0x01020100, 0x02010000, 0x03010000, 0}},
    {462, {0x01010000, 0x02010000, 0x02020000, 0, 0}},
    {463, {0x01010000, 0x02010000, 0x02020000, 0, 0}},
    {464, {0x01010000, 0x03010000, 0x03020000, 0x04010000, 0x04060300}},
    {465, {0x01010000, 0x03010000, 0x03020000, 0x04010000, 0x04060300}},
    {470, {0x01010000, 0, 0, 0, 0}},
    {471, {0x01010000, 0, 0, 0, 0}},
    {472, {0x01010000, 0, 0, 0, 0}},
    {473, {0x01010000, 0, 0, 0, 0}},
    {474, {0x01010000, 0, 0, 0, 0}},
    {479, {0x02020000, 0, 0, 0, 0}},
    {480, {0x02020000, 0, 0, 0, 0}},
    {492, {0x03020000, 0x04010000, 0x04060300, 0x010C0100, 0}},
    {493, {0x02020000, 0x010C0100, 0, 0, 0}},
    {499, {0x03020000, 0x04010000, 0x04060300, 0x010C0100, 0}},
    {518, {0x011C0100, 0x04070000, 0, 0, 0}},
    {519, {0x011C0300, 0x04070100, 0x04010000, 0x03010100, 0x011C0100}},
    {540, {0x02060000, 0x02020000, 0, 0, 0}},
    {541, {0x02060000, 0x02020000, 0, 0, 0}},
    {542, {0x02060000, 0x02020000, 0x01070100, 0, 0}},
    {545, {0x05050100, 0x05010000, 0x05030000, 0, 0}},
    {546, {0x011C0100, 0x04070000, 0, 0, 0}},
    {552, {0x011C0300, 0x04070100, 0x04010000, 0x03010100, 0x011C0100}},
    {553, {0x011C0300, 0x04070100, 0x04010000, 0x03010100, 0x011C0100}},
    {555, {0x011C0300, 0x04070100, 0x04010000, 0x03010100, 0x011C0100}},
    {556, {0x011C0300, 0x04070100, 0x04010000, 0x03010100, 0x011C0100}},
    {579, {0x02020000, 0x04060300, 0, 0, 0}},
    {580, {0x02020000, 0, 0, 0, 0}},
    {594, {0x02060000, 0x02020000, 0, 0, 0}},
    {595, {0x02060000, 0x02020000, 0, 0, 0}},
    {596, {0x02060000, 0x02020000, 0, 0, 0}},
    {597, {0x02060000, 0x02020000, 0, 0, 0}},
    {608, {0x01200100, 0, 0, 0, 0}},
    {617, {0x0C050000, 0, 0, 0, 0}},
    {618, {0x0C050000, 0, 0, 0, 0}},
    {619, {0x0C050000, 0, 0, 0, 0}},
    {620, {0x0C050000, 0, 0, 0, 0}},
    {621, {0x0C050000, 0, 0, 0, 0}},
    {632, {0x09010000, 0x01010000, 0x07030000, 0x07010000, 0}},
    {633, {0x05050100, 0x05010000, 0, 0, 0}},
    {634, {0x02020000, 0, 0, 0, 0}},
    {636, {0x02020000, 0, 0, 0, 0}},
    {638, {0x01010000, 0x02010000, 0x02020000, 0x03010000, 0x03020000}},
    {639, {0x02020000, 0, 0, 0, 0}},
    {644, {0x02020000, 0, 0, 0, 0}},
    {645, {0x07030000, 0x07010000, 0, 0, 0}},
    {648, {0x07030000, 0x07010000, 0, 0, 0}},
    {649, {0x02020000, 0x04060300, 0, 0, 0}},
    {650, {0x02020000, 0x04060300, 0, 0, 0}},
    {651, {0x03020000, 0, 0, 0, 0}},
    {652, {0x02020000, 0x02010000, 0x020A0000, 0x09010000, 0x01010000}},
    {653, {0x02020000, 0x02010000, 0x020A0000, 0x09010000, 0x01010000}},
    {654, {0x02020000, 0, 0, 0, 0}},
    {655, {0x02020000, 0, 0, 0, 0}},
    {656, {0x02020000, 0, 0, 0, 0}},};

const uint32_t* tracePlaces(uint32_t code)
{
    static const uint32_t none[5] = {};
    for (const TraceRow& row : TRACE_ROWS)
        if (row.code == code) return row.places;
    return none;
}

struct RecordSize {
    uint32_t opcode;
    uint32_t size;
};
const RecordSize RECORD_SIZES[] = {
    {0x01010000, 2488}, {0x01020100, 64}, {0x01030100, 1},   {0x01070100, 16},  {0x01070200, 208},
    {0x010C0100, 64},   {0x010E0301, 32}, {0x01140100, 16},  {0x01140200, 168}, {0x011C0100, 24},
    {0x01200100, 16},   {0x02010000, 32}, {0x02020000, 512}, {0x02060000, 32},  {0x020A0000, 4},
    {0x03010000, 4104}, {0x03010100, 4},  {0x03020000, 384}, {0x03030000, 32},  {0x03080000, 36},
    {0x03100200, 16},   {0x04010000, 872}, {0x04060300, 872}, {0x04070000, 4},  {0x04070100, 16},
    {0x05010000, 64},   {0x05030000, 64}, {0x05050100, 32},  {0x05070100, 12},  {0x07010000, 392},
    {0x07030000, 168},  {0x09010000, 1},  {0x0005141C, 8},   {0xBEBC234F, 8},   {0xECD0F000, 512}};

uint32_t recordSize(uint32_t opcode)
{
    for (const RecordSize& row : RECORD_SIZES)
        if (row.opcode == opcode) return row.size;
    return 8;
}

struct ProgressBlock {
    uint32_t opcode;
    uint32_t block;
    uint32_t doneOffset;
};
const ProgressBlock PROGRESS_BLOCKS[] = {
    {0x03080000, 0, 24}, {0x03020000, qx_ld_info::PROGRESS_OFFSET, 24},
    {0x02060000, 0, 16}, {0x02020000, qx_pd_info::PROGRESS_OFFSET, 16}};

const ProgressBlock* progressBlockOf(uint32_t opcode)
{
    for (const ProgressBlock& block : PROGRESS_BLOCKS)
        if (block.opcode == opcode) return &block;
    return nullptr;
}

// One event applied to one controller cache.
class Update {
public:
    Update(const unsigned char* event, Hashmap* cache, int controllerIndex, uint32_t serverId)
        : m_event(event), m_cache(cache), m_controller(controllerIndex), m_serverId(serverId)
    {
        m_firstId = static_cast<uint16_t>(get(event, qx_evt_detail::firstId));
        m_secondId = static_cast<uint16_t>(get(event, qx_evt_detail::progressWord));
        m_byteId = static_cast<uint16_t>(get(event, qx_evt_detail::byteId));
    }

    int run(const Handler& handler, uint32_t code)
    {
        m_code = code;
        if (handler.progressLine != nullptr) {
            const uint16_t progress = static_cast<uint16_t>(get(m_event, qx_evt_progress::progress));
            const uint16_t elapsed = static_cast<uint16_t>(get(m_event, qx_evt_progress::elapsedSeconds));
            logMsg(DEBUG, handler.progressLine, m_firstId, elapsed, elapsed, progress,
                   static_cast<int>(get(m_event, qx_evt_detail::progressWord)));
        }
        for (int row = 0; row < CONTROLLER_KEY_COUNT; ++row) {
            const uint32_t opcode = static_cast<uint32_t>(std::strtoul(gControllerKeys[row], nullptr, 16));
            for (const OpMarks& ops : handler.ops) {
                if (ops.opcode != opcode) continue;
                for (const Mark& mark : ops.marks) apply(opcode, mark);
            }
        }
        if (handler.line != nullptr) {
            if (code == 652 || code == 653)
                logMsg(handler.lineLevel, handler.line, code);
            else if (code == 655 || code == 656) {
                const uint32_t sequence = static_cast<uint32_t>(get(m_event, qx_evt_detail::sequenceNumber));
                logMsg(handler.lineLevel, handler.line, code, code, sequence, sequence, m_firstId);
            } else
                logMsg(handler.lineLevel, "%s", handler.line);
        }
        switch (handler.rule) {
        case RESULT_ZERO: return 0;
        case RESULT_COUNTER: return m_counterResult;
        default: return m_result;
        }
    }

private:
    CacheNode* listOf(uint32_t opcode)
    {
        char key[12];
        formatCacheKey(opcode, key);
        return static_cast<CacheNode*>(getHashmap(m_cache, key));
    }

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
        CacheNode* head = listOf(opcode);
        void* buffer = std::calloc(1, recordSize(opcode));
        if (head == nullptr) {
            CacheListHeader* holder = create_header();
            if (holder == nullptr) {
                std::free(buffer);
                return nullptr;
            }
            insertNode(&holder->head, dirty, &key, buffer);
            head = holder->head;
            freeMem(holder);
        } else {
            CacheNode* before = head;
            insertNode(&head, dirty, &key, buffer);
            if (head == before) head = nullptr;
        }
        if (head == nullptr) {
            std::free(buffer);
            return nullptr;
        }
        storeList(opcode, head);
        return head;
    }

    void markKey(CacheNode* list, uint16_t key) { m_result = list ? updateDirtyBit(list, &key) : LAYER_EMPTY_LIST; }
    void markAll(CacheNode* list) { m_result = updateDirtyBitForAllNode(list); }

    void markOrCreate(uint32_t opcode, uint16_t key)
    {
        CacheNode* list = listOf(opcode);
        if (list == nullptr)
            addPlaceholder(opcode, key);
        else
            markKey(list, key);
    }

    void markAllOrCreate(uint32_t opcode, uint16_t key)
    {
        CacheNode* list = listOf(opcode);
        if (list == nullptr)
            addPlaceholder(opcode, key);
        else
            markAll(list);
    }

    bool pdEvents() { return getPDEventSupport(static_cast<uint16_t>(m_controller), m_serverId) != 0; }

    void markStar(uint32_t opcode, uint16_t key)
    {
        CacheNode* list = listOf(opcode);
        if (list == nullptr) {
            addPlaceholder(opcode, key);
            return;
        }
        markKey(list, key);
        if (getNode(list, &key) == nullptr) addPlaceholder(opcode, key);
    }

    bool ensureCapacity(CacheNode* node, uint32_t size)
    {
        if (node->data != nullptr && getPtrDataSize(node->data) >= size) return true;
        const size_t old = node->data ? getPtrDataSize(node->data) : 0;
        void* grown = std::realloc(node->data, size);
        if (grown == nullptr) return false;
        if (size > old) std::memset(static_cast<unsigned char*>(grown) + old, 0, size - old);
        node->data = grown;
        return true;
    }

    void editProgress(CacheNode* node, const ProgressBlock& block, const Mark& mark)
    {
        if (node->data != nullptr) {
            unsigned char* data = static_cast<unsigned char*>(node->data);
            const size_t capacity = getPtrDataSize(node->data);
            const uint32_t active = block.block, word = block.block + mark.word, done = block.block + block.doneOffset;
            if (word + 4 <= capacity) std::memcpy(data + word, m_event + 36, 4);
            if (active < capacity) data[active] = static_cast<unsigned char>((data[active] | mark.activeSet) & ~mark.activeClear);
            if (done < capacity) data[done] = static_cast<unsigned char>((data[done] | mark.doneSet) & ~mark.doneClear);
        }
        node->dirty = 0;
    }

    void addCleanEdited(uint32_t opcode, const ProgressBlock& block, const Mark& mark)
    {
        CacheNode* head = addPlaceholder(opcode, m_firstId, 0);
        if (head == nullptr) return;
        editProgress(head, block, mark);
        head->dataLength = recordSize(opcode);
    }

    void progressEdit(uint32_t opcode, const Mark& mark)
    {
        const ProgressBlock* block = progressBlockOf(opcode);
        if (block == nullptr) return;
        CacheNode* list = listOf(opcode);
        CacheNode* node = getNode(list, &m_firstId);
        if (node != nullptr) {
            if (mark.kind == GSTAR && ensureCapacity(node, recordSize(opcode))) {
                editProgress(node, *block, mark);
                node->dataLength = recordSize(opcode);
            } else {
                editProgress(node, *block, mark);
            }
            return;
        }
        if (list != nullptr) {
            if (mark.kind == GSTAR || mark.kind == GHASH) addCleanEdited(opcode, *block, mark);
            return;
        }
        if (mark.kind == GSTAR) {
            addCleanEdited(opcode, *block, mark);
        } else if (mark.kind == G279) {
            CacheNode* head = addPlaceholder(opcode, m_firstId);
            if (head != nullptr) editProgress(head, *block, mark);
        } else {
            addPlaceholder(opcode, m_firstId);
        }
    }

    void flagByte(uint32_t opcode)
    {
        const uint32_t offset = opcode == 0x01010000 ? qx_ctrl_info::alarmEnable.offset
                                : opcode == 0x01020100 ? qx_ctrl_prop::alarmEnable.offset
                                                       : 0;
        CacheNode* list = listOf(opcode);
        if (list == nullptr) {
            addPlaceholder(opcode, 0);
            return;
        }
        const uint16_t zero = 0;
        CacheNode* node = getNode(list, &zero);
        if (node == nullptr || node->dirty != 0 || node->data == nullptr) return;
        if (offset < getPtrDataSize(node->data))
            static_cast<unsigned char*>(node->data)[offset] = m_code == 8 ? 1 : 0;
    }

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
            const auto bump = [&](const Field& counter) {
                if (counter.end() <= capacity) put(data, counter, get(data, counter) + 1);
            };
            if (m_code == 96) {
                bump(qx_pd_info::predictiveFailCount);
            } else if (m_code == 113) {
                const uint8_t senseKey = static_cast<uint8_t>(get(m_event, qx_evt_detail::senseKey));
                const uint8_t asc = static_cast<uint8_t>(get(m_event, qx_evt_detail::additionalSenseCode));
                if (senseKey != 3)
                    bump(qx_pd_info::otherErrorCount);
                else if (asc != 0x5D)
                    bump(qx_pd_info::mediaErrorCount);
                else
                    bump(qx_pd_info::predictiveFailCount);
            } else if (qx_pd_info::stateByte.end() <= capacity) {
                put(data, qx_pd_info::stateByte, get(m_event, qx_evt_detail::progressWord) & 0xFF);
            }
        }
        node->dirty = 0;
    }

    void stateSwitch(uint32_t opcode)
    {
        const uint32_t previous = static_cast<uint32_t>(get(m_event, qx_evt_detail::progressWord));
        const uint32_t next = static_cast<uint32_t>(get(m_event, qx_evt_detail::newState));
        if (!((previous == 0 && next == 1) || (previous == 1 && next == 0))) return;
        const bool support = pdEvents();
        CacheNode* list = listOf(opcode);
        if (list != nullptr) {
            markAll(list);
            updateCounterForAllNodes(list);
            return;
        }
        CacheNode* head = addPlaceholder(opcode, support ? 255 : 0);
        if (head != nullptr) head->counter = 1;
    }

    void driveTest(uint32_t opcode, bool byteTest)
    {
        CacheNode* node = getNode(listOf(0x02020000), &m_byteId);
        if (node == nullptr) return;
        if (byteTest) {
            const Field& kind = qx_pd_info::deviceType;
            if (node->data == nullptr || getPtrDataSize(node->data) < kind.end() || get(node->data, kind) != 0x1F)
                return;
        }
        markOrCreate(opcode, 0);
    }

    void apply(uint32_t opcode, const Mark& mark)
    {
        switch (mark.kind) {
        case Z: markKey(listOf(opcode), 0); break;
        case I: markKey(listOf(opcode), m_firstId); break;
        case ZP: markOrCreate(opcode, 0); break;
        case IP: markOrCreate(opcode, m_firstId); break;
        case JP: markOrCreate(opcode, m_secondId); break;
        case ISTAR: markStar(opcode, m_firstId); break;
        case N: addPlaceholder(opcode, m_firstId); break;
        case A: markAll(listOf(opcode)); break;
        case APZ: {
            const bool had = listOf(opcode) != nullptr;
            markAllOrCreate(opcode, 0);
            if (had && mark.line != nullptr) logMsg(mark.level, "%s", mark.line);
            break;
        }
        case API: markAllOrCreate(opcode, m_firstId); break;
        case AP2: markAllOrCreate(opcode, 2); break;
        case ZC:
        case ZCP: {
            CacheNode* list = listOf(opcode);
            if (list == nullptr) {
                if (mark.kind == ZCP)
                    addPlaceholder(opcode, 0);
                else
                    m_result = LAYER_EMPTY_LIST;
                break;
            }
            const uint16_t zero = 0;
            markKey(list, 0);
            updateCounter(list, &zero);
            break;
        }
        case ACPZ:
        case ACP255: {
            CacheNode* list = listOf(opcode);
            if (list == nullptr) {
                addPlaceholder(opcode, mark.kind == ACPZ ? 0 : 255);
                m_counterResult = LAYER_EMPTY_LIST;
                break;
            }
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
            if (pdEvents())
                markStar(opcode, m_firstId);
            else
                markAll(listOf(opcode));
            break;
        case SP:
            if (pdEvents())
                markKey(listOf(opcode), m_firstId);
            else
                markAll(listOf(opcode));
            break;
        case VI:
        case VJ:
            updateVdDirtyBitForGivenPdId(m_controller, mark.kind == VI ? m_firstId : m_secondId,
                                         listOf(0x04010000), listOf(0x03020000));
            break;
        case V98:
            if (get(m_event, qx_evt_detail::argType) != 2)
                updateVdDirtyBitForGivenPdId(m_controller, m_firstId, listOf(0x04010000), listOf(0x03020000));
            else
                markKey(listOf(0x03020000), m_firstId);
            break;
        case G:
        case GSTAR:
        case GHASH:
        case G279: progressEdit(opcode, mark); break;
        case FLAG: flagByte(opcode); break;
        case ERRCOUNT:
        case STATEBYTE: driveRecordEdit(opcode); break;
        case STATESWITCH: stateSwitch(opcode); break;
        case DRIVETEST: driveTest(opcode, false); break;
        case DRIVETESTBYTE: driveTest(opcode, true); break;
        case ENCL112:
            if (pdEvents()) {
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
            CacheNode* before = listOf(opcode);
            if (pdEvents()) {
                markStar(opcode, m_firstId);
                if (before != nullptr) markAll(listOf(opcode));
            } else {
                markAll(before);
            }
            break;
        }
        case NOPD_A:
            if (!pdEvents()) markAll(listOf(mark.other));
            break;
        case LOG: logMsg(mark.level, "%s", mark.line); break;
        }
    }

    const unsigned char* m_event;
    Hashmap* m_cache;
    int m_controller;
    uint32_t m_serverId;
    uint32_t m_code = 0;
    uint16_t m_firstId;
    uint16_t m_secondId;
    uint16_t m_byteId;
    int m_result = 0;
    int m_counterResult = 0;
};

}  // namespace

extern "C" int updateRepository(void* eventDetail, int controllerIndex, uint32_t serverId, int unused)
{
    if (eventDetail == nullptr) return LAYER_NULL_ARGUMENT;
    Hashmap** controllers = getServerControllerArray(serverId);
    if (controllers == nullptr) return LAYER_NO_CACHE;
    const unsigned char* event = static_cast<const unsigned char*>(eventDetail);
    const uint32_t code = static_cast<uint32_t>(get(event, qx_evt_detail::code));
    if (code > MAX_EVENT_CODE) return 0;

    logMsg(FUNCTION_ENTRY, "%s \n", "updateRepository");
    const uint32_t* places = tracePlaces(code);
    logMsg(DEBUG,
           "  UpdtRepo:update:ctrlId=%d evtCode=%x argType=%x DCMD[0]=%x DCMD[1]=%x DCMD[2]=%x DCMD[3]=%x DCMD[4]=%x \n",
           controllerIndex, code, static_cast<unsigned>(get(event, qx_evt_detail::argType)), places[0], places[1],
           places[2], places[3], places[4]);

    if (controllerIndex < 0 || controllerIndex >= REPO_MAX_CONTROLLERS || controllers[controllerIndex] == nullptr)
        return 0;
    const Handler* handler = handlerFor(code);
    if (handler == nullptr) return 0;
    Update update(event, controllers[controllerIndex], controllerIndex, serverId);
    return update.run(*handler, code);
}
