// The report of a failed Gen8 command, over status blocks and failed-command
// records of the test's own, with the shipped English error text file:
// which parser a return code selects, how texts are joined per thread, every
// status kind, the DCMD status handlers, the invalid-parameter field names,
// the operating-system and command-library errors, and the text file.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libsysbase/KeyValueParser.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/kit/ErrorSpecification.h"
#include "libwebplugins/gen8/FirmwareFailuresParser.h"

namespace {

using plugins::ErrorHandler;
using plugins::ErrorParser;
using plugins::ErrorSpecification;
namespace op = opcodes::gen8;

// ZALTRA_SOURCE_DIR must expand to a string literal, because the path is made by joining adjacent
// literals at compile time.
const char* const SHIPPED_TEXTS = ZALTRA_SOURCE_DIR "/resources/home/data/conf/languages/en-US/qx_errors_spec.ini";

// Replaces the process-wide text table that the look-ups read. The old table is unloaded before
// the new pointer is stored; the other way round, the unload would act on the table just
// installed. What is installed stays in force for later tests until another call or an unload, so
// a test that installs its own file has to put the shipped one back.
void installTexts(const std::string& path)
{
    ErrorSpecification::get_instance()->unloadErrorSpecification();
    ErrorSpecification::m_pErrorSpecData.store(new utils::KeyValueParser(path, "="));
}

// Looks the expected words up in the same table the parsers use, so most expectations follow the
// wording of the text file. A missing key comes back as the key itself, which would make such a
// comparison pass on both sides; the sweep over the shipped file near the end catches that case.
std::string T(const char* key) { return ErrorSpecification::text(key); }

// A failed command as the command layer leaves it in the parameter block.
struct Failure {
    // The status block inside is addressed by byte offset in the setters below: return code at 0,
    // operating-system error at 4, status kind at 8, I/O controller status at 18, its log
    // information at 20, and kind-specific detail from 24 on.
    _COMMAND_HELPER_8_PARAMETERS params;
    // Stands for the DCMD frame that request word 0 points to. It lives inside the object so that
    // the pointer stays good as long as the Failure does.
    unsigned char frame[112];

    // Everything starts at zero, so a case names just the bytes it cares about. A fresh Failure
    // therefore has return code 0, kind 0, no extended status and no frame.
    Failure()
    {
        std::memset(&params, 0, sizeof params);
        std::memset(frame, 0, sizeof frame);
    }
    // A copy's word 0 designates the copy's own frame.
    Failure(const Failure& other) { *this = other; }
    // The setters return a reference, and the tables store copies of temporaries, so a plain
    // memberwise copy would leave word 0 pointing into a frame that is soon destroyed. Word 0 is
    // redirected when it equals the address of the source's frame. Another value, such as the
    // length 4096 used for an event-log command, is carried over unchanged.
    Failure& operator=(const Failure& other)
    {
        std::memcpy(&params, &other.params, sizeof params);
        std::memcpy(frame, other.frame, sizeof frame);
        // The test is made against the source's word 0, because the memcpy above has already put
        // the same value into this object.
        if (other.params.requestWords[0] == reinterpret_cast<std::uintptr_t>(other.frame))
            params.requestWords[0] = reinterpret_cast<std::uintptr_t>(frame);
        return *this;
    }
    // The offset counts bytes from the start of the status block. Returning the object lets a case
    // chain its setters in one expression; later setters overwrite earlier ones where their bytes
    // overlap.
    Failure& u8(std::uint32_t at, std::uint8_t v)
    {
        params.statusCopy[at] = v;
        return *this;
    }
    // Stores the low byte first. For example, u16(18, 0x8022) puts 0x22 at byte 18 and 0x80 at
    // byte 19.
    Failure& u16(std::uint32_t at, std::uint16_t v) { return u8(at, std::uint8_t(v)).u8(at + 1, std::uint8_t(v >> 8)); }
    // Built from two halves, low half first: u32(20, 0x30010403) gives the bytes 03 04 01 30 from
    // byte 20 on.
    Failure& u32(std::uint32_t at, std::uint32_t v) { return u16(at, std::uint16_t(v)).u16(at + 2, std::uint16_t(v >> 16)); }
    Failure& returnCode(std::uint32_t r) { return u32(0, r); }
    Failure& osError(std::uint32_t e) { return u32(4, e); }
    Failure& kind(std::uint32_t k) { return u32(8, k); }
    // Kind 3 routes the block to the DCMD parser, and the 16-bit DCMD status at byte 32 then
    // selects the handler.
    Failure& dcmd(std::uint16_t status) { return kind(3).u16(32, status); }
    // Bytes 24 and 25 hold the extended status for some DCMD statuses, but for others the same
    // bytes begin an argument. dcmd(6).u32(24, 0xABC), for instance, passes an unknown opcode
    // there, so ext() and a value at 24 are not to be combined.
    Failure& ext(std::uint16_t e) { return u16(24, e); }
    // A DCMD's record: command word 0x202 and word 0 at its frame.
    Failure& frameOf(std::uint32_t opcode, std::uint8_t mailbox0 = 0, std::uint16_t mailboxWord4 = 0)
    {
        params.failedCommand = opcodes::gen8::lib::DCMD;
        // The parser follows this word as a pointer when the command is a DCMD, so the Failure
        // must still be alive, or have been copied through its own operator, when it is parsed.
        params.requestWords[0] = reinterpret_cast<std::uintptr_t>(frame);
        // The opcode sits at frame byte 8 and the mailbox begins at 16, so the word written at 20
        // is mailbox bytes 4 and 5. memcpy is used because the frame is a plain byte array with no
        // promised alignment for wider types.
        std::memcpy(frame + 8, &opcode, 4);
        frame[16] = mailbox0;
        std::memcpy(frame + 20, &mailboxWord4, 2);
        return *this;
    }
    // The invalid-parameter detail: the offset, and the place by location
    // code and unit.
    Failure& invalid(std::uint32_t offset, std::uint8_t code, bool bits = false)
    {
        // Byte 30 packs the place and the unit: the location code is in the upper seven bits, and
        // the lowest bit is set when the offset counts bits. Codes below 32 are mailbox bytes and
        // code 32 + n is buffer n. invalid(12, 33, true) stores 33 * 2 + 1 = 67, which reads back
        // as buffer 1, offset 12, in bits. The 1 at byte 28 is the length that appears in the
        // generic text.
        return dcmd(10).u32(24, offset).u16(28, 1).u8(30, std::uint8_t(code << 1 | (bits ? 1 : 0)));
    }
    Failure& command(std::uint16_t word)
    {
        params.failedCommand = word;
        return *this;
    }
    // Sets a request word directly. The name tests use words 2 and 3 for the number of list
    // elements the failed command carried, which bounds the offsets that can be named.
    Failure& word(int w, std::uint64_t v)
    {
        params.requestWords[w] = v;
        return *this;
    }
};

// What a parser makes of a failure: its texts in order and the code.
struct Words {
    std::vector<std::string> texts;
    std::uint32_t code = 0;
    // Tells a return code that has no parser from a parser that ran and had nothing to say; both
    // leave the texts empty and the code 0.
    bool parsed = false;
};

// Runs the parser directly, without the joining and the per-thread storage of ErrorHandler, so a
// test sees each text on its own. Word 0 is copied as a bare pointer, so the frame read during the
// call is still the one inside f.
Words parse(Failure& f)
{
    __ERROR_PARAMS error;
    error.command = f.params.failedCommand;
    std::memcpy(error.status, f.params.statusCopy, sizeof error.status);
    std::memcpy(error.requestWords, f.params.requestWords, sizeof error.requestWords);
    std::unique_ptr<ErrorParser> parser(ErrorParser::CreateInstance(&error));
    Words words;
    // A return code outside the known ranges selects no parser. The caller sees parsed false and
    // must not expect a text or a code.
    if (!parser) return words;
    json::Array texts;
    parser->GetErrorStrings(&error, texts);
    words.parsed = true;
    // The static_cast relies on parsers inserting strings and nothing else; an element of another
    // type would make this undefined behaviour.
    for (const json::UnknownElement& t : texts) words.texts.push_back(static_cast<const json::String&>(t).Value());
    // Read after GetErrorStrings, because the parser settles the code while it produces the texts;
    // an extended status, for example, can take the place of the DCMD status.
    words.code = error.statusCode;
    return words;
}

// Gives a braced list a type. EXPECT_EQ is a template underneath and cannot deduce one from bare
// braces.
std::vector<std::string> L(std::initializer_list<std::string> texts) { return texts; }

class Gen8Errors : public ::testing::Test {
protected:
    // Runs once before the first test of this suite, not before each one, so the tests in it share
    // one table and must leave it as they found it.
    static void SetUpTestSuite() { installTexts(SHIPPED_TEXTS); }
};

// ------------------------------------------------------------ the handler

TEST_F(Gen8Errors, TheReturnCodeChoosesTheParser)
{
    struct Case {
        std::uint32_t r;
        std::vector<std::string> texts;  // with errno 5
        bool parsed;
    };
    // The values sit on both sides of each range edge. Codes 0x1000 to 0x1FFFF go to the
    // operating-system parser and 0x10000000 to 0x1FFFFFFF to the command-library parser, which
    // prints unknown codes in decimal: 0x10000000 is 268435456. 0 and 0x40000000 lead to the
    // status block, whose kind is 0 here, hence the ignore text. The remaining codes, such as
    // 0xFFF and 0x20000, get no parser.
    const std::vector<Case> cases = {
        {0, {"Ignore extented status"}, true},
        {0x40000000, {"Ignore extented status"}, true},
        {0x3FFFFFFF, {}, false},
        {0x20000000, {}, false},
        {0x0FFFFFFF, {}, false},
        {0x20000, {}, false},
        {0xFFF, {}, false},
        {0x1000, {"Communication failure"}, true},
        {0x1FFFF, {"Communication failure"}, true},
        {0x10000000, {"The error returned is :268435456"}, true},
        {0x1FFFFFFF, {"The error returned is :536870911"}, true},
    };
    for (const Case& c : cases) {
        Failure f;
        f.returnCode(c.r).osError(5);
        const Words w = parse(f);
        EXPECT_EQ(c.parsed, w.parsed) << std::hex << c.r;
        EXPECT_EQ(c.texts, w.texts) << std::hex << c.r;
    }
}

TEST_F(Gen8Errors, CheckJoinsTheTextsAndGetErrorDataHandsOnlyANonZeroCode)
{
    // A drive refused during a rebuild: the drive, the extended status, the operation.
    Failure rebuild;
    // Drive id 5 is at byte 28 and operation 2, a rebuild, at byte 30. The extended status 26 is
    // non-zero, so it replaces 11 as the reported code.
    rebuild.dcmd(11).ext(26).u16(28, 5).u8(30, 2);
    EXPECT_EQ(26, ErrorHandler::checkError(&rebuild.params));
    __ERROR_PARAMS error;
    ErrorHandler::getErrorData(&error);
    EXPECT_EQ(26u, error.statusCode);
    // Three texts become one message: the first stands alone, " Additional Info: " follows it, and
    // the rest are joined by single spaces.
    EXPECT_EQ(plugins::failure_words::fill("QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_PD", {"5"}) + " Additional Info: " +
                  T("QX8_DCMD_STAT_EXT_OPERATION_IN_PROGRESS") + " " +
                  plugins::failure_words::fill("OPERATION_TYPE", {T("QX8_OPERATION_PD_REBUILD")}),
              error.message);

    // The next check on the thread replaces it; one that sets no code hands nothing on.
    Failure unknown;
    // The unknown opcode is read as 32 bits from byte 24 and shown in lower-case hexadecimal.
    unknown.dcmd(6).u32(24, 0xABC);
    ErrorHandler::checkError(&unknown.params);
    __ERROR_PARAMS second;
    ErrorHandler::getErrorData(&second);
    EXPECT_EQ(6u, second.statusCode);
    EXPECT_EQ(plugins::failure_words::fill("QX8_DCMD_STAT_UNKNOWN_CMD", {"0xabc"}), second.message);

    Failure page;
    // A configuration-page failure yields a text but no code. checkError returns 0, and
    // getErrorData then withholds the text as well, so a caller that needs the words has to use
    // failureReport.
    page.kind(2).u8(32, 1).u8(33, 0).u8(34, 16).u8(35, 3);
    EXPECT_EQ(0, ErrorHandler::checkError(&page.params));
    __ERROR_PARAMS third;
    ErrorHandler::getErrorData(&third);
    EXPECT_EQ(0u, third.statusCode);
    EXPECT_EQ("", third.message);

    // A status with a code and no text: code N, empty description.
    Failure silent;
    silent.dcmd(145);
    ErrorHandler::checkError(&silent.params);
    __ERROR_PARAMS fourth;
    ErrorHandler::getErrorData(&fourth);
    EXPECT_EQ(145u, fourth.statusCode);
    EXPECT_EQ("", fourth.message);

    // A null block is refused with -1, and it also clears what the thread had stored: the code 145
    // from the check before does not show up in the next read.
    EXPECT_EQ(-1, ErrorHandler::checkError(nullptr));
    __ERROR_PARAMS fifth;
    ErrorHandler::getErrorData(&fifth);
    EXPECT_EQ(0u, fifth.statusCode);
}

TEST_F(Gen8Errors, AReportedFailureNeverHasCodeZeroOrAnEmptyText)
{
    struct Case {
        const char* name;
        Failure failure;
        // The fallback code from the slot. It is used when the parser sets none, and when it is 0
        // too, the report falls back to 1.
        int slotStatus;
        long long code;
        std::string text;
    };
    // Each of the four lacks something different: page has a text and no code, none has no parser
    // at all, silent has a code and no text, and nvme has neither.
    Failure page, none, silent, nvme;
    page.kind(2).u8(32, 7);
    none.returnCode(0x20000000);
    silent.dcmd(145);
    nvme.kind(5);
    const std::vector<Case> cases = {
        {"a text without a code keeps its text", page, 0x2001, 0x2001,
         plugins::FirmwareFailuresParser::createGenericErrorMessage(
             [] {
                 json::Array a;
                 for (const char* v : {"7", "0", "0", "0"}) a.Insert(json::String(v));
                 return a;
             }(),
             T("VX8_STAT_EXT_CONFIG_PAGE_INFO"))},
        {"no parser for the return code", none, 1044, 1044, "failure"},
        {"a code without a text", silent, 145, 145, "failure"},
        {"neither, from a slot that gave no status", nvme, 0, 1, "failure"},
    };
    for (Case c : cases) {
        // Code and text fall back independently. For page the slot's 0x2001 fills in the code
        // while the parsed text is kept; for silent the parsed 145 is kept and the text becomes
        // "failure".
        const ErrorHandler::Report report = ErrorHandler::failureReport(&c.failure.params, c.slotStatus);
        EXPECT_EQ(c.code, report.code) << c.name;
        EXPECT_EQ(c.text, report.text) << c.name;
    }
}

TEST_F(Gen8Errors, ThreadsFailingAtOnceEachKeepTheirOwnText)
{
    // Both threads check before either reads its block.
    std::mutex m;
    std::condition_variable cv;
    int checked = 0;
    // Run by two threads with different failures. With storage shared between threads, the later
    // check would overwrite the earlier one and both reads would show the same text.
    auto run = [&](std::uint16_t status, std::uint16_t id, __ERROR_PARAMS& out) {
        Failure f;
        f.dcmd(status).u16(24, id);
        ErrorHandler::checkError(&f.params);
        std::unique_lock<std::mutex> lock(m);
        ++checked;
        cv.notify_all();
        // The predicate covers spurious wake-ups and the thread that arrives second, which finds
        // the count at 2 and does not wait. The count is read and written under the mutex.
        cv.wait(lock, [&] { return checked == 2; });
        ErrorHandler::getErrorData(&out);
    };
    __ERROR_PARAMS first, second;
    // std::thread copies its arguments, so std::ref is needed for the results to land in first and
    // second. The joins come before the checks, which makes reading them free of a race.
    std::thread a(run, 7, 11, std::ref(first)), b(run, 8, 22, std::ref(second));
    a.join();
    b.join();
    EXPECT_EQ(7u, first.statusCode);
    EXPECT_EQ(plugins::failure_words::fill("QX8_DCMD_STAT_INVALID_ID", {"11"}), first.message);
    EXPECT_EQ(8u, second.statusCode);
    EXPECT_EQ(plugins::failure_words::fill("QX8_DCMD_STAT_DEVICE_NOT_FOUND", {"22"}), second.message);
}

// ------------------------------------------------------------ status kinds and the DCMD parser

TEST_F(Gen8Errors, TheStatusKindChoosesHowTheFailureIsPutIntoWords)
{
    using plugins::failure_words::fill;
    // The texts are compared as a list, so their number and order matter: an empty list means
    // nothing was said, while a list with one empty string means a text was made and came out
    // empty.
    struct Case {
        const char* name;
        Failure failure;
        std::vector<std::string> texts;
        std::uint32_t code;
    };
    std::vector<Case> cases;
    // Takes the Failure by value because the chained setters return a reference to a temporary,
    // which is gone at the end of the calling statement. The copy is made while that temporary
    // still exists.
    auto add = [&](const char* name, Failure f, std::vector<std::string> texts, std::uint32_t code) {
        cases.push_back({name, f, texts, code});
    };
    add("kind 8 and above say nothing", Failure().kind(8).u16(32, 5), {}, 0);
    add("DCMD status 0 says nothing", Failure().dcmd(0), {}, 0);
    add("a DCMD status without a row", Failure().dcmd(22), {"Failed with dcmd status: 22"}, 22);
    // The I/O controller's status is looked at before the DCMD's own. 0x8001 is status 1 with the
    // top bit saying that log information is valid, so the code is 1 and not 7, and the log value
    // 0 is printed.
    add("a DCMD the I/O controller failed", Failure().dcmd(7).u16(18, 0x8001),
        {T("MPI3_IOCSTATUS_INVALID_FUNCTION") + "  IOCLogInfo:0x0"}, 1);
    add("configuration page values are numbers", Failure().kind(2).u8(32, 1).u8(33, 0).u8(34, 16).u8(35, 3),
        {plugins::FirmwareFailuresParser::createGenericErrorMessage(
            [] {
                json::Array a;
                for (const char* v : {"1", "0", "16", "3"}) a.Insert(json::String(v));
                return a;
            }(),
            T("VX8_STAT_EXT_CONFIG_PAGE_INFO"))},
        0);
    // Operation numbers with a name are shown by name; 17 has none and appears as the number.
    // Operation 0 means there is none, so the next case has a single text.
    add("operation 17 is shown as its number", Failure().dcmd(13).u8(30, 17),
        {T("QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_CTRL"), fill("OPERATION_TYPE", {"17"})}, 13);
    add("operation 0 adds nothing", Failure().dcmd(13), {T("QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_CTRL")}, 13);
    // The I/O controller and the other kinds.
    add("IOC status and a log-information row",
        Failure().kind(1).u16(18, 0x8022).u32(20, 0x30010403),
        {T("MPI3_IOCSTATUS_CONFIG_INVALID_PAGE") + " " + T("IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_MIN_CHIP_REV")},
        0x22);
    // The success status contributes an empty part, and the log text is still appended after a
    // space, which explains the leading blank.
    add("IOC success with log information", Failure().kind(1).u16(18, 0x8000).u32(20, 0x30010404),
        {" " + T("IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_RUBYDRV")}, 0);
    // Unlike the silent kinds, this one produces a text that is empty.
    add("no IOC status at all", Failure().kind(1), {""}, 0);
    add("an IOC status without a row", Failure().kind(1).u16(18, 0x0005), {"The error returned is 5"}, 5);
    add("unknown log information", Failure().kind(1).u16(18, 0x8005).u32(20, 0x80000001),
        {"The error returned is 5  IOCLogInfo:0x80000001"}, 5);
    add("the download version mismatch", Failure().kind(1).u16(18, 0x8000).u32(20, 0x30010492),
        {" Component Image download complete. Offline activation failed-IOC Status: The IOC has detected an error "
         "during Component Image validation. Download validation - The update is not allowed because of version "
         "mismatch. Min version: (8.18.0)"},
        0);
    add("the firmware version check", Failure().kind(1).u16(18, 0x8000).u32(20, 0x85373073),
        {" FIRMWARE VERSION CHECK FAILURE : Download validation - The update is not allowed because of version "
         "mismatch. Min version: (8.18.0)"},
        0);
    // The value keeps the lower digits of 0x30010492 but has 8 as its top digit instead of 3. The
    // special text depends on the whole value, so this one falls through to the raw number.
    add("the two codes under each other's type", Failure().kind(1).u16(18, 0x8000).u32(20, 0x80010492),
        {"  IOCLogInfo:0x80010492"}, 0);
    add("a type-3 code in a gap of the table", Failure().kind(1).u16(18, 0x8000).u32(20, 0x3001040A),
        {"  IOCLogInfo:0x3001040a"}, 0);
    // 0x0022 lacks the top bit 0x8000. The log value, which would have a text of its own, is
    // therefore left out.
    add("log information not valid is not read", Failure().kind(1).u16(18, 0x0022).u32(20, 0x30010403),
        {T("MPI3_IOCSTATUS_CONFIG_INVALID_PAGE")}, 0x22);
    add("ignore", Failure().kind(0).u32(0, 0x40000001), {"Ignore extented status"}, 0);
    add("SCSI status and state 0", Failure().kind(4), {}, 0);
    // The sense data starts at byte 64 and its length is at 60. In the fixed format, 0x70, the key
    // is sense byte 2 and ASC and ASCQ are bytes 12 and 13, so the 0x24 stored at 76 is reported
    // as ASC 36. The values are printed in decimal.
    add("SCSI check condition with fixed sense", Failure().kind(4).u16(58, 2).u32(60, 18).u8(64, 0x70).u8(66, 5).u8(76, 0x24),
        {T("MPI3_SCSI_STATUS_CHECK_CONDITION"), "(SenseFormat:112; SenseKey:5; ASC:36; ASCQ:0)"}, 2);
    // In the descriptor format, 0x72, the key, ASC and ASCQ follow the format byte directly, at
    // sense bytes 1, 2 and 3.
    add("SCSI descriptor sense", Failure().kind(4).u16(58, 2).u32(60, 8).u8(64, 0x72).u8(65, 3).u8(66, 0x11).u8(67, 1),
        {T("MPI3_SCSI_STATUS_CHECK_CONDITION"), "(SenseFormat:114; SenseKey:3; ASC:17; ASCQ:1)"}, 2);
    // The sense length at byte 60 is 0, so no sense text is added.
    add("SCSI check condition without sense", Failure().kind(4).u16(58, 2), {T("MPI3_SCSI_STATUS_CHECK_CONDITION")}, 2);
    add("SCSI state 3 has two rows", Failure().kind(4).u16(56, 3),
        {T("MPI3_SCSI_STATE_SENSE_MASK"), T("MPI3_SCSI_STATE_SENSE_NOT_AVAILABLE")}, 0);
    // A format that is neither fixed nor descriptor is not decoded: key 5, ASC 32 and ASCQ 0 are
    // reported although the sense bytes are zero.
    add("SCSI sense of an unknown format", Failure().kind(4).u16(58, 2).u32(60, 4),
        {T("MPI3_SCSI_STATUS_CHECK_CONDITION"), "(SenseFormat:0; SenseKey:5; ASC:32; ASCQ:0)"}, 2);
    // The status is still handed on as the code when no row describes it.
    add("SCSI status 0x41 and state 0x0C have no text", Failure().kind(4).u16(58, 0x41).u16(56, 0x0C), {}, 0x41);
    add("NVMe says nothing", Failure().kind(5).u8(24, 6).u16(152, 2), {}, 0);
    add("PEL gives its log status as the code", Failure().kind(6).u16(24, 0x1234), {}, 0x1234);
    add("download with return code 0 and no log information", Failure().kind(7).u16(18, 0x0022), {}, 0);
    // The same kind as the case before, but its return code is not 0, and that is what lets the
    // I/O controller status be reported.
    add("download with a return code", Failure().kind(7).u32(0, 0x40000000).u16(18, 0x00B2),
        {T("MPI3_IOCSTATUS_CI_VALIDATION_FAILED")}, 0xB2);
    for (Case& c : cases) {
        // parse takes a non-const reference, which works here because the vector and the loop
        // variable are not const.
        const Words w = parse(c.failure);
        EXPECT_EQ(c.texts, w.texts) << c.name;
        EXPECT_EQ(c.code, w.code) << c.name;
    }
}

TEST_F(Gen8Errors, TemplatesAreFilledByArgumentNumber)
{
    auto fill = [](std::vector<std::string> args, const std::string& text) {
        json::Array a;
        for (const std::string& s : args) a.Insert(json::String(s));
        return plugins::FirmwareFailuresParser::createGenericErrorMessage(a, text);
    };
    EXPECT_EQ("5 and 7", fill({"5", "7"}, "{0} and {1}"));
    // A place without an argument becomes empty, and the text around it stays.
    EXPECT_EQ("a, b and ", fill({"a", "b"}, "{0}, {1} and {2}"));
    EXPECT_EQ("x x", fill({"x"}, "{0} {0}"));
    // Braces without a number count as place 0.
    EXPECT_EQ("first", fill({"first", "second"}, "{name}"));
    EXPECT_EQ("no places", fill({"a"}, "no places"));
    // An opening brace that is never closed is copied as ordinary text.
    EXPECT_EQ("open {0", fill({"a"}, "open {0"));
    // A number too large for any integer type must neither throw nor index the arguments; it
    // counts as a place with no argument.
    EXPECT_EQ("", fill({"a"}, "{99999999999999999999999}"));
}

// ------------------------------------------------------------ DCMD status handlers

TEST_F(Gen8Errors, EachDcmdStatusHasItsTextsAndCode)
{
    using plugins::failure_words::fill;
    struct Case {
        const char* name;
        Failure failure;
        std::vector<std::string> texts;
        std::uint32_t code;
    };
    // What a handler shows in place of a device number when the id is 0xFFFF.
    const std::string noDevice = T("Persistent_ID_INVALID");
    // The code is usually the extended status when there is one and the DCMD status otherwise, but
    // several handlers differ, so each row states it. Status 2 with extended status 54 keeps code
    // 2 and reads the units from a bitmap at byte 26: 0x000A has bits 1 and 3 set, giving "1,3".
    // Type or reason numbers past the end of their table are printed as numbers, such as reason
    // 20.
    const std::vector<Case> cases = {
        {"1 without an extended status", Failure().dcmd(1), {}, 1},
        {"1 with reboot and a reason", Failure().dcmd(1).ext(2).u8(26, 5),
         {T("QX8_DCMD_STAT_EXT_HOST_REBOOT_REQUIRED"), T("QX8_INFO_RC_SET_FACTORY_DEFAULTS")}, 2},
        {"1 with a reason past the table", Failure().dcmd(1).ext(53).u8(26, 20),
         {fill("QX8_DCMD_STAT_EXT_SCSI_CMD_FAILED", {"20"}), T("QX8_DCMD_STAT_EXT_SCSI_CMD_FAILED"), "20"}, 53},
        {"2 with allocation units 1 and 3", Failure().dcmd(2).ext(54).u16(26, 0x000A),
         {fill("QX8_DCMD_STAT_EXT_AU_CMD_STATUS", {"1,3"})}, 2},
        {"2 with no allocation unit", Failure().dcmd(2).ext(54), {fill("QX8_DCMD_STAT_EXT_AU_CMD_STATUS", {""})}, 2},
        {"2 with another extended status", Failure().dcmd(2).ext(9), {T("QX8_DCMD_STAT_EXT_PD_WRONG_STATE")}, 9},
        {"an extended-status template reached by the lookup has no arguments", Failure().dcmd(11).ext(54),
         {plugins::failure_words::fill("QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_PD", {"0"}),
          plugins::failure_words::fill("QX8_DCMD_STAT_EXT_AU_CMD_STATUS", {})},
         54},
        {"3 keeps only the device text", Failure().dcmd(3).ext(6).u16(26, 0xFFFF),
         {fill("QX8_DCMD_STAT_HW_ERROR", {noDevice})}, 6},
        {"4", Failure().dcmd(4).u32(24, 70000).u32(28, 2), {fill("QX8_DCMD_STAT_FW_ERROR", {"70000", "2"})}, 4},
        {"5", Failure().dcmd(5), {T("QX8_DCMD_STAT_INSUFFICIENT_MEMORY")}, 5},
        {"6 in lower-case hexadecimal", Failure().dcmd(6).u32(24, 0x0300FE), {fill("QX8_DCMD_STAT_UNKNOWN_CMD", {"0x300fe"})}, 6},
        {"9", Failure().dcmd(9).u16(24, 4), {fill("QX8_DCMD_STAT_INVALID_SEQUENCE_NUMBER", {"4"})}, 9},
        {"11 on no drive", Failure().dcmd(11).ext(9).u16(28, 0xFFFF),
         {fill("QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_PD", {noDevice}), T("QX8_DCMD_STAT_EXT_PD_WRONG_STATE")}, 9},
        {"11 without an extended status", Failure().dcmd(11).u16(28, 3),
         {fill("QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_PD", {"3"}), T("QX8_DCMD_STAT_EXT_NONE")}, 11},
        {"12 names the virtual drive", Failure().dcmd(12).u16(26, 2).u8(30, 7),
         {fill("QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_LD", {"2"}), T("QX8_DCMD_STAT_EXT_NONE"),
          fill("OPERATION_TYPE", {T("QX8_OPERATION_LD_CC")})},
         12},
        {"13 with an extended status", Failure().dcmd(13).ext(26).u8(30, 8),
         {T("QX8_DCMD_STAT_EXT_OPERATION_IN_PROGRESS"), fill("OPERATION_TYPE", {T("QX8_OPERATION_LD_BGI")})}, 26},
        {"14", Failure().dcmd(14), {T("QX8_DCMD_STAT_FW_INIT_NOT_COMPLETE")}, 14},
        {"15 without a limit type", Failure().dcmd(15).ext(32).u16(26, 4).u16(28, 2),
         {T("QX8_DCMD_STAT_EXT_OPERATION_LIMIT_EXCEED"),
          fill("QX8_DCMD_STAT_CMD_MAX_LIMIT_EXCEEDED", {"4", "2", T("QX8_LIMIT_TYPE_NONE")})},
         32},
        {"15 with a limit type", Failure().dcmd(15).ext(32).u16(26, 4).u16(28, 2).u8(30, 3),
         {fill("QX8_DCMD_STAT_CMD_MAX_LIMIT_EXCEEDED", {"4", "2", T("QX8_LIMIT_TYPE_ARRAY")})}, 32},
        {"15 with a limit type past the table", Failure().dcmd(15).u8(30, 40),
         {fill("QX8_DCMD_STAT_CMD_MAX_LIMIT_EXCEEDED", {"0", "0", "40"})}, 15},
        {"16", Failure().dcmd(16).u16(24, 1).u16(26, 0xFFFF).u8(28, 1),
         {fill("QX8_DCMD_STAT_CMD_PD_MIX_NOT_ALLOWED",
               {"1", noDevice, fill("PD_MIX_TYPE", {T("QX8_PDMIX_TYPE_HDD_SSD")})})},
         16},
        {"17", Failure().dcmd(17), {T("QX8_DCMD_STAT_CMD_NEED_FORCE")}, 17},
        {"19", Failure().dcmd(19), {"The requested operation cannot be completed because Firmware is not responding"}, 19},
        {"134", Failure().dcmd(134), {T("QX8_DCMD_STAT_UNKNOWN_QUERY_TYPE")}, 134},
        {"142", Failure().dcmd(142),
         {"The requested operation cannot be completed because combination of lane mapping is unsupported"}, 142},
        {"145 without an extended status", Failure().dcmd(145), {}, 145},
        {"145 with an extended status without a row", Failure().dcmd(145).ext(52), {}, 145},
        {"146 with an extended status", Failure().dcmd(146).ext(3), {T("QX8_DCMD_STAT_EXT_CTRL_RESET_REQUIRED")}, 3},
        {"20", Failure().dcmd(20).u16(24, 300), {fill("QX8_DCMD_STAT_PERSISTENT_ID_NOT_AVAILABLE", {"300"})}, 20},
        {"21", Failure().dcmd(21), {T("QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_ARRAY")}, 21},
        {"128 without an extended status", Failure().dcmd(128), {T("QX8_DCMD_STAT_FOREIGN_CONFIG_INCOMPLETE")}, 128},
        {"128 with any extended status", Failure().dcmd(128).ext(52),
         {T("QX8_DCMD_STAT_EXT_NO_FOREIGN_CONFIG_TO_IMPORT")}, 128},
        {"129", Failure().dcmd(129), {T("QX8_DCMD_STAT_LOCK_KEY_ALREADY_PRESENT")}, 129},
        {"130", Failure().dcmd(130), {T("QX8_DCMD_STAT_LOCK_KEY_NOT_PRESENT")}, 130},
        {"131", Failure().dcmd(131), {T("QX8_DCMD_STAT_INCORRECT_LOCK_KEY")}, 131},
        {"131 with an extended status", Failure().dcmd(131).ext(21).u8(26, 2).u8(27, 5),
         {fill("QX8_DCMD_STAT_INCORRECT_LOCK_KEY_EXT", {"2", "5"})}, 21},
        {"153 reaches the lock-key handler", Failure().dcmd(153), {T("QX8_DCMD_STAT_INCORRECT_LOCK_KEY")}, 153},
        {"153 within the delay", Failure().dcmd(153).ext(73).u16(26, 30),
         {T("QX8_DCMD_STAT_INCORRECT_LOCK_KEY"),
          "Lock key apply command is retried within the time-delay period specified. Please retry after 30 seconds "
          "from the first failed attempt."},
         153},
        {"132 with an extended status", Failure().dcmd(132).ext(21).u8(26, 1).u8(27, 3),
         {fill("QX8_DCMD_STAT_INCORRECT_SECRET_KEY_EXT", {"1", "3"})}, 21},
        {"135", Failure().dcmd(135), {T("QX8_DCMD_STAT_PSEC_INVALID_EXPORT")}, 135},
        {"136", Failure().dcmd(136), {T("QX8_DCMD_STAT_PSEC_INVALID_IMPORT")}, 136},
        {"137", Failure().dcmd(137), {T("QX8_DCMD_STAT_PSEC_INVALID_CERTIFICATE")}, 137},
        {"144", Failure().dcmd(144), {T("QX8_DCMD_STAT_PSEC_SLOT_SEALED")}, 144},
        // Invalid parameters: by the failed DCMD's opcode, or the place when there is no frame.
        {"10 with the drive-state DCMD", Failure().invalid(2, 0).frameOf(op::SET_PD_STATE),
         {"Invalid parameter: SeqNum"}, 10},
        {"10 with a DCMD without a mapper", Failure().invalid(2, 0).frameOf(0x05000000),
         {"Invalid parameter - 0x5000000"}, 10},
        {"10 without a frame", Failure().invalid(12, 33, true),
         {fill("QX8_DCMD_STAT_INVALID_PARAMETER", {"buffer", "1", "12", "1", "bit(s)"})}, 10},
        // Word 0 of another command is a length, never followed.
        {"10 recorded by an event-log command", Failure().invalid(4, 2).command(opcodes::gen8::lib::EVENT_LOG).word(0, 4096),
         {fill("QX8_DCMD_STAT_INVALID_PARAMETER", {"mbox", "2", "4", "1", "byte(s)"})}, 10},
    };
    // The table is const and parse needs a modifiable Failure, so each row is copied. The copy
    // operator keeps word 0 on the copy's own frame for rows made with frameOf.
    for (Case c : cases) {
        const Words w = parse(c.failure);
        EXPECT_EQ(c.texts, w.texts) << c.name;
        EXPECT_EQ(c.code, w.code) << c.name;
    }
}

// ------------------------------------------------------------ invalid-parameter names

TEST_F(Gen8Errors, TheRejectedFieldIsNamedFromTheDcmdsStructure)
{
    struct Case {
        const char* name;
        std::uint32_t opcode;
        // Some mappers choose by the request rather than by the rejected place: for
        // GET_QUERY_LIST, 0x40 here selects the query mapper and 0x41 the virtual-drive one.
        std::uint8_t mailbox0;
        // The value the command asked for, such as the drive state 0x2000, which the text names as
        // online.
        std::uint16_t mailboxWord4;
        // Counted in bits when the bits flag is set and in bytes otherwise. Rows written as 12 * 8
        // + 1 mean byte 12, bit 1; the plain 102 is byte 12, bit 6.
        std::uint32_t offset;
        std::uint8_t code;  // mailbox byte c, or buffer c - 32
        bool bits;
        // Element counts for list parameters. Offset 16 of the spare list is named with 3 elements
        // and is past the end with 2; offset 10 of the pinned cache is named with 5 elements, and
        // not with 0.
        std::uint64_t word2, word3;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"import, another place", op::IMPORT_FOREIGN_CONFIG, 0, 0, 0, 1, false, 0, 0, "Invalid parameter: Invalid parameter"},
        {"import, mailbox 0", op::IMPORT_FOREIGN_CONFIG, 0, 0, 0, 0, false, 0, 0, "Invalid parameter: SeqNum"},
        {"drive state online", op::SET_PD_STATE, 0, 0x2000, 0, 4, false, 0, 0, "Invalid parameter: PD state online"},
        {"drive state 0", op::SET_PD_STATE, 0, 0, 0, 4, false, 0, 0, "Invalid parameter"},
        {"drive reference, offset inside a field", op::SET_PD_STATE, 0, 0, 1, 0, false, 0, 0,
         "Invalid parameter: not found"},
        {"query list kind", op::GET_QUERY_LIST, 0x40, 0, 0, 0, false, 0, 0, "Invalid parameter: Query type list"},
        {"query list, another kind goes to the virtual-drive mapper", op::GET_QUERY_LIST, 0x41, 0, 0, 0, false, 0, 0,
         "Invalid parameter: Invalid targetID"},
        {"delete", op::DELETE_LD, 0, 0, 0, 4, false, 0, 0,
         "Invalid parameter: Option purge the cache before deleting logical PD"},
        {"resume drive operation", op::RESUME_PD_OPS, 0, 0, 0, 4, false, 0, 0, "Invalid parameter: PD operation"},
        {"personality", op::SET_CTRL_PERSONALITY_INFO, 0, 2, 0, 4, false, 0, 0, "Invalid parameter: Personality RAID"},
        {"personality force", op::SET_CTRL_PERSONALITY_INFO, 0, 0, 0, 6, false, 0, 0,
         "Invalid parameter: Force personality change option"},
        {"span list count", op::GET_CONFIG_SPAN_LIST, 0, 0, 0, 2, false, 0, 0, "Invalid parameter: Total PD count"},
        {"span list, another place", op::GET_CONFIG_SPAN_LIST, 0, 0, 0, 5, false, 0, 0, "Invalid parameter"},
        {"spare request value", op::ASSIGN_SPARE_DRIVE, 7, 0, 0, 0, false, 0, 0,
         "Invalid parameter: Wrong value 7 for mbox"},
        {"spare record below its first row", op::ASSIGN_SPARE_DRIVE, 0, 0, 5, 33, true, 0, 0,
         "Invalid parameter: PersistentId"},
        {"spare type flag", op::ASSIGN_SPARE_DRIVE, 0, 0, 12 * 8 + 1, 33, true, 0, 0, "Invalid parameter: IsEnclAffinity"},
        {"spare list element", op::ASSIGN_SPARE_DRIVE, 0, 0, 16, 34, false, 0, 3, "Invalid parameter: ArrayHeader"},
        {"spare list past the elements", op::ASSIGN_SPARE_DRIVE, 0, 0, 16, 34, false, 0, 2, "Invalid parameter"},
        {"configuration, logical-drive parameters", op::ADD_CONFIG_DATA, 0, 0, 36, 37, false, 0, 0,
         "Invalid parameter: EncryptionType"},
        {"configuration, past the parameters", op::ADD_CONFIG_DATA, 0, 0, 72, 37, false, 0, 0, "Invalid parameter"},
        {"configuration, inside a field", op::ADD_CONFIG_DATA, 0, 0, 17, 33, false, 0, 0, "Invalid parameter: not found"},
        {"configuration, header", op::ADD_CONFIG_DATA, 0, 0, 4, 34, false, 0, 0,
         "Invalid parameter: NumberOfArrayElements"},
        {"controller flags, bytes", op::SET_CTRL_PROPS, 0, 0, 12, 33, false, 0, 0, "Invalid parameter: FlagsAuto Rebuild"},
        {"controller flags, bits", op::SET_CTRL_PROPS, 0, 0, 102, 33, true, 0, 0, "Invalid parameter: FlagsCopyBack"},
        {"controller properties, inside a field", op::SET_CTRL_PROPS, 0, 0, 13, 33, false, 0, 0,
         "Invalid parameter: not found"},
        {"controller properties, mailbox", op::SET_CTRL_PROPS, 0, 0, 0, 0, false, 0, 0, "Invalid parameter"},
        {"controller properties, inside the reference", op::SET_CTRL_PROPS, 0, 0, 10, 33, false, 0, 0,
         "Invalid parameter: SeqNum"},
        {"controller properties, first byte of the reference", op::SET_CTRL_PROPS, 0, 0, 9, 33, false, 0, 0,
         "Invalid parameter: Reserved"},
        {"degraded media, a multi-bit field", op::SET_CTRL_PROPS, 0, 0, 92 * 8 + 5, 33, true, 0, 0,
         "Invalid parameter: PdDegradedMediaFor PD degraded media threshold error"},
        {"degraded media, its single bit", op::SET_CTRL_PROPS, 0, 0, 92 * 8 + 2, 33, true, 0, 0,
         "Invalid parameter: PdDegradedMediaFor corrective action based on SMARTer"},
        {"a wild bit offset is named at the map's last row", op::SET_CTRL_PROPS, 0, 0, 0xFFFFFFF0, 33, true, 0, 0,
         "Invalid parameter: Name"},
        {"header info, a multi-bit field", op::SET_CTRL_PROPS, 0, 0, 4, 33, true, 0, 0, "Invalid parameter: InfoStatus"},
        {"patrol read bitmap element", op::SET_PATROL_READ_PROPS, 0, 0, 10, 34, false, 0, 3,
         "Invalid parameter: Pad"},
        {"patrol read, another place", op::SET_PATROL_READ_PROPS, 0, 0, 0, 3, false, 0, 0,
         "Invalid parameter: Invalid parameter"},
        {"consistency-check header", op::SET_CC_SCHEDULE_PROPS, 0, 0, 4, 33, false, 0, 0,
         "Invalid parameter: AvailableSizeInBytes"},
        {"virtual-drive flags", op::SET_LD_PROPS, 0, 0, 35, 33, false, 0, 0, "Invalid parameter: not foundUnmapEnabled"},
        {"virtual-drive reference", op::SET_LD_PROPS, 0, 0, 11, 33, false, 0, 0, "Invalid parameter: Reserved"},
        {"expansion reference list element", op::START_LD_OCE, 0, 0, 14, 34, false, 0, 4, "Invalid parameter: SeqNum"},
        {"pinned cache element", op::DISCARD_PINNED_CACHE, 0, 0, 10, 33, false, 5, 0, "Invalid parameter: Reserved"},
        {"pinned cache past the elements", op::DISCARD_PINNED_CACHE, 0, 0, 20, 33, false, 5, 0, "Invalid parameter"},
        {"pinned cache without elements", op::DISCARD_PINNED_CACHE, 0, 0, 10, 33, false, 0, 0, "Invalid parameter"},
        {"lock key string", op::APPLY_PD_LOCK_KEY, 0, 0, 10, 34, false, 0, 0, "Invalid parameter: KeyString"},
        {"lock key at 8", op::APPLY_PD_LOCK_KEY, 0, 0, 8, 35, false, 0, 0, "Invalid parameter"},
        {"lock key portable", op::APPLY_PD_LOCK_KEY, 0, 0, 521, 34, false, 0, 0, "Invalid parameter: IsPortable"},
        {"lock key itself", op::APPLY_PD_LOCK_KEY, 0, 0, 528, 35, false, 0, 0, "Invalid parameter: Key"},
        {"secret key reference", op::APPLY_CTRL_SECRET_KEY, 0, 0, 40, 0, false, 0, 0, "Invalid parameter: Reserved"},
        {"automatic configuration defaults", op::SET_AUTO_CONFIG_PROPS, 0, 0, 0, 0, false, 0, 0,
         "Invalid parameter  Autoconfig Defaults"},
        {"automatic configuration, another mailbox byte", op::SET_AUTO_CONFIG_PROPS, 0, 0, 0, 1, false, 0, 0,
         "Invalid parameter"},
        {"immediate automatic configuration", op::SET_AUTO_CONFIG_PROPS_DEFAULT, 0, 0, 12, 33, false, 0, 0,
         "Invalid parameter  ImmediateAutoCfgOption"},
    };
    for (const Case& c : cases) {
        Failure f;
        // The three setters touch separate parts: the status bytes, the frame with word 0, and
        // words 2 and 3. f is a local that outlives the parse, so word 0 stays valid.
        f.invalid(c.offset, c.code, c.bits).frameOf(c.opcode, c.mailbox0, c.mailboxWord4).word(2, c.word2).word(3, c.word3);
        const Words w = parse(f);
        EXPECT_EQ(L({c.text}), w.texts) << c.name;
        // Naming the field does not change the code: it remains the DCMD status 10, whether or not
        // a name was found.
        EXPECT_EQ(10u, w.code) << c.name;
    }
}

TEST_F(Gen8Errors, ElementNamesAndNearestOffsets)
{
    // The row with an empty name ends the map; the search functions get no length, so a map
    // without it would be read past its end.
    static const plugins::__OFFSET_VARNAME_MAPS map[] = {{4, "Four"}, {8, "Eight"}, {0, ""}};
    std::string one = "x", two = "xy";
    EXPECT_TRUE(plugins::FirmwareFailuresParser::GetElementDescription(map, 8, one));
    // A name is appended to what the string already holds. With one character there, it follows
    // directly; with two, "; " is put in between, as the next check shows.
    EXPECT_EQ("xEight", one);
    EXPECT_TRUE(plugins::FirmwareFailuresParser::GetElementDescription(map, 4, two));
    EXPECT_EQ("xy; Four", two);
    EXPECT_FALSE(plugins::FirmwareFailuresParser::GetElementDescription(map, 5, two));
    // The second miss in a row returns false too, but does not add "not found" again.
    EXPECT_FALSE(plugins::FirmwareFailuresParser::GetElementDescription(map, 6, two));
    EXPECT_EQ("xy; Four; not found", two);

    plugins::FirmwareFailuresParser parser;
    __ERROR_PARAMS error;
    // Byte 30 is the place and unit byte; its lowest bit makes the offsets below count bits.
    error.status[30] = 1;  // bits
    // Both outputs start at 99, a value neither call should leave, so an output that was not
    // written would be noticed.
    std::uint32_t nearest = 99;
    std::uint16_t bit = 99;
    // Bit 7 lies in byte 0, before the first row at 4. The nearest offset is then 0, and the bit
    // is counted from there: 7.
    parser.GetNearestOffset(&error, map, 7, nearest, bit);
    EXPECT_EQ(0u, nearest);
    EXPECT_EQ(7u, bit);
    // Bit 59 lies in byte 7. The last row not beyond it is 4, and the bit is counted from that
    // row's start: 59 - 4 * 8 = 27.
    parser.GetNearestOffset(&error, map, 8 * 7 + 3, nearest, bit);
    EXPECT_EQ(4u, nearest);
    EXPECT_EQ(27u, bit);
}

// ------------------------------------------------------------ operating system and command library

TEST_F(Gen8Errors, OperatingSystemAndCommandLibraryFailures)
{
    struct Case {
        std::uint32_t r, e;
        std::vector<std::string> texts;
        std::uint32_t code;
    };
    // In the 0x10xx rows the reported code is the error value e, not the return code, and the text
    // is chosen mainly from e: 0x1042 with 0x1041 reads as the IOCTL failure. When e has no text
    // it is printed in hexadecimal. In the rows from 0x10000000 up, the return code itself
    // supplies both code and text.
    const std::vector<Case> cases = {
        {0x1003, 0x1003, {"Access denied, require admin privileges."}, 0x1003},
        {0x1003, 5, {"The error returned is 0x5 "}, 5},
        {0x1005, 0x1005, {"Communication failure"}, 0x1005},
        {0x1041, 16, {"Device or resource busy"}, 16},
        {0x1041, 12, {"The error returned is 0xc "}, 12},
        {0x1002, 61, {"No data available"}, 61},
        {0x1042, 0x1041, {"Linux IOCTL Failed."}, 0x1041},
        {0x1042, 0, {"The error returned is 0x0 "}, 0},
        {0x10000010, 0, {T("VX8_ERR_UNKNOWN_MPI_REPLY_TYPE")}, 0x10000010},
        {0x10020003, 0, {T("VX8_ERR_LINUX_SYSFS")}, 0x10020003},
        {0x10000000, 0, {"The error returned is :268435456"}, 0x10000000},
    };
    for (const Case& c : cases) {
        Failure f;
        f.returnCode(c.r).osError(c.e);
        const Words w = parse(f);
        EXPECT_EQ(c.texts, w.texts) << std::hex << c.r << " " << c.e;
        EXPECT_EQ(c.code, w.code) << std::hex << c.r << " " << c.e;
    }
}

// ------------------------------------------------------------ the text file

// Every failure the parsers can describe reads as words from the shipped
// file: no text shows a key or an unfilled placeholder.
TEST_F(Gen8Errors, TheShippedFileNamesEveryKeyTheParsersLookUp)
{
    std::vector<Failure> failures;
    // e % 22 runs the operation number through 0 to 21 alongside the extended statuses, so numbers
    // with and without a name both occur.
    for (std::uint16_t e = 0; e <= 70; ++e) failures.push_back(Failure().dcmd(11).ext(e).u8(30, std::uint8_t(e % 22)));
    for (std::uint8_t t = 0; t < 16; ++t) failures.push_back(Failure().dcmd(15).u8(30, t));
    for (std::uint8_t t = 0; t < 16; ++t) failures.push_back(Failure().dcmd(16).u8(28, t));
    for (std::uint8_t r = 0; r < 16; ++r) failures.push_back(Failure().dcmd(1).ext(2).u8(26, r));
    // The counter is 16 bits wide because an 8-bit one would wrap before reaching 256 and the loop
    // would not end. 0xFFFF at byte 26 also brings in the no-device text for handlers that read an
    // id there.
    for (std::uint16_t s = 1; s < 256; ++s) failures.push_back(Failure().dcmd(s).u16(26, 0xFFFF));
    // One counter drives two tables: the low byte of the status, with the log-valid bit set, and
    // the low byte of the log code.
    for (std::uint32_t s = 0; s < 0x100; ++s)
        failures.push_back(Failure().kind(1).u16(18, std::uint16_t(0x8000 | s)).u32(20, 0x30010400 + s));
    for (std::uint32_t s = 0xF00; s < 0xF08; ++s) failures.push_back(Failure().kind(1).u16(18, std::uint16_t(s)));
    // Pairs each status with each state, 65 * 17 = 1105 blocks, because the two are put into words
    // separately.
    for (std::uint16_t status = 0; status <= 64; ++status)
        for (std::uint16_t state = 0; state <= 16; ++state) failures.push_back(Failure().kind(4).u16(58, status).u16(56, state));
    for (std::uint32_t r = 0x10000000; r < 0x10000040; ++r) failures.push_back(Failure().returnCode(r));
    for (std::uint32_t r = 0x10020001; r <= 0x10020003; ++r) failures.push_back(Failure().returnCode(r));
    failures.push_back(Failure().kind(2));
    // No frame is set, so the text describes the place in general terms and not by field name.
    failures.push_back(Failure().invalid(0, 3));
    for (Failure& f : failures) {
        // The range is a member of the temporary that parse returns, and binding it keeps the
        // whole temporary alive for the loop. Going through a function that returns a reference to
        // the texts would not give that guarantee.
        for (const std::string& text : parse(f).texts) {
            // A failed look-up returns the key, so a key prefix inside a text reveals a row the
            // file lacks. The brace catches a template whose place was not filled.
            for (const char* key : {"QX8_", "VX8_", "MPI3_", "IOP_LOGINFO", "PD_MIX_TYPE", "OPERATION_TYPE",
                                    "Persistent_ID", "{"})
                EXPECT_EQ(std::string::npos, text.find(key)) << text;
        }
    }
}

TEST(Gen8ErrorTexts, TheFileIsReadAsKeyValueLinesAndAMissingKeyShowsItself)
{
    // The percent signs are replaced by random hexadecimal digits, so test runs at the same time
    // do not share a folder.
    const boost::filesystem::path folder =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zaltra-errtexts-%%%%-%%%%");
    boost::filesystem::create_directories(folder);
    const std::string file = (folder / "qx_errors_spec.ini").string();
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // installTexts opens the file.
    std::ofstream(file) << "  QX8_DCMD_STAT_INVALID_ID =  first = second \n"
                           "QX8_DCMD_STAT_INVALID_ID = later line\n"
                           "# QX8_DCMD_STAT_DEVICE_NOT_FOUND = commented\n"
                           "QX8_DCMD_STAT_FW_INIT_NOT_COMPLETE\n";
    installTexts(file);
    // Shows three rules at once: blanks around key and value are trimmed, the value ends at a
    // second "=", and the first of two lines with the same key wins.
    EXPECT_EQ("first", T("QX8_DCMD_STAT_INVALID_ID"));
    EXPECT_EQ("QX8_DCMD_STAT_DEVICE_NOT_FOUND", T("QX8_DCMD_STAT_DEVICE_NOT_FOUND"));
    // A line with a key and no "=" counts as present with an empty value, so the key is not shown
    // in its place.
    EXPECT_EQ("", T("QX8_DCMD_STAT_FW_INIT_NOT_COMPLETE"));
    // A template without its placeholder is used as it stands.
    Failure f;
    f.dcmd(7).u16(24, 3);
    // The template for status 7 is now just "first", so the id 3 has no place to go and is
    // dropped.
    EXPECT_EQ(L({"first"}), parse(f).texts);

    // A file that cannot be read gives an empty table, not a failure, and every look-up then
    // answers with its key.
    installTexts((folder / "missing.ini").string());
    EXPECT_EQ("QX8_DCMD_STAT_INVALID_ID", T("QX8_DCMD_STAT_INVALID_ID"));
    // The empty table stays: the file is not looked for again.
    boost::filesystem::copy_file(file, folder / "missing.ini");
    // The path now holds a readable file, so a second read would have returned "first" here.
    EXPECT_EQ("QX8_DCMD_STAT_INVALID_ID", T("QX8_DCMD_STAT_INVALID_ID"));

    // Unloaded, the first look-ups of many threads install one table.
    ErrorSpecification::get_instance()->unloadErrorSpecification();
    std::vector<std::thread> threads;
    // The vector has its final size before the threads start and each thread writes its own
    // element, so no lock is needed.
    std::vector<utils::KeyValueParser*> seen(8, nullptr);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ErrorSpecification::get_instance()->getErrorSpecData(); });
    // Joined before the assertion below: ASSERT_NE returns from the test when it fails, and
    // destroying a thread that is still joinable would terminate the program.
    for (std::thread& t : threads) t.join();
    ASSERT_NE(nullptr, seen[0]);
    // All eight must get the same pointer. A thread that built a table of its own and returned it
    // would show up as a different address.
    for (utils::KeyValueParser* p : seen) EXPECT_EQ(seen[0], p);

    // The table outlives this test, so the shipped texts are put back for whatever runs next in
    // the process.
    installTexts(SHIPPED_TEXTS);
    boost::filesystem::remove_all(folder);
}

}  // namespace
