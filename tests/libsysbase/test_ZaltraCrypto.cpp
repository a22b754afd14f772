// The encrypted credential store: store files, the text <-> file round
// trip with its checksum, the key derivation against an independent
// computation, and all-or-nothing re-keying.

#include "libsysbase/Json.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/ZaltraCrypto.h"
#include "Shell.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using launcher::ZaltraCrypto;

// Changed by tests to stand for another host. The fixture's constructor sets it back, so a test
// that changed it does not affect the next one.
std::string g_hardwareAddress = "AA:BB:CC:00:11:22";
// Reads the global at each call, so a new address takes effect with the next key derivation.
std::string pinnedAddress() { return g_hardwareAddress; }

using testing_home::modeOf;

using testing_shell::shell;

// Computes the expected checksum: the low 32 bits of the hash, read as a signed number and printed
// in decimal, so it can begin with a minus sign. A hash of 0x1FFFFFFFF is masked to 0xFFFFFFFF and
// gives "-1".
std::string checksumOf(const std::string& text)
{
    const auto hash = utils::StringHelper::getStringArrayHashCode(text);
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(hash & 0xFFFFFFFFULL)));
}

// Every file of a folder with its content, temporary names included, so a
// comparison also shows left-overs.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        if (!fs::is_regular_file(e.path())) continue;
        std::ifstream in(e.path().string(), std::ios::binary);
        // Keyed by full path with the raw bytes as value, so comparing two maps finds added,
        // removed, renamed and changed files at once.
        files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Gives each test a home folder with two filled key stores and a fixed hardware address. The
// crypto object is a shared instance that outlives the fixture, so what is set on its class has to
// be taken back in the destructor.
class CryptoTest : public ::testing::Test {
protected:
    CryptoTest()
    {
        // The installation provides empty store and SMTP files; the getters
        // copy them into vital/ on first use.
        home.write("bin/key.store", "");
        home.write("bin/value.store", "");
        home.write("bin/smtpServer", "");
        fs::create_directories(home.path("bin/managedservers"));
        g_hardwareAddress = "AA:BB:CC:00:11:22";
        ZaltraCrypto::setHardwareAddressSource(&pinnedAddress);
        // Fills both stores from their empty templates. Without this step the value store would be
        // empty and encrypting would fail with -1.
        crypto->generateKeys();
    }
    ~CryptoTest() override
    {
        // Both hooks are set on the class, not on the fixture, so they would otherwise remain in
        // force for the tests that follow.
        ZaltraCrypto::setHardwareAddressSource(nullptr);
        ZaltraCrypto::setWriteCheck(nullptr);
    }

    // Works on copies, because encrypt_str_to_file puts the checksum in front of the text it is
    // given. Returns the number of bytes written, which must agree with the length output, or a
    // negative value on failure.
    int encrypt(const std::string& text, const std::string& relative)
    {
        std::string plain = text;
        std::string path = home.path(relative);
        int length = 0;
        const int result = crypto->encrypt_str_to_file(plain, length, path);
        if (result >= 0) {
            EXPECT_EQ(result, length);
        }
        return result;
    }

    // Returns the length of the decrypted content including the checksum and its underscore, 0 for
    // an empty file and -1 on failure, so the result is not the size of text.
    int decrypt(const std::string& relative, std::string& text)
    {
        std::string path = home.path(relative);
        return crypto->decrypt_file_to_str(path, text);
    }

    // Declared before crypto, so the temporary home is set up before the instance is fetched and
    // before the constructor's body writes into it.
    testing_home::TempHome home;
    ZaltraCrypto* crypto = ZaltraCrypto::get_instance();
};

TEST_F(CryptoTest, StoreFilesAreCreatedWhenMissingOrEmptyAndKeptOtherwise)
{
    const std::string key = home.read("vital/key.store");
    const std::string value = home.read("vital/value.store");
    // The constructor has already run generateKeys, so these are the contents it produced from the
    // empty files.
    EXPECT_EQ(36u, key.size());
    EXPECT_EQ(36u, value.size());
    EXPECT_NE(key, value);
    EXPECT_EQ(0600u, modeOf(home.path("vital/key.store")));
    EXPECT_EQ(0600u, modeOf(home.path("vital/value.store")));

    crypto->generateKeys();
    EXPECT_EQ(key, home.read("vital/key.store")) << "a store with content is kept";

    // Empties one store only: the next call has to fill it again while leaving the other alone,
    // since replacing a filled store would make the files encrypted with it unreadable.
    home.write("vital/value.store", "");
    crypto->generateKeys();
    EXPECT_EQ(key, home.read("vital/key.store"));
    EXPECT_EQ(36u, home.read("vital/value.store").size()) << "an empty store is filled";
    EXPECT_NE(value, home.read("vital/value.store"));

    // With true the store is replaced even though it has content, unlike the calls to generateKeys
    // above.
    crypto->generateStoreFile(home.path("vital/key.store"), true);
    EXPECT_NE(key, home.read("vital/key.store")) << "forced";
    for (const fs::directory_entry& e : fs::directory_iterator(home.path("vital"))) {
        EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp-")) << "no temporary file is left behind";
    }
}

TEST_F(CryptoTest, TextsRoundTripWithTheirChecksum)
{
    // The text with underscores checks that only the first one, right after the checksum, is taken
    // as the separator. The empty text still produces a file with content, because the checksum is
    // stored with it. Bytes above 0x7f would give another checksum if characters were widened
    // differently on the two sides.
    const std::string cases[] = {
        "{}",
        "",
        "{\"values\" : [ {\"password\" : \"s3cr_t\"} ]}",
        "under_scores_inside",
        std::string(5000, 'z'),
        "\x80\xff bytes above 0x7f",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        std::string plain = text;
        std::string path = home.path("vital/smtpServer");
        int length = 0;
        const int written = crypto->encrypt_str_to_file(plain, length, path);
        ASSERT_GT(written, 0);
        EXPECT_EQ(checksumOf(text) + "_" + text, plain) << "the caller's text carries the checksum";
        // The cipher works in blocks of 16 bytes and the padding fills up the last one.
        EXPECT_EQ(0, written % 16);
        EXPECT_EQ(static_cast<std::uintmax_t>(written), fs::file_size(path));
        EXPECT_EQ(0600u, modeOf(path)) << "a file holding secrets is readable by its owner only";
        EXPECT_EQ(std::string::npos, home.read("vital/smtpServer").find("s3cr_t"));

        std::string back = "untouched";
        // Compared with plain, not with text: the returned length covers the checksum and the
        // underscore, while back receives the text alone.
        EXPECT_EQ(static_cast<int>(plain.size()), decrypt("vital/smtpServer", back));
        EXPECT_EQ(text, back);
    }
    std::string back;
    encrypt("{}", "vital/smtpServer");
    // Checksum, one underscore and the two characters of "{}".
    EXPECT_EQ(static_cast<int>(checksumOf("{}").size() + 1 + 2), decrypt("vital/smtpServer", back));
}

TEST_F(CryptoTest, FilesThatCannotBeTrustedDecryptToAFailure)
{
    ASSERT_GT(encrypt("{\"values\" : []}", "vital/smtpServer"), 0);
    // The text has 15 characters; an underscore and a checksum of 1 to 11 characters bring it to
    // between 17 and 27, which is padded to 32 bytes. The case that is one block short is
    // therefore still one full block, and the length alone does not give it away.
    const std::string good = home.read("vital/smtpServer");
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"truncated to a length that is no multiple of 16", good.substr(0, good.size() - 3)},
        {"one block short", good.substr(0, good.size() - 16)},
        {"last byte changed", good.substr(0, good.size() - 1) + static_cast<char>(good.back() ^ 0x5A)},
        {"not ours at all", "this is a plain text file, not a store\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        home.write("vital/smtpServer", c.content);
        std::string text = "untouched";
        EXPECT_EQ(-1, decrypt("vital/smtpServer", text));
    }

    std::string text = "untouched";
    home.write("vital/smtpServer", "");
    // Zero is kept apart from -1: an empty file is a valid state, and the caller's text is left as
    // it was.
    EXPECT_EQ(0, decrypt("vital/smtpServer", text)) << "an empty file stores nothing";
    EXPECT_EQ("untouched", text);
    // A missing file is a failure, unlike an empty one.
    EXPECT_EQ(-1, decrypt("vital/no-such-file", text));
}

TEST_F(CryptoTest, TheKeyDependsOnTheStoreFilesAndTheHardwareAddress)
{
    ASSERT_GT(encrypt("{\"values\" : [1]}", "vital/smtpServer"), 0);
    std::string text;
    ASSERT_GT(decrypt("vital/smtpServer", text), 0);

    g_hardwareAddress = "aa:bb:cc:00:11:22";
    EXPECT_GT(decrypt("vital/smtpServer", text), 0) << "the address is taken in lower case";

    // Differs from the pinned address in the last digit only, which has to be enough to give
    // another key.
    g_hardwareAddress = "AA:BB:CC:00:11:23";
    EXPECT_EQ(-1, decrypt("vital/smtpServer", text)) << "another host";
    // Put back before the stores are changed, so that the next failure can only come from the key
    // store.
    g_hardwareAddress = "AA:BB:CC:00:11:22";

    const std::string key = home.read("vital/key.store");
    crypto->generateStoreFile(home.path("vital/key.store"), true);
    EXPECT_EQ(-1, decrypt("vital/smtpServer", text)) << "another key store";
    // The same bytes make the file readable again: the key follows from the store's content, not
    // from when or by whom the store was written.
    home.write("vital/key.store", key);
    EXPECT_GT(decrypt("vital/smtpServer", text), 0);

    home.write("vital/value.store", "");
    EXPECT_EQ(-1, decrypt("vital/smtpServer", text)) << "an empty value store gives no IV";
    EXPECT_EQ(-1, encrypt("x", "vital/other"));
    // A failed encryption must not leave a file behind, not even an empty one, which would later
    // read as "nothing stored".
    EXPECT_FALSE(fs::exists(home.path("vital/other")));
}

// The derivation computed again with the openssl command: stored files
// depend on every detail of it, so it must never drift.
TEST_F(CryptoTest, TheDerivationMatchesAnIndependentComputation)
{
    int status = 0;
    shell("openssl version >/dev/null 2>&1", status);
    if (status != 0) GTEST_SKIP() << "no openssl command";

    // Fixed contents replace the random ones, so the run is repeatable. The script uses the first
    // 8 bytes of the key store as password, here 0a1b2c3d, but hashes the whole value store for
    // the IV.
    home.write("vital/key.store", "0a1b2c3d-0000-4000-8000-00000000beef");
    home.write("vital/value.store", "ffffeeee-dddd-4ccc-8bbb-aaaa99998888");
    ASSERT_GT(encrypt("{\"values\" : [\"known\"]}", "vital/smtpServer"), 0);

    // PBKDF2 yields 128 bytes, or 256 hex digits, which the loop walks in pairs: a1b200... stops
    // at i = 4 and keeps two bytes. The key is the first 32 hex characters of the SHA-256 of those
    // bytes, used as text and not decoded, which makes 32 bytes or 256 bits. The IV is the first
    // 16 characters of the other hash, 16 bytes. xxd turns these characters into the hex form that
    // -K and -iv expect.
    const std::string script =
        "set -e; cd '" + home.path("vital") +
        "'\n"
        "sha() { openssl dgst -sha256 -r | cut -c1-64; }\n"
        "salt=$(printf %s 'aa:bb:cc:00:11:22' | sha | cut -c1-8)\n"
        "pass=$(head -c 8 key.store)\n"
        "derived=$(openssl kdf -keylen 128 -kdfopt digest:MD5 -kdfopt pass:$pass -kdfopt salt:$salt "
        "-kdfopt iter:10000 PBKDF2 | tr -d ':\\n' | tr A-F a-f)\n"
        // The derived bytes count up to the first zero byte.
        "cut=''; i=0; while [ $i -lt 256 ]; do b=${derived:$i:2}; [ \"$b\" = 00 ] && break; cut=$cut$b; "
        "i=$((i+2)); done\n"
        "key=$(printf %s \"$cut\" | xxd -r -p | sha | cut -c1-32 | tr -d '\\n' | xxd -p -c 256)\n"
        "iv=$(cat value.store | sha | cut -c1-16 | tr -d '\\n' | xxd -p -c 256)\n"
        "openssl enc -d -aes-256-cbc -K $key -iv $iv -in smtpServer\n"
        "printf '%s' '12345_forged' | openssl enc -aes-256-cbc -K $key -iv $iv -out forged\n";
    shell("command -v xxd >/dev/null", status);
    if (status != 0) GTEST_SKIP() << "no xxd command";
    // The script needs bash for its substring expansion. The quoted here-document marker keeps the
    // outer shell from expanding the script's own dollar signs, and the script ends in a newline
    // so that the closing marker stands on a line of its own.
    const std::string plain = shell("bash -c \"$(cat <<'ZALTRA_EOF'\n" + script + "ZALTRA_EOF\n)\" 2>&1", status);
    // The output includes stderr, so a failing openssl call explains itself in the message.
    ASSERT_EQ(0, status) << plain;
    const std::string text = "{\"values\" : [\"known\"]}";
    EXPECT_EQ(checksumOf(text) + "_" + text, plain);

    std::string back;
    // This file decrypts with valid padding, so only the comparison of the checksum can reject it.
    EXPECT_EQ(-1, decrypt("vital/forged", back)) << "right key, checksum that does not match the text";
}

// Garbage in every file the store reads: each answer is a clean -1 or a
// correct round trip, never a crash or a read past a buffer.
TEST_F(CryptoTest, GarbageAndTruncatedFilesNeverBreakTheStore)
{
    // A fixed seed repeats the same garbage in each run, so a failing round can be reproduced.
    std::mt19937 random(20241221);
    auto bytes = [&](std::size_t n) {
        std::string s(n, '\0');
        // The whole byte range is used, zero included, so code that treated the content as a C
        // string would stop early.
        for (char& c : s) c = static_cast<char>(random() & 0xFF);
        return s;
    };

    ASSERT_GT(encrypt("{\"values\" : [ {\"host\" : \"mail\"} ]}", "vital/smtpServer"), 0);
    const std::string good = home.read("vital/smtpServer");
    // Each decryption derives the key afresh (PBKDF2, 10000 rounds), so the
    // cases are chosen around the block boundaries rather than exhaustive.
    const std::size_t cuts[] = {
        0, 1, 15, 16, 17, 31, 32, 33, good.size() - 17, good.size() - 16, good.size() - 1, good.size()};
    // The 34 characters of text, an underscore and a checksum of 1 to 11 characters make 36 to 46,
    // padded to 48 bytes. The cuts taken from the end are then 31, 32, 47 and 48. Cuts at 16 and
    // 32 leave whole blocks, which a check of the length alone would let through.
    for (std::size_t length : cuts) {
        home.write("vital/smtpServer", good.substr(0, length));
        std::string text;
        const int result = decrypt("vital/smtpServer", text);
        if (length == 0) {
            EXPECT_EQ(0, result);
        } else if (length == good.size()) {
            EXPECT_GT(result, 0);
        } else {
            EXPECT_EQ(-1, result) << "truncated to " << length;
        }
    }
    for (int round = 0; round < 40; ++round) {
        // Lengths from 1 to 300. Zero is left out because an empty file gives 0, not -1.
        const std::size_t length = 1 + random() % 300;
        home.write("vital/smtpServer", bytes(length));
        std::string text;
        EXPECT_EQ(-1, decrypt("vital/smtpServer", text)) << "round " << round << ", " << length << " bytes";
    }
    // Store files of any content still give a working key, or none.
    const std::size_t storeLengths[] = {1, 7, 8, 9, 36, 4096};
    // The lengths lie around 8, the number of bytes taken as password: shorter stores must not be
    // read past their end, and longer ones must be cut the same way for both directions.
    for (std::size_t length : storeLengths) {
        SCOPED_TRACE(length);
        home.write("vital/key.store", bytes(length));
        home.write("vital/value.store", bytes(length));
        ASSERT_GT(encrypt("round trip", "vital/smtpServer"), 0);
        std::string text;
        EXPECT_GT(decrypt("vital/smtpServer", text), 0);
        EXPECT_EQ("round trip", text);
    }
}

// ---------------------------------------------------------------------------
// Re-keying

class ReKeyTest : public CryptoTest {
protected:
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
    // failure recorded.
    void protect(const std::string& relative, const std::string& text) { ASSERT_GT(encrypt(text, relative), 0); }

    // Turns a failed decryption into a marker that can be compared like a text. An empty file also
    // gives the marker, since decrypt returns 0 and leaves the text untouched; tests therefore
    // read such files raw.
    std::string readable(const std::string& relative)
    {
        std::string text = "<unreadable>";
        if (decrypt(relative, text) < 0) return "<unreadable>";
        return text;
    }

    void expectUnchanged(const std::map<std::string, std::string>& before)
    {
        EXPECT_EQ(before, snapshot(home.path("vital")));
        std::map<std::string, std::string> now = snapshot(home.path("bin/managedservers"));
        std::map<std::string, std::string> then;
        for (const auto& entry : before) {
            if (entry.first.find("/managedservers/") != std::string::npos) then.insert(entry);
        }
        EXPECT_EQ(then, now);
    }

    // The state a failed re-key must leave alone: both stores, the SMTP file and the
    // managed-server files. The keys are full paths, so entries of the two folders cannot replace
    // each other.
    std::map<std::string, std::string> everything()
    {
        std::map<std::string, std::string> all = snapshot(home.path("vital"));
        for (const auto& entry : snapshot(home.path("bin/managedservers"))) all.insert(entry);
        return all;
    }
};

TEST_F(ReKeyTest, WithNothingProtectedBothStoresAreReplaced)
{
    const std::string key = home.read("vital/key.store");
    const std::string value = home.read("vital/value.store");
    EXPECT_TRUE(crypto->reKey());
    EXPECT_NE(key, home.read("vital/key.store"));
    EXPECT_NE(value, home.read("vital/value.store"));
    EXPECT_EQ(36u, home.read("vital/key.store").size());
    EXPECT_EQ(0600u, modeOf(home.path("vital/key.store")));
    // The empty SMTP file holds nothing to protect and must stay empty; encrypting an empty text
    // into it would give it content.
    EXPECT_EQ("", home.read("vital/smtpServer"));
}

TEST_F(ReKeyTest, EveryProtectedFileIsReEncryptedUnderTheNewStores)
{
    // Covers texts with and without a "values" member. The entry for dave is an encrypted empty
    // text, so its file has content, unlike the zero-byte file written below.
    const std::map<std::string, std::string> texts = {
        {"bin/managedservers/alice", "{\"values\" : [ {\"user\" : \"alice\"} ]}"},
        {"bin/managedservers/bob", "{\"values\" : []}"},
        // Left alone, these two would be unreadable after the re-key.
        {"bin/managedservers/carol", "{\"other\" : 1}"},
        {"bin/managedservers/dave", ""},
        {"vital/smtpServer", "{\"values\" : [ {\"password\" : \"pw\"} ]}"},
    };
    for (const auto& t : texts) protect(t.first, t.second);
    home.write("bin/managedservers/empty", "");
    const std::string oldKey = home.read("vital/key.store");
    const std::string oldValue = home.read("vital/value.store");
    const std::string oldSmtp = home.read("vital/smtpServer");

    // Stops the test on failure, as the comparisons below only make sense after a completed
    // re-key.
    ASSERT_TRUE(crypto->reKey());

    EXPECT_NE(oldKey, home.read("vital/key.store"));
    EXPECT_NE(oldSmtp, home.read("vital/smtpServer"));
    for (const auto& t : texts) {
        // Decrypts with the stores now in place, which shows that files and stores were changed
        // together.
        EXPECT_EQ(t.second, readable(t.first)) << t.first;
        EXPECT_EQ(0600u, modeOf(home.path(t.first))) << t.first;
    }
    EXPECT_EQ("", home.read("bin/managedservers/empty"));

    const std::string newKey = home.read("vital/key.store");
    // Puts the old stores under the new files; if one still opened, it would have been left under
    // the old key.
    home.write("vital/key.store", oldKey);
    home.write("vital/value.store", oldValue);
    EXPECT_EQ("<unreadable>", readable("vital/smtpServer")) << "the old stores open nothing any more";
    EXPECT_EQ("<unreadable>", readable("bin/managedservers/alice"));
    home.write("vital/key.store", newKey);

    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(home.path("bin/managedservers")))
        names.insert(e.path().filename().string());
    // The exact set of names shows both that no file was lost and that no temporary file stayed
    // behind.
    EXPECT_EQ(std::set<std::string>({"alice", "bob", "carol", "dave", "empty"}), names);
}

TEST_F(ReKeyTest, AnUnreadableProtectedFileStopsItBeforeAnythingChanges)
{
    protect("bin/managedservers/alice", "{\"values\" : []}");
    protect("vital/smtpServer", "{\"values\" : []}");
    struct Case {
        const char* what;
        const char* file;
        std::string content;
    };
    // The first content is 29 bytes long, which is no multiple of 16. The second is two whole
    // blocks, so it gets past a check of the length and has to be caught by the decryption itself.
    const Case cases[] = {
        {"a corrupt managed-server file", "bin/managedservers/zed", "garbage that is no ciphertext"},
        {"a corrupt SMTP-server file", "vital/smtpServer", std::string(32, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string previous = home.read(c.file);
        home.write(c.file, c.content);
        // Taken after the damage is done, so the damaged file is part of the state that must be
        // preserved.
        const auto before = everything();
        EXPECT_FALSE(crypto->reKey());
        EXPECT_EQ(before, everything());
        home.write(c.file, previous);
        // The file zed exists only for its own case; left in the folder, it would be one more file
        // in the next one.
        if (std::string(c.file).find("zed") != std::string::npos) fs::remove(home.path(c.file));
    }
}

TEST_F(ReKeyTest, AProtectedFileThatIsNoJsonObjectStopsItBeforeAnythingChanges)
{
    // Encrypted correctly, so decryption succeeds and the failure comes from parsing the text.
    // This is reported by an exception, where an unreadable file gives false.
    protect("bin/managedservers/alice", "not json");
    home.write("vital/smtpServer", "");
    const auto before = everything();
    EXPECT_THROW(crypto->reKey(), json::Exception);
    EXPECT_EQ(before, everything());
}

const char* g_failingPath = "";
// Returns true to let a write go ahead and false to make it fail. It looks for a part of the path,
// so a point also matches longer names that contain it; the points ending in .rename match only
// names with that ending.
bool failOnPath(const std::string& path) { return path.find(g_failingPath) == std::string::npos; }

TEST_F(ReKeyTest, AFailedWriteOrRenameLeavesTheOldStoresAndFiles)
{
    protect("bin/managedservers/alice", "{\"values\" : [1]}");
    protect("bin/managedservers/bob", "{\"values\" : [2]}");
    protect("vital/smtpServer", "{\"values\" : [3]}");
    // Each point where the new state could be half written: a temporary file
    // that cannot be written, and a rename that fails after others succeeded.
    const char* points[] = {
        "managedservers/bob", "vital/smtpServer",        "vital/key.store",
        "vital/value.store",  "vital/smtpServer.rename", "vital/value.store.rename",
    };
    for (const char* point : points) {
        SCOPED_TRACE(point);
        // Each round starts from what the previous failure left, so the files are protected just
        // once and damage from one point would also show in later rounds.
        const auto before = everything();
        g_failingPath = point;
        ZaltraCrypto::setWriteCheck(&failOnPath);
        EXPECT_FALSE(crypto->reKey());
        // Removed before the checks, so that the hook is not in force when the final re-key is
        // expected to succeed.
        ZaltraCrypto::setWriteCheck(nullptr);
        EXPECT_EQ(before, everything()) << "no store, file or temporary file differs";
        EXPECT_EQ("{\"values\" : [1]}", readable("bin/managedservers/alice"));
        EXPECT_EQ("{\"values\" : [3]}", readable("vital/smtpServer"));
    }
    // Shows that the failures left nothing that blocks a later attempt.
    EXPECT_TRUE(crypto->reKey()) << "the same files re-key once nothing fails";
    EXPECT_EQ("{\"values\" : [2]}", readable("bin/managedservers/bob"));
}

}  // namespace
