// The firmware-maintenance slots of the older table against the simulated
// controllers: flashing whole and in chunks (an image of any size reaches
// the controller whole), the image components before and after the reset
// that starts a flashed image, the drive-security key's life, and the
// certificate slots. Keys and certificates must never show in the trace.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SimRig.h"
#include "libctlstore/FirmwareFlash.h"
#include "libctlstore/LayerStatus.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

// The simulated firmware's words for the states that refuse a command.
constexpr int DEVICE_STATE = 0x32, FLASH_NOT_RUNNING = 0x14, IMAGE_INCOMPLETE = 0x12, KEY_PRESENT = 0x43,
              SLOT_SEALED = 0xA5, INVALID = 0x03;

// Gives each test a fresh table and a way to read back a component's version, by which the flash
// tests tell what the controller runs and what waits for a reset.
class FirmwareCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = freshTable();
        ASSERT_NE(table, nullptr);
    }

    // The version text of the named component in the running (1) or
    // waiting (2) list; empty when the list has no such entry.
    std::string componentVersion(uint8_t selector, const std::string& name = "APP")
    {
        // Null beforehand, so that a call that sets no list is counted as zero entries instead of
        // being followed through a stray pointer.
        _QX_FLASH_COMP_INFO* list = nullptr;
        EXPECT_EQ(table->getImageComponentInfo(QX, &list, selector, LOCAL, SESSION), 0);
        std::string version;
        const uint32_t count = list ? uint32_t(get(list, qx_image_components::count)) : 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Entries follow the header without gaps: entry 2 starts at HEADER_SIZE + 2 * SIZE.
            const auto* entry =
                reinterpret_cast<const char*>(list) + qx_image_components::HEADER_SIZE + qx_flash_component::SIZE * i;
            // Both texts are read up to their zero byte. The loop does not stop at a match, so of
            // two entries with the same name the later one would be returned.
            if (name == entry + qx_flash_component::name.offset)
                version = std::string(entry + qx_flash_component::version.offset);
        }
        // The list is the caller's to free, and the version was copied out of it before. A list
        // still null would show here as well, as freeing null returns LAYER_NULL_FREE.
        EXPECT_EQ(table->freeImageCompListMem(list), 0);
        return version;
    }

    _COMMAND_HELPER_INFO* table = nullptr;
};

// Turns a command's name into the text to look for in the trace: "1/3" becomes " 1/3 ", where the
// blanks keep it from matching inside a longer number such as 11/32, and "0x010f0100" becomes
// "opcode=0x010f0100".
std::string needle(const std::string& command)
{
    return command.find('/') != std::string::npos ? " " + command + " " : "opcode=" + command;
}

// The mailbox of the one traced command holding `needle`, as the trace shows it.
std::string tracedMailbox(const std::string& needle)
{
    for (const std::string& line : traceLines())
        if (line.find(needle) != std::string::npos) {
            // Skips the five characters of "mbox=" and takes 24 hex digits, which are the
            // mailbox's 12 bytes. The first matching line wins; no match gives empty text, which
            // fails the callers' comparisons.
            const auto at = line.find("mbox=");
            return at == std::string::npos ? std::string() : line.substr(at + 5, 24);
        }
    return std::string();
}

// A fixed pattern that wraps at 256: 1, 8, 15 and so on. The same size gives the same image on
// each run.
std::vector<unsigned char> image(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return bytes;
}

// Cuts text longer than the field and writes no terminator, so the record has to be zeroed
// beforehand; a shorter text put over a longer one leaves the old tail standing.
void putText(void* record, Field field, const std::string& text)
{
    std::memcpy(static_cast<unsigned char*>(record) + field.offset, text.data(),
                std::min<size_t>(text.size(), field.width));
}

// `command` is written as the trace names it, either a pair such as 1/3 or an opcode, and serves
// both for injecting the failure and for finding the command through needle().
struct Case {
    const char* slot;
    std::string command;
    std::function<int(_COMMAND_HELPER_INFO*)> call;
};

std::vector<Case> commandCases()
{
    // Static, so that the lambdas can use the buffer and the image without capturing them and
    // after this function has returned.
    static unsigned char out[4104];
    static const std::vector<unsigned char> data = image(100);
    return {
        {"flashFirmware", "1/3",
         [](auto* t) { return t->flashFirmware(QX, data.data(), uint32_t(data.size()), 1, 0, LOCAL, SESSION); }},
        {"flashFirmwareUsingDCMD", "0x010f0100",
         [](auto* t) {
             return t->flashFirmwareUsingDCMD(QX, data.data(), uint32_t(data.size()), 1, 0, LOCAL, SESSION);
         }},
        {"getImageComponentInfo", "0x010f0500",
         [](auto* t) {
             _QX_FLASH_COMP_INFO* list = nullptr;
             const int status = t->getImageComponentInfo(QX, &list, 1, LOCAL, SESSION);
             // Checked inside the call because the test makes the command fail: the list has to be
             // handed over, and freed, on that path too.
             EXPECT_NE(list, nullptr) << "the list is the caller's also after a failure";
             EXPECT_EQ(t->freeImageCompListMem(list), 0);
             return status;
         }},
        {"getKeyIDForDevice", "0x01150301",
         [](auto* t) { return t->getKeyIDForDevice(QX, 0, 0xFFFF, out, LOCAL, SESSION); }},
        {"getControllerSuggestedScurityKey", "0x01150200",
         [](auto* t) { return t->getControllerSuggestedScurityKey(QX, out, LOCAL, SESSION); }},
        {"createKeyController", "0x01150100",
         [](auto* t) {
             // The buffer is shared and the cases before this one pass it as their output, so it
             // is cleared before a key is written into it.
             std::memset(out, 0, sizeof out);
             putText(out, qx_key_create::key, "Create-Key-1");
             return t->createKeyController(QX, out, 0, 0, 0, 0, LOCAL, SESSION);
         }},
        {"authenticateKeyController", "0x01150800",
         [](auto* t) { return t->authenticateKeyController(QX, out, LOCAL, SESSION); }},
        {"changeKeyController", "0x01150700", [](auto* t) { return t->changeKeyController(QX, out, LOCAL, SESSION); }},
        {"deleteKeyController", "0x01150900", [](auto* t) { return t->deleteKeyController(QX, LOCAL, SESSION); }},
        {"exportCSR", "0x01300100", [](auto* t) { return t->exportCSR(QX, out, 0, LOCAL, SESSION); }},
        {"manageSlot", "0x01300300", [](auto* t) { return t->manageSlot(QX, out, 0, LOCAL, SESSION); }},
        {"importCert", "0x01300200", [](auto* t) { return t->importCert(QX, out, LOCAL, SESSION); }},
    };
}

TEST_F(FirmwareCommands, EverySlotSendsItsCommandAndReturnsItsInjectedFailure)
{
    for (const Case& c : commandCases()) {
        // The failure hits the slot's first command, so the flash stops at its open and no key or
        // certificate is really changed; the cases do not build on one another.
        failNext(c.command, 0x0C);
        clearTrace();
        EXPECT_EQ(c.call(table), 0x0C) << c.slot;
        // Exactly one: the slot neither answers without the controller nor sends the command again
        // after the failure.
        EXPECT_EQ(traced(needle(c.command)), 1) << c.slot;
    }
}

TEST_F(FirmwareCommands, AnImageOfAnySizeReachesTheControllerWholeAndRunsAfterTheReset)
{
    // An image size and the download commands it must be split into, at most 32768 bytes apiece.
    struct Flash {
        uint32_t size;
        std::vector<std::string> chunks;  // "mailbox offset/length" as traced
    };
    // The offset is shown as the mailbox holds it, low byte first: 32768 is 0x00008000, so its
    // bytes 00 80 00 00 read "00800000". The sizes cover two full chunks, a full one with a rest
    // of 100, and a single short one.
    const Flash flashes[] = {
        {65536, {"00000000/32768", "00800000/32768"}},
        {32768 + 100, {"00000000/32768", "00800000/100"}},
        {100, {"00000000/100"}},
    };
    for (const Flash& f : flashes) {
        const std::vector<unsigned char> bytes = image(f.size);
        clearTrace();
        ASSERT_EQ(table->flashFirmwareUsingDCMD(QX, bytes.data(), f.size, 1, 0, LOCAL, SESSION), 0) << f.size;
        // Eight hex digits and the terminating zero.
        char announced[9];
        // The open carries the whole image's size, low byte first: 32868 is 0x8064 and reads
        // "64800000", 65536 reads "00000100".
        std::snprintf(announced, sizeof announced, "%02x%02x%02x%02x", f.size & 0xFF, (f.size >> 8) & 0xFF,
                      (f.size >> 16) & 0xFF, f.size >> 24);
        EXPECT_EQ(tracedMailbox("opcode=0x010f0100").substr(0, 8), announced);
        std::vector<std::string> chunks;
        for (const std::string& line : traceLines())
            if (line.find("opcode=0x010f0200") != std::string::npos) {
                const auto len = line.find("len="), mbox = line.find("mbox=");
                // Takes the first four mailbox bytes and the digits between "len=" and the next
                // blank, giving text such as "00800000/32768" in the order the chunks were sent.
                chunks.push_back(line.substr(mbox + 5, 8) + "/" + line.substr(len + 4, line.find(' ', len) - len - 4));
            }
        EXPECT_EQ(chunks, f.chunks) << f.size;
        EXPECT_EQ(traced("opcode=0x010f0300"), 1);
        EXPECT_EQ(traced("opcode=0x010f0400"), 0) << "no close after a flash that went through";

        // Besides giving the failure message its text, this read puts the running list into the
        // cache, so the check after the reset depends on that entry being marked stale.
        const std::string flashed = componentVersion(1);
        ASSERT_EQ(table->resetController(QX, LOCAL, SESSION), 0);
        // The simulated version text starts with the image's size, and the sizes here differ, so
        // the prefix cannot match the image of an earlier round.
        const std::string prefix = "sim-" + std::to_string(f.size) + "-";
        // Polled, because the list goes stale with an event that may arrive after resetController
        // has returned.
        EXPECT_TRUE(eventually([&] { return componentVersion(1).rfind(prefix, 0) == 0; }))
            << "the reset's event marks the cached list stale; was " << flashed;
    }
}

TEST_F(FirmwareCommands, AFailedStepEndsTheFlashAndOnlyAFailureAfterTheOpenSendsTheClose)
{
    // 40000 bytes need two chunks, 32768 and 7232, so the failed download is the first of two.
    const std::vector<unsigned char> bytes = image(40000);
    struct Failure {
        std::string opcode;
        int closes;
    };
    // A refused open leaves no session, hence no close; once the open went through, a failed
    // download or flash has a session to end.
    for (const Failure& f : {Failure{"0x010f0100", 0}, Failure{"0x010f0200", 1}, Failure{"0x010f0300", 1}}) {
        failNext(f.opcode, 0x0C);
        clearTrace();
        // The caller gets the failed step's status, not that of the close sent after it.
        EXPECT_EQ(table->flashFirmwareUsingDCMD(QX, bytes.data(), uint32_t(bytes.size()), 1, 0, LOCAL, SESSION), 0x0C)
            << f.opcode;
        EXPECT_EQ(traced("opcode=0x010f0400"), f.closes) << f.opcode;
    }
    EXPECT_EQ(componentVersion(2), "") << "nothing was flashed";
}

TEST_F(FirmwareCommands, AnEmptyOrTruncatedImageIsRefusedAndNeverFlashed)
{
    const std::vector<unsigned char> bytes = image(70000);
    clearTrace();
    // No bytes and no image are treated alike: both are refused in the layer before the open,
    // which the empty trace below confirms.
    EXPECT_EQ(table->flashFirmware(QX, bytes.data(), 0, 1, 0, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->flashFirmware(QX, nullptr, 100, 1, 0, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->flashFirmwareUsingDCMD(QX, bytes.data(), 0, 1, 0, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->flashFirmwareUsingDCMD(QX, nullptr, 100, 1, 0, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(downloadFwFlashDcmd(QX, nullptr, 100, 1, 0, 0, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(traced(), 0) << "nothing is sent for an image that is not there";

    // Fewer bytes than the open announced: the flash is refused, and a close
    // ends the session.
    ASSERT_EQ(openFwFlashDcmd(QX, bytes.data(), 70000, 1, 0, 0, SESSION), 0);
    // 65536 of the 70000 announced bytes arrive, 4464 too few. Each chunk is accepted; the
    // shortage comes out at the flash command.
    ASSERT_EQ(downloadFwFlashDcmd(QX, bytes.data(), 65536, 1, 0, 0, SESSION), 0);
    EXPECT_EQ(flashFwFlashDcmd(QX, 1, 0, SESSION), IMAGE_INCOMPLETE);
    EXPECT_EQ(closeFwFlashDcmd(QX, 0, SESSION), 0);
    // More than announced: the download stops at the first chunk refused.
    ASSERT_EQ(openFwFlashDcmd(QX, bytes.data(), 40000, 1, 0, 0, SESSION), 0);
    clearTrace();
    EXPECT_EQ(downloadFwFlashDcmd(QX, bytes.data(), 70000, 1, 0, 0, SESSION), INVALID);
    // The first chunk ends at 32768, within the 40000 announced; the second would end at 65536 and
    // is refused. The third, with the last 4464 bytes, is not sent.
    EXPECT_EQ(traced("opcode=0x010f0200"), 2);
    EXPECT_EQ(closeFwFlashDcmd(QX, 0, SESSION), 0);
    EXPECT_EQ(flashFwFlashDcmd(QX, 1, 0, SESSION), FLASH_NOT_RUNNING) << "no session after the close";
    EXPECT_EQ(componentVersion(2), "");
}

TEST_F(FirmwareCommands, TheLibraryFlashTakesTheImageInOneCommand)
{
    // Larger than the 32768-byte chunks of the other way, so a split would show as more than one
    // command or as a smaller length.
    const std::vector<unsigned char> bytes = image(50001);
    clearTrace();
    ASSERT_EQ(table->flashFirmware(QX, bytes.data(), uint32_t(bytes.size()), 1, 7, LOCAL, SESSION), 0);
    EXPECT_EQ(traced(" 1/3 "), 1);
    EXPECT_EQ(traced("len=50001"), 1);
    EXPECT_EQ(traced("opcode="), 0) << "never a DCMD";
    // Looked up in the waiting list, since no reset has started the image yet.
    EXPECT_EQ(componentVersion(2).rfind("sim-50001-", 0), 0u);
    EXPECT_EQ(table->flashFirmware(9, bytes.data(), 1, 1, 0, LOCAL, SESSION), LAYER_NOT_IN_LIST);
}

TEST_F(FirmwareCommands, EachSelectorOfTheComponentListHasItsOwnCacheEntry)
{
    // The first pair of reads fills the cache. Were the selectors to share an entry, the second
    // list would repeat the first one's versions instead of being empty.
    EXPECT_EQ(componentVersion(1, "BIOS").empty(), false);
    EXPECT_EQ(componentVersion(2), "");
    clearTrace();
    EXPECT_EQ(componentVersion(1, "BIOS").empty(), false);
    EXPECT_EQ(componentVersion(2), "");
    // The empty waiting list counts as an answer too: it is kept and not asked for again.
    EXPECT_EQ(traced(), 0) << "both lists answered from the cache";
    EXPECT_EQ(table->freeImageCompListMem(nullptr), LAYER_NULL_FREE);
    EXPECT_EQ(table->getImageComponentInfo(QX, nullptr, 1, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
}

TEST_F(FirmwareCommands, TheSecurityKeyIsCreatedVerifiedChangedAndDestroyed)
{
    const std::string key = "Key-Secret-4711", newKey = "Key-Secret-0815";
    // `check` has the size of the change record because it serves two commands: the key written at
    // qx_key_authenticate::key is later passed to changeKeyController as the current key, so the
    // test relies on both records holding it at the same place.
    unsigned char create[qx_key_create::SIZE] = {}, check[qx_key_change::SIZE] = {};
    unsigned char id[qx_key_id::SIZE] = {}, suggested[qx_suggested_key::SIZE] = {};
    putText(create, qx_key_create::key, key);
    putText(create, qx_key_create::passphrase, "pass phrase");
    putText(create, qx_key_create::keyId, "KeyOne");
    _QX_CTRL_INFO info{};
    // Puts the controller information into the cache before the trace is cleared; a later command
    // for it then means that the entry went stale.
    ASSERT_EQ(table->getControllerInfo(QX, &info, LOCAL, SESSION), 0);
    clearTrace();

    ASSERT_EQ(table->getControllerSuggestedScurityKey(QX, suggested, LOCAL, SESSION), 0);
    EXPECT_GT(std::strlen(reinterpret_cast<char*>(suggested)), 0u);
    ASSERT_EQ(table->createKeyController(QX, create, 0, 0, 0, 0, LOCAL, SESSION), 0);
    EXPECT_EQ(table->createKeyController(QX, create, 0, 0, 0, 0, LOCAL, SESSION), KEY_PRESENT) << "one key at a time";
    ASSERT_EQ(table->getKeyIDForDevice(QX, 0, 0xFFFF, id, LOCAL, SESSION), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(id), "KeyOne");
    // The polling itself calls the slot: while the entry is fresh the cache answers and the count
    // stays 0, and the first call after the key's event sends the one command awaited.
    EXPECT_TRUE(eventually([&] {
        table->getControllerInfo(QX, &info, LOCAL, SESSION);
        return traced("opcode=0x01010000") == 1;
    })) << "the key's event marks the controller information stale";

    putText(check, qx_key_authenticate::key, "Wrong-Key");
    EXPECT_EQ(table->authenticateKeyController(QX, check, LOCAL, SESSION), INVALID);
    // Longer than "Wrong-Key", so it covers that text completely although putText clears nothing.
    putText(check, qx_key_authenticate::key, key);
    EXPECT_EQ(table->authenticateKeyController(QX, check, LOCAL, SESSION), 0);

    // A change: the new key staged by a creation in change mode, then the
    // current key to confirm it.
    unsigned char staged[qx_key_create::SIZE] = {};
    putText(staged, qx_key_create::key, newKey);
    putText(staged, qx_key_create::keyId, "KeyTwo");
    // The 1 is the select04 argument, the change mode. With it a creation is accepted although a
    // key is present, and the current key stays in force until the change is confirmed.
    ASSERT_EQ(table->createKeyController(QX, staged, 0, 0, 1, 0, LOCAL, SESSION), 0);
    ASSERT_EQ(table->getKeyIDForDevice(QX, 1, 0xFFFF, id, LOCAL, SESSION), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(id), "KeyTwo") << "selector 1 names the key about to be set";
    unsigned char wrong[qx_key_change::SIZE] = {};
    // Offers the staged key as the current one. It is not in force yet, so the change is refused
    // and the staged key remains for the proper attempt.
    putText(wrong, qx_key_change::currentKey, newKey);
    EXPECT_EQ(table->changeKeyController(QX, wrong, LOCAL, SESSION), INVALID);
    // `check` still holds the first key, the one in force at this moment.
    ASSERT_EQ(table->changeKeyController(QX, check, LOCAL, SESSION), 0);
    ASSERT_EQ(table->getKeyIDForDevice(QX, 0, 0xFFFF, id, LOCAL, SESSION), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(id), "KeyTwo");
    EXPECT_EQ(table->authenticateKeyController(QX, check, LOCAL, SESSION), INVALID) << "the old key no longer opens";

    ASSERT_EQ(table->getKeyIDForDevice(QX, 0, 8, id, LOCAL, SESSION), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(id), "KeyTwo") << "a drive is secured by the controller's key";
    EXPECT_EQ(table->getKeyIDForDevice(QX, 0, 7, id, LOCAL, SESSION), INVALID) << "no drive 7";
    ASSERT_EQ(table->deleteKeyController(QX, LOCAL, SESSION), 0);
    // The second deletion finds no key and is refused.
    EXPECT_EQ(table->deleteKeyController(QX, LOCAL, SESSION), DEVICE_STATE);
    // No key is not an error here: the status is 0 and the name empty. The buffer held "KeyTwo"
    // before, so the empty text was really written by the call.
    ASSERT_EQ(table->getKeyIDForDevice(QX, 0, 0xFFFF, id, LOCAL, SESSION), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(id), "");

    // The secrets travel only as the commands' data: the trace and the
    // model's dump never hold them.
    for (const std::string& secret : {key, newKey, std::string("pass phrase")}) {
        for (const std::string& line : traceLines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(control("state").find(secret), std::string::npos);
    }
}

TEST_F(FirmwareCommands, KeyMailboxesFollowTheirArguments)
{
    unsigned char id[qx_key_id::SIZE] = {}, record[qx_key_create::SIZE] = {};
    struct KeyId {
        uint8_t selector;
        uint16_t device;
        const char* mailbox;
    };
    // The device number comes first, low byte first, then the selector: 0xFFFF with 1 reads
    // "ffff01". For a single drive the selector is dropped, so drive 8 with selector 1 reads
    // "080000".
    for (const KeyId& k : {KeyId{1, 0xFFFF, "ffff01"}, KeyId{0, 0xFFFF, "ffff00"}, KeyId{1, 8, "080000"}}) {
        clearTrace();
        table->getKeyIDForDevice(QX, k.selector, k.device, id, LOCAL, SESSION);
        EXPECT_EQ(tracedMailbox("opcode=0x01150301").substr(0, 6), k.mailbox);
    }
    struct Mode {
        uint8_t value, select0A, select04, select10;
        const char* mailbox;
    };
    // The switches go before the value, in a fixed order: select10 beats select0A, which beats
    // select04, and `value` is sent when the three are 0. So 0x22 with select0A and select04 both
    // set gives "0a".
    for (const Mode& m :
         {Mode{0x22, 1, 0, 1, "10"}, Mode{0x22, 1, 1, 0, "0a"}, Mode{0x22, 0, 1, 0, "04"}, Mode{0x22, 0, 0, 0, "22"}}) {
        failNext("0x01150100", 0x0C);  // only the mailbox matters here
        clearTrace();
        EXPECT_EQ(table->createKeyController(QX, record, m.value, m.select0A, m.select04, m.select10, LOCAL, SESSION),
                  0x0C);
        EXPECT_EQ(tracedMailbox("opcode=0x01150100").substr(0, 2), m.mailbox);
    }
    EXPECT_EQ(table->createKeyController(QX, nullptr, 0, 0, 0, 0, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->getKeyIDForDevice(9, 0, 0xFFFF, id, LOCAL, SESSION), LAYER_NOT_IN_LIST);
}

TEST_F(FirmwareCommands, CertificateSlotsTakeARequestACertificateAndAnInvalidation)
{
    unsigned char csr[qx_csr_exchange::SIZE] = {};
    put(csr, qx_csr_exchange::group, 1);
    put(csr, qx_csr_exchange::slot, 2);
    // Seven characters and the terminating zero, which the zeroed record already supplies.
    put(csr, qx_csr_exchange::subjectLength, 8);
    putText(csr, qx_csr_exchange::subject, "CN=sim1");
    ASSERT_EQ(table->exportCSR(QX, csr, 0, LOCAL, SESSION), 0);
    const uint32_t length = uint32_t(get(csr, qx_csr_exchange::requestLength));
    ASSERT_GT(length, 0u);
    // Built with the length the record reports, so the text does not depend on a terminating zero.
    const std::string request(reinterpret_cast<char*>(csr) + qx_csr_exchange::request.offset, length);
    EXPECT_NE(request.find("CN=sim1"), std::string::npos);

    unsigned char cert[qx_cert_import::SIZE] = {};
    put(cert, qx_cert_import::group, 1);
    put(cert, qx_cert_import::slot, 2);
    EXPECT_EQ(table->importCert(QX, cert, LOCAL, SESSION), INVALID) << "no certificate in the record";
    putText(cert, qx_cert_import::certificate, "-----BEGIN CERTIFICATE-----SIM-----END CERTIFICATE-----");
    ASSERT_EQ(table->importCert(QX, cert, LOCAL, SESSION), 0);
    // The slot now holds the imported certificate, so the same request that succeeded above is
    // refused.
    EXPECT_EQ(table->exportCSR(QX, csr, 0, LOCAL, SESSION), DEVICE_STATE) << "a request only for an empty slot";

    // Group 1, slot 2, then the 1 that asks for the invalidation; the group and slot match the
    // import above.
    unsigned char action[qx_cert_slot_request::SIZE] = {1, 2, 1, 0};
    ASSERT_EQ(table->manageSlot(QX, action, 0, LOCAL, SESSION), 0);
    EXPECT_EQ(table->manageSlot(QX, action, 0, LOCAL, SESSION), DEVICE_STATE) << "nothing left to invalidate";
    // The record still holds the certificate's text, so this import differs from the first by the
    // seal alone.
    put(cert, qx_cert_import::seal, 1);
    ASSERT_EQ(table->importCert(QX, cert, LOCAL, SESSION), 0);
    // Sealing is final for both ways of changing a slot: the invalidation here and the new import
    // below are refused with the same status.
    EXPECT_EQ(table->manageSlot(QX, action, 0, LOCAL, SESSION), SLOT_SEALED) << "a sealed slot stays";
    EXPECT_EQ(table->importCert(QX, cert, LOCAL, SESSION), SLOT_SEALED);

    unsigned char outside[qx_cert_slot_request::SIZE] = {9, 0, 1, 0};
    EXPECT_EQ(table->manageSlot(QX, outside, 0, LOCAL, SESSION), INVALID);
    EXPECT_EQ(table->manageSlot(QX, nullptr, 0, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->importCert(QX, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->exportCSR(9, csr, 0, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(table->importCert(9, cert, LOCAL, SESSION), LAYER_BAD_CONTROLLER) << "not checked here, unknown below";
    for (const std::string& line : traceLines()) EXPECT_EQ(line.find("CERTIFICATE"), std::string::npos);
}

TEST_F(FirmwareCommands, CertificatePagesShowTheSlotsLayoutAndEachSlotsState)
{
    unsigned char page50[spdm_page50::SIZE] = {};
    ASSERT_EQ(table->getExtenedManPage(QX, page50, sizeof page50, spdm_page50::PAGE_NUMBER, LOCAL, SESSION), 0);
    EXPECT_EQ(get(page50, spdm_page50::slotCount), 4u);
    EXPECT_EQ(get(page50, spdm_page50::groups.at(3, spdm_page50::group::baseAsymAlgo)), 8u);
    EXPECT_EQ(get(page50, spdm_page50::groups.at(3, spdm_page50::group::baseHashAlgo)), 8u);

    // The state byte of group 3's slot 1 through its life.
    auto state = [&](int& status) {
        // A new zeroed page per call, so a state byte from an earlier read cannot be taken for
        // this one's answer.
        std::vector<unsigned char> page(certificate_page::SIZE, 0);
        put(page.data(), ext_mfg_page_request::action, certificate_page::ACTION);
        // The address adds the group times 256 and the slot to the base: group 3, slot 1 is the
        // base plus 769.
        put(page.data(), ext_mfg_page_request::pageAddress, certificate_page::ADDRESS_BASE + 3 * 256 + 1);
        status = table->getConfigPage(QX, page.data(), certificate_page::SIZE, LOCAL, SESSION);
        // The state is returned and the call's status goes out through the reference, so `status`
        // is checked in a statement after the call.
        return unsigned(get(page.data(), certificate_page::state));
    };
    int status = 0;
    // State 0 alone is ambiguous: it stands for a slot that was not written and for one that was
    // invalidated. The status tells them apart, NOT_YET_WRITTEN here and 0 after the invalidation
    // below.
    EXPECT_EQ(state(status), 0u);
    EXPECT_EQ(status, certificate_page::NOT_YET_WRITTEN) << "a slot never written";

    unsigned char cert[qx_cert_import::SIZE] = {};
    put(cert, qx_cert_import::group, 3);
    put(cert, qx_cert_import::slot, 1);
    putText(cert, qx_cert_import::certificate, "-----BEGIN CERTIFICATE-----SIM-----END CERTIFICATE-----");
    ASSERT_EQ(table->importCert(QX, cert, LOCAL, SESSION), 0);
    EXPECT_EQ(state(status), 4u);
    EXPECT_EQ(status, 0);
    unsigned char action[qx_cert_slot_request::SIZE] = {3, 1, 1, 0};
    ASSERT_EQ(table->manageSlot(QX, action, 0, LOCAL, SESSION), 0);
    EXPECT_EQ(state(status), 0u);
    EXPECT_EQ(status, 0) << "an invalidated slot was written";
    put(cert, qx_cert_import::seal, 1);
    ASSERT_EQ(table->importCert(QX, cert, LOCAL, SESSION), 0);
    // The sealed import gives 5 where the unsealed one gave 4.
    EXPECT_EQ(state(status), 5u);

    // A slot or group the controller does not have.
    std::vector<unsigned char> outside(certificate_page::SIZE, 0);
    // Group 8, slot 0, at the base plus 2048.
    put(outside.data(), ext_mfg_page_request::pageAddress, certificate_page::ADDRESS_BASE + 8 * 256);
    EXPECT_EQ(table->getConfigPage(QX, outside.data(), certificate_page::SIZE, LOCAL, SESSION), INVALID);
}

}  // namespace
