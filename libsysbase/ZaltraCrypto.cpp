/*
 * Turns a text into an encrypted file and back, and replaces the secrets those files depend on.
 * Encryption puts a checksum before the text, derives key and IV from the two store files, runs
 * the cipher and writes the result; decryption goes the opposite way and compares checksums at the
 * end. Re-keying first decrypts what is there, then encrypts it under new store contents held in
 * memory, and lets commit swap the prepared files in. One static mutex covers store reads, store
 * creation and that swap. The stores must exist before a text can be encrypted or decrypted, so
 * generateKeys has to come first.
 */
#include "libsysbase/ZaltraCrypto.h"

#include "libsysbase/AtomicFile.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Json.h"
#include "libsysbase/Locks.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/RandomGenerator.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace launcher {

// Held for one short step at a time: reading a store, creating a store, or the commit in reKey.
// Methods built from these steps, such as decrypt_file_to_str, do not hold it themselves but leave
// the locking to generateKey256 and generateIV256.
utils::SharedMutex ZaltraCrypto::m_key_read_write_mutex;

namespace {

// AES-256-CBC reads exactly this many bytes through the key and IV pointers, so
// KeyMaterial::usable checks against both lengths before a cipher call.
constexpr int KEY_LENGTH = 32;
constexpr int IV_LENGTH = 16;
// The three derivation values below are part of the file format in effect: changing one gives
// another key for the same store file, and files already encrypted no longer decrypt.
constexpr int PBKDF2_ITERATIONS = 10000;
constexpr int PBKDF2_PART_LENGTH = 8;
constexpr int DERIVED_LENGTH = 128;

// Both hooks are plain globals read without a lock, so set them before other threads start using
// this class. Null means the system's address and no check.
ZaltraCrypto::HardwareAddressSource g_addressSource = nullptr;
ZaltraCrypto::WriteCheck g_writeCheck = nullptr;

// Returns 64 lower-case hex characters for an input of any length, the empty text included. Key
// and IV are taken from these characters and not from the 32 raw digest bytes, so neither the
// alphabet nor the letter case may change.
std::string sha256Hex(const std::string& text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char byte : digest) {
        // The high half of the byte comes first: 0x3F gives '3' and then 'f'.
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0x0F]);
    }
    return out;
}

// 0: read; 1: cannot be opened; 2: empty.
int readWholeFile(const std::string& path, std::string& content)
{
    // Binary mode keeps ciphertext bytes as they are. When the file cannot be opened, content is
    // left untouched.
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return 1;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    content = buffer.str();
    return content.empty() ? 2 : 0;
}

std::string randomIdentifier() { return utils::RandomGenerator().generate(); }

std::string hardwareAddress()
{
    // The address is lower-cased because the salt is a digest of its characters: "AB:01" and
    // "ab:01" have to lead to the same key.
    std::string address = g_addressSource ? g_addressSource() : utils::System::get_instance()->getMACAddress();
    utils::StringHelper::to_lower(address);
    return address;
}

std::string saltText() { return sha256Hex(hardwareAddress()); }

// Derives the 64-character key text from a store's content and the salt. It takes both as
// arguments and reads no file, so reKey can derive the key of a store that is not on disk yet and
// get what generateKey256 will later derive from the written file. The salt must hold at least
// PBKDF2_PART_LENGTH characters; saltText gives 64.
std::string keyTextOf(const std::string& keyStoreContent, const std::string& salt)
{
    char password[PBKDF2_PART_LENGTH] = {0};
    // The password is the first 8 bytes of the store content. Shorter content is padded with zeros
    // by the initialiser above: "abc" becomes those three bytes and five zeros.
    std::memcpy(password, keyStoreContent.data(), std::min<std::size_t>(keyStoreContent.size(), PBKDF2_PART_LENGTH));
    // The derivation is slow by design and every protected file read asks
    // for it (the alert actions read the mail password for each event), so
    // the key of the last inputs is kept, found by a digest of exactly the
    // bytes the derivation reads.
    const std::string inputs = sha256Hex(std::string(password, PBKDF2_PART_LENGTH) + salt.substr(0, PBKDF2_PART_LENGTH));
    // These start empty while inputs is 64 characters long, so the first call cannot match by
    // accident. A new store content or address changes the digest and so replaces the entry
    // without any explicit reset.
    static std::mutex lastMutex;
    static std::string lastInputs, lastKey;
    {
        // The lock is released before the derivation, so a slow run does not hold up callers whose
        // key is already known. Two threads that miss together both derive and store a matching
        // pair.
        std::lock_guard<std::mutex> hold(lastMutex);
        if (lastInputs == inputs) return lastKey;
    }
    unsigned char derived[DERIVED_LENGTH + 1] = {0};
    PKCS5_PBKDF2_HMAC(password, PBKDF2_PART_LENGTH, reinterpret_cast<const unsigned char*>(salt.data()),
                      PBKDF2_PART_LENGTH, PBKDF2_ITERATIONS, EVP_md5(), DERIVED_LENGTH, derived);
    // The buffer has one byte more than is derived, so the string built from it ends even if none
    // of the 128 bytes is zero. With the first zero at index 40, the 40 bytes before it are
    // hashed.
    derived[DERIVED_LENGTH] = 0;
    // Stored files depend on the derived bytes being cut at the first zero.
    const std::string cut(reinterpret_cast<const char*>(derived));
    const std::string key = sha256Hex(cut);
    // Both values change under one lock, so a reader cannot pair the new digest with the old key.
    std::lock_guard<std::mutex> hold(lastMutex);
    lastInputs = inputs;
    lastKey = key;
    return key;
}

// The whole content of the value store goes into the digest, unlike the key store, of which 8
// bytes count.
std::string ivTextOf(const std::string& valueStoreContent) { return sha256Hex(valueStoreContent); }

// Key and IV as hex text; the cipher reads the first 32 and the first 16 characters directly. Both
// start empty and generateKey256 and generateIV256 leave them so on failure, which is how usable()
// tells callers that a store could not be read. The pointers from key() and iv() are valid while
// the strings stay unchanged.
struct KeyMaterial {
    std::string keyText;
    std::string ivText;
    bool usable() const { return keyText.size() >= KEY_LENGTH && ivText.size() >= IV_LENGTH; }
    const unsigned char* key() const { return reinterpret_cast<const unsigned char*>(keyText.data()); }
    const unsigned char* iv() const { return reinterpret_cast<const unsigned char*>(ivText.data()); }
};

// Owns the cipher context and frees it on each return path of the cipher functions. The pointer
// can be null when the allocation failed, so users test it first. Do not copy an instance: both
// copies would free the same context.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext()
    {
        if (ctx) EVP_CIPHER_CTX_free(ctx);
    }
};

// Encrypts plain with the cipher's default padding, which adds 1 to 16 bytes: 20 bytes become 32,
// and 32 become 48. km must be usable. cipher is assigned at the very end, so a failure leaves it
// as it was.
bool encryptBytes(const std::string& plain, const KeyMaterial& km, std::string& cipher)
{
    CipherContext c;
    if (c.ctx == nullptr) return false;
    // The slack has to cover at least one padding block; 1024 bytes is far more than that.
    std::vector<unsigned char> out(plain.size() + 1024);
    int written = 0;
    int tail = 0;
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, km.key(), km.iv()) != 1) return false;
    if (EVP_EncryptUpdate(c.ctx, out.data(), &written, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1)
        return false;
    // The final call writes the last padded block, so it goes behind the bytes of the update, and
    // the length is the sum of both counts.
    if (EVP_EncryptFinal_ex(c.ctx, out.data() + written, &tail) != 1) return false;
    cipher.assign(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written + tail));
    return true;
}

// A secret file is readable by its owner only. With `temporary` the new
// file is left beside the path for a later rename.
bool writeSecretFile(const std::string& path, const std::string& content, std::string* temporary)
{
    // The check sees the final path even when the content stays in a temporary file. A refusal
    // returns before anything is written.
    if (g_writeCheck && !g_writeCheck(path)) return false;
    return utils::writeFileAtomically(path, content, S_IRUSR | S_IWUSR, temporary);
}

// Gives the low 32 bits of the hash as signed decimal text, so low bits of 0xFFFFFFFF become "-1".
// It must follow the same arithmetic as getchecksum, since decryptChecked compares this stored
// number with the result of that method. A decimal number holds no underscore, so the first "_" in
// a stored text ends the checksum even if the text has more of them.
std::string checksumPrefix(const std::string& text)
{
    const std::uint64_t hash = utils::StringHelper::getStringArrayHashCode(text);
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(hash & 0xFFFFFFFFULL));
    return std::to_string(low);
}

void say(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

ZaltraCrypto* ZaltraCrypto::get_instance()
{
    static ZaltraCrypto instance;
    return &instance;
}

void ZaltraCrypto::setHardwareAddressSource(HardwareAddressSource source) { g_addressSource = source; }
void ZaltraCrypto::setWriteCheck(WriteCheck check) { g_writeCheck = check; }

// Leaves stores with content alone, so it can be called at each start without making existing
// encrypted files unreadable.
void ZaltraCrypto::generateKeys()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "generateKeys");
    Preferences* prefs = Preferences::get_instance();
    generateStoreFile(prefs->get_key_store_loc(), false);
    generateStoreFile(prefs->get_value_store_loc(), false);
}

// With force set, a store that already has content gets a new identifier, and files encrypted
// under the old one no longer decrypt. reKey therefore does not use this method but prepares its
// own stores along with the re-encrypted files.
void ZaltraCrypto::generateStoreFile(std::string path, bool force)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "generateStoreFile");
    // The size is tested under the lock as well, so of two callers that find the store empty the
    // second sees the content written by the first and keeps it.
    utils::UniqueLock_SMutex lock(&m_key_read_write_mutex, false);
    if (!force && utils::FileHelper::getFileSize(path) != 0) return;
    writeSecretFile(path, randomIdentifier(), nullptr);
}

void ZaltraCrypto::generateSalt256(std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "generateSalt256");
    text = saltText();
}

// On success keyText gets 64 hex characters; on failure it stays as it was and a log line is the
// sole other sign. Callers pass an empty string and test the result, as KeyMaterial::usable does.
void ZaltraCrypto::generateKey256(std::string keyStorePath, std::string& keyText)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "generateKey256");
    utils::UniqueLock_SMutex lock(&m_key_read_write_mutex, false);
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:key256 - Read GUID from KSF");
    std::string content;
    const int read = readWholeFile(keyStorePath, content);
    if (read == 1) {
        utils::formatted_log_t(CRITICAL, "ZaltraCrypto:key256 - Reading of %1% file failed") % keyStorePath;
        return;
    }
    if (read == 2) {
        utils::formatted_log_t(CRITICAL, "ZaltraCrypto:key256 - Invalid file content - %1% ") % keyStorePath;
        return;
    }
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:key256 - Salt Generation:");
    std::string salt;
    // Takes no lock of its own, so it can be called while the store mutex is held.
    generateSalt256(salt);
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:key256 - Encrypt GUID with SALT");
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:key256 - Make key128 to key256");
    keyText = keyTextOf(content, salt);
}

// Mirrors generateKey256 for the value store, with the same rule that ivText is untouched on
// failure. No salt enters here, so the IV text depends on the store content alone.
void ZaltraCrypto::generateIV256(std::string valueStorePath, std::string& ivText)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "generateIV256");
    utils::UniqueLock_SMutex lock(&m_key_read_write_mutex, false);
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:IV256 - Read GUID from VSF");
    std::string content;
    const int read = readWholeFile(valueStorePath, content);
    if (read == 1) {
        utils::formatted_log_t(CRITICAL, "ZaltraCrypto:IV256 - Reading of %1% file failed") % valueStorePath;
        return;
    }
    if (read == 2) {
        utils::formatted_log_t(CRITICAL, "ZaltraCrypto:IV256 - Invalid file content - %1% ") % valueStorePath;
        return;
    }
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:IV256 - Make IV 256");
    ivText = ivTextOf(content);
}

void ZaltraCrypto::getchecksum(std::string text, int& checksum)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getchecksum");
    const std::uint64_t hash = utils::StringHelper::getStringArrayHashCode(text);
    // The cast through 32 bits keeps the low half of the hash and reads it as signed: low bits of
    // 0x80000000 give -2147483648. Keep it in step with checksumPrefix, or stored texts fail their
    // integrity test.
    checksum = static_cast<std::int32_t>(static_cast<std::uint32_t>(hash & 0xFFFFFFFFULL));
}

void ZaltraCrypto::getUID(std::string& uid)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getUID");
    // The same lower-cased address that the salt is made from, so it also follows a source set
    // through setHardwareAddressSource.
    uid = hardwareAddress();
}

// Hashes the written form of the object, so two objects give the same digest when their output
// differs in tabs and spaces alone. An exception gives an empty string, which cannot be mistaken
// for a digest of 64 characters.
std::string ZaltraCrypto::jsonObj_to_hashstr(json::Object object)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "jsonObj_to_hashstr");
    try {
        std::ostringstream out;
        json::Writer::Write(object, out);
        std::string text;
        for (char c : out.str()) {
            // Tabs and spaces inside string values are dropped too, while line breaks stay and
            // count towards the digest.
            if (c != '\t' && c != ' ') text.push_back(c);
        }
        return sha256Hex(text);
    } catch (...) {
        utils::formatted_log_t(ERROR,
                               "ZaltraCrypto:jsonObjtohashStr - Unknown exception during encryption process %1%") %
            "jsonObj_to_hashstr";
        return std::string();
    }
}

// The caller's text is changed in place and keeps the checksum prefix, so pass a copy if the plain
// text is needed later. With a checksum of 123, "abc" becomes "123_abc", 7 bytes, and 16 bytes of
// ciphertext are written and returned. length is set on success alone.
int ZaltraCrypto::encrypt_str_to_file(std::string& text, int& length, std::string& path)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "encrypt_str_to_file");
    const char* fn = "encrypt_str_to_file";
    try {
        utils::formatted_log_t(DEBUG, "ZaltraCrypto:encrypt - get checksum for the Res");
        const std::string checksum = checksumPrefix(text);
        utils::formatted_log_t(DEBUG, "ZaltraCrypto:encrypt - Append checksum to the Res =>  V-Res");
        text = checksum + "_" + text;

        Preferences* prefs = Preferences::get_instance();
        KeyMaterial km;
        utils::formatted_log_t(DEBUG, "ZaltraCrypto:encrypt - Derive key from KSF =>  Key = GenerateKey(GUID)");
        generateKey256(prefs->get_key_store_loc(), km.keyText);
        utils::formatted_log_t(DEBUG, "ZaltraCrypto:encrypt - Derive IV from VSF =>  IV = GenerateIV(GUID)");
        generateIV256(prefs->get_value_store_loc(), km.ivText);
        // A store that was missing or empty shows up here as a short key or IV text; the reason
        // has been logged by the method that read it.
        if (!km.usable()) return -1;

        utils::formatted_log_t(DEBUG, "ZaltraCrypto:encrypt - Encrypt(V-Res, Key, IV)");
        std::string cipher;
        if (!encryptBytes(text, km, cipher)) {
            utils::formatted_log_t(CRITICAL, "ZaltraCrypto:encrypt - Exception generated in %1% @EVP_CIPHER_CTX_new") %
                fn;
            return -1;
        }
        utils::formatted_log_t(DEBUG, "ZaltraCrypto:encrypt - Encryption success");
        utils::formatted_log_t(DEBUG, "Write encrypted data to a file in binary format");
        if (!writeSecretFile(path, cipher, nullptr)) {
            utils::formatted_log_t(ERROR, "ZaltraCrypto:encrypt - File was not created : %1% in %2%") % path % fn;
            return -1;
        }
        length = static_cast<int>(cipher.size());
        return length;
    } catch (...) {
        utils::formatted_log_t(ERROR, "ZaltraCrypto:encrypt - Unknown exception during encryption process %1%") % fn;
        return -1;
    }
}

namespace {

// Decrypts ciphertext with the given key material into the checked text.
// Shares the messages of decrypt_file_to_str; -1 on any failure.
int decryptChecked(const std::string& cipher, const KeyMaterial& km, std::string& text)
{
    const char* fn = "decrypt_file_to_str";
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - Decrypt(EncRes, Key, IV) ==>  V-Res");
    CipherContext c;
    if (c.ctx == nullptr) {
        utils::formatted_log_t(CRITICAL, "ZaltraCrypto:decrypt - Exception generated in %1% @EVP_CIPHER_CTX_new") % fn;
        return -1;
    }
    // Decryption never yields more than its input; a block of slack keeps
    // the cipher library's own bounds beyond doubt.
    std::vector<unsigned char> out(cipher.size() + EVP_MAX_BLOCK_LENGTH + 1, 0);
    int written = 0;
    int tail = 0;
    // Key and IV must be the ones used for encryption. The three cipher calls have to run in this
    // order on one context.
    if (EVP_DecryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, km.key(), km.iv()) != 1) {
        utils::formatted_log_t(CRITICAL, "ZaltraCrypto:decrypt - Exception generated in %1% @EVP_DecryptInit_ex") % fn;
        return -1;
    }
    if (EVP_DecryptUpdate(c.ctx, out.data(), &written, reinterpret_cast<const unsigned char*>(cipher.data()),
                          static_cast<int>(cipher.size())) != 1) {
        utils::formatted_log_t(CRITICAL, "ZaltraCrypto:decrypt - Exception generated in %1% @EVP_DecryptUpdate") % fn;
        return -1;
    }
    // Checks the padding of the last block. A wrong key or a damaged file usually fails here; what
    // gets past is left to the checksum test below.
    if (EVP_DecryptFinal_ex(c.ctx, out.data() + written, &tail) != 1) {
        utils::formatted_log_t(CRITICAL, "ZaltraCrypto:decrypt - Exception generated in %1% @EVP_DecryptFinal_ex") % fn;
        return -1;
    }
    const std::size_t total = static_cast<std::size_t>(written + tail);
    // The text ends at the first zero byte or at the decrypted length, so a stored text must hold
    // no zero byte to come back whole.
    const std::size_t plainLength = strnlen(reinterpret_cast<const char*>(out.data()), total);
    // text is overwritten here, before the checksum is tested, so after a -1 it can hold
    // unverified data. Callers have to go by the result and not by the text.
    text.assign(reinterpret_cast<const char*>(out.data()), plainLength);
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - Decryption Success!");
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - Split checksum and Res");

    std::vector<std::string> pieces;
    // Splits at the first underscore: "123_a_b" gives "123" and "a_b".
    utils::StringHelper::split_first_occurance(pieces, text, "_");
    if (pieces.size() < 2) {
        utils::formatted_log_t(ERROR, "ZaltraCrypto:decrypt - Checksum not found with the V-Res %1%") % fn;
        return -1;
    }
    const int stored = utils::StringHelper::to_int(pieces[0]);
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - Get checksum for Res");
    int actual = 0;
    ZaltraCrypto::get_instance()->getchecksum(pieces[1], actual);
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - Perform data integrity test");
    if (stored != actual) {
        utils::formatted_log_t(ERROR,
                               "ZaltraCrypto:decrypt - Data Integrity test failed during decryption process %1%") %
            fn;
        return -1;
    }
    // The count is taken before the prefix is cut off: "123_abc" returns 7 while text becomes
    // "abc". The result is thus above zero on success, which keeps it apart from the 0 that stands
    // for an empty file.
    const int decrypted = static_cast<int>(text.size());
    text = pieces[1];
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - Data integrity test pass");
    utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - Return the Res to the caller");
    return decrypted;
}

}  // namespace

// Key and IV are derived before the file is opened, so an unreadable store gives -1 even when the
// file itself is empty.
int ZaltraCrypto::decrypt_file_to_str(std::string& path, std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "decrypt_file_to_str");
    const char* fn = "decrypt_file_to_str";
    try {
        Preferences* prefs = Preferences::get_instance();
        KeyMaterial km;
        utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - Derive key from KSF => Key = GenerateKey(GUID)");
        generateKey256(prefs->get_key_store_loc(), km.keyText);
        utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - Derive IV from VSF =>  IV = GenerateIV(GUID)");
        generateIV256(prefs->get_value_store_loc(), km.ivText);
        if (!km.usable()) return -1;

        utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - Read encrypted resource from file");
        std::string cipher;
        const int read = readWholeFile(path, cipher);
        if (read == 1) {
            utils::formatted_log_t(ERROR, "ZaltraCrypto:decrypt - Reading of file %1% failed during decryption:%2%") %
                path % fn;
            return -1;
        }
        if (read == 2) {
            utils::formatted_log_t(DEBUG, "ZaltraCrypto:decrypt - File having empty content during decryption:%2%") %
                path % fn;
            return 0;
        }
        return decryptChecked(cipher, km, text);
    } catch (...) {
        utils::formatted_log_t(ERROR, "ZaltraCrypto:decrypt - Unknown exception during decryption process %1%") % fn;
        return -1;
    }
}

namespace {

// One file that re-keying rewrites: its final path, the text to encrypt
// (for a store file: its new content as it is) and the temporary file
// that holds the new content until every file is ready.
struct PendingFile {
    std::string path;
    std::string content;
    std::string temporary;
    std::string backup;
    bool replaced = false;
};

// A temporary or backup file of an interrupted re-key (name + ".tmp-" and
// six characters, perhaps + ".old"): no protected file of its own.
bool isLeftOver(const std::string& name)
{
    // With "bob.tmp-a1B2c3.old" the ending is cut first; "bob.tmp-a1B2c3" then has 14 characters,
    // more than the 11 of marker and suffix, and the marker is found at index 3. A bare
    // ".tmp-a1B2c3" does not match, as some name must stand before the marker.
    std::string rest = name;
    const std::string old = ".old";
    if (rest.size() > old.size() && rest.compare(rest.size() - old.size(), old.size(), old) == 0)
        rest.resize(rest.size() - old.size());
    const std::string marker = ".tmp-";
    return rest.size() > marker.size() + 6 && rest.compare(rest.size() - 6 - marker.size(), marker.size(), marker) == 0;
}

void discardTemporaries(std::vector<PendingFile>& files)
{
    for (PendingFile& f : files) {
        if (!f.temporary.empty()) ::unlink(f.temporary.c_str());
        // Clearing the name makes a second call on the same list do nothing.
        f.temporary.clear();
    }
}

// Puts every prepared file in place. The old file is kept under a backup
// name (a hard link) until all renames succeeded, so a failed rename puts
// back every file already replaced.
bool commit(std::vector<PendingFile>& files)
{
    bool ok = true;
    for (PendingFile& f : files) {
        struct stat st {};
        // A path without a file gets no backup; the empty name later tells the undo step to remove
        // the new file instead of restoring an old one.
        if (::stat(f.path.c_str(), &st) == 0) {
            // The name is built while temporary is still set, and its ending is one that
            // isLeftOver recognises, so a backup that survives an interruption is skipped by the
            // next re-key.
            f.backup = f.temporary + ".old";
            if (::link(f.path.c_str(), f.backup.c_str()) != 0) {
                // The link was not made, so the name is cleared to keep the clean-up below from
                // unlinking it.
                f.backup.clear();
                ok = false;
                break;
            }
        }
    }
    if (ok) {
        for (PendingFile& f : files) {
            // The suffix lets the check tell this rename from the earlier write of the same path,
            // so either step can be made to fail on its own.
            if (g_writeCheck && !g_writeCheck(f.path + ".rename")) {
                ok = false;
                break;
            }
            if (std::rename(f.temporary.c_str(), f.path.c_str()) != 0) {
                ok = false;
                break;
            }
            f.replaced = true;
            // The temporary name no longer exists after the rename, so discardTemporaries must not
            // try it.
            f.temporary.clear();
        }
    }
    // Runs on success and on failure. If the third of three renames fails, the first two files get
    // their backups renamed over them, while the third still has its old content and merely loses
    // its backup link. On success the backups are all dropped.
    for (PendingFile& f : files) {
        if (!ok && f.replaced) {
            if (!f.backup.empty()) {
                std::rename(f.backup.c_str(), f.path.c_str());
                f.backup.clear();
            } else {
                ::unlink(f.path.c_str());
            }
        }
        if (!f.backup.empty()) ::unlink(f.backup.c_str());
    }
    discardTemporaries(files);
    return ok;
}

}  // namespace

// Works in the order decrypt, encrypt to temporary files, commit. Until commit starts, each return
// of false leaves the files in place untouched, so new steps that can fail belong before it.
bool ZaltraCrypto::reKey()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "reKey");
    const char* fn = "reKey";
    Preferences* prefs = Preferences::get_instance();

    utils::formatted_log_t(DEBUG, "ZaltraCrypto:rekey - Get all sensitive data");
    std::string folder = prefs->getManagedServerPath();
    if (folder.empty()) {
        utils::formatted_log_t(ERROR, "ZaltraCrypto:rekey - Managed Server File path is empty. Exit! %1%") % fn;
        say(" Managed Server File path is empty. Exit! ");
        return false;
    }
    // A set, so names come sorted and without duplicates; one path listed twice would be prepared
    // and renamed twice.
    std::set<std::string> names;
    utils::FileSearch().getFileNames(folder, names);
    std::string smtpPath = prefs->get_smtp_server_loc();

    // Everything is read and checked before anything is written.
    std::vector<PendingFile> files;
    if (!names.empty()) {
        utils::formatted_log_t(DEBUG, "ZaltraCrypto:rekey - Decrypt - manage server list");
        for (const std::string& name : names) {
            if (isLeftOver(name)) continue;
            // Folder and name are joined as they are, so the configured path must already end in a
            // separator.
            std::string path = folder + name;
            // An empty file holds nothing that depends on the old key, so it is reported and left
            // out and does not stop the re-key.
            if (utils::FileHelper::getFileSize(path) == 0) {
                utils::formatted_log_t(ERROR,
                                       "ZaltraCrypto:rekey - Not find the valid managed server data / file is "
                                       "empty for user! %1%. FileName = ") %
                    name;
                say(" Not find the valid managed server data / file is empty for user " + name);
                continue;
            }
            std::string text;
            // One file that cannot be decrypted ends the whole run: going on would replace the
            // stores it still depends on.
            if (decrypt_file_to_str(path, text) == -1) {
                utils::formatted_log_t(ERROR,
                                       "ZaltraCrypto:rekey - Decryption failed for user %1%. Can not proceed with "
                                       "Rekey. Exit!") %
                    name;
                say(" Decryption failed for user " + name + " Can not proceed with Rekey. Exit!");
                return false;
            }
            // Every file is re-encrypted with the text it holds, as it is:
            // one left under the old stores could never be read again.
            if (!text.empty()) {
                json::Object content;
                json::Reader::Read(content, text);
                // A missing "values" member is just reported; the text is still queued for
                // re-encryption below.
                if (!content.Has("values")) {
                    utils::formatted_log_t(ERROR,
                                           "ZaltraCrypto:rekey - Not find the valid managed server data for user "
                                           "%2% - %1%") %
                        fn % name;
                    say(" Not find the valid managed server data for user " + name);
                }
            }
            files.push_back({path, text, "", ""});
        }
    } else {
        utils::formatted_log_t(WARNING,
                               "ZaltraCrypto:rekey - Cannot find manage server files at path. Proceed with SMTP "
                               "Server %1%") %
            fn;
        say(" Cannot find manage server files at path. Proceed with SMTP Server ");
    }
    // Marks the border inside files: indexes below it are managed servers, and an entry at this
    // index, if there is one, is the SMTP file. The stores are appended after that, so take the
    // count here.
    const std::size_t managedCount = files.size();

    utils::formatted_log_t(DEBUG, "ZaltraCrypto:rekey - Decrypt - SMTP servers");
    if (utils::FileHelper::getFileSize(smtpPath) == 0) {
        utils::formatted_log_t(DEBUG, "ZaltraCrypto:rekey - File is empty for SMTP server %1%") % fn;
        say(" File is empty for SMTP server");
    } else {
        std::string text;
        if (decrypt_file_to_str(smtpPath, text) == -1) {
            utils::formatted_log_t(ERROR,
                                   "ZaltraCrypto:rekey - Decryption failed for SMTP server. Can not proceed with "
                                   "Rekey. Exit! %1%") %
                fn;
            say(" Decryption failed for SMTP server. Can not proceed with Rekey. Exit!");
            return false;
        }
        json::Object content;
        if (text.empty()) {
            utils::formatted_log_t(DEBUG, "ZaltraCrypto:rekey - No AUTH-LOGIN details found %1%") % fn;
            say(" No AUTH-LOGIN details found");
        } else {
            json::Reader::Read(content, text);
            if (!content.Has("values")) {
                utils::formatted_log_t(ERROR, "ZaltraCrypto:rekey - Not find the valid smtp server data %1%") % fn;
                say(" Not find the valid smtp server data ");
            }
        }
        files.push_back({smtpPath, text, "", ""});
    }

    utils::formatted_log_t(DEBUG, "ZaltraCrypto:rekey - Delete old store files and Generate new files");
    // The new identifiers exist in memory alone at this point; the old stores on disk stay valid
    // until commit.
    PendingFile keyStore{prefs->get_key_store_loc(), randomIdentifier(), "", ""};
    PendingFile valueStore{prefs->get_value_store_loc(), randomIdentifier(), "", ""};

    KeyMaterial km;
    // Derived from the new contents directly, because generateKey256 would read the old store that
    // is still in place.
    km.keyText = keyTextOf(keyStore.content, saltText());
    km.ivText = ivTextOf(valueStore.content);

    const std::string failure =
        " Problem during encrypt on rekey- \n sensitive data functionalities will not work "
        "as expected. Exit!";
    if (managedCount > 0) {
        utils::formatted_log_t(DEBUG,
                               "ZaltraCrypto:rekey - Encrypt Managed Server list with new store files and write "
                               "into a file");
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        PendingFile& f = files[i];
        const bool isSmtp = i >= managedCount;
        if (isSmtp) {
            utils::formatted_log_t(DEBUG,
                                   "ZaltraCrypto:rekey - Encrypt SMTP Server list with new store files and write "
                                   "into a file");
        }
        // Must build the same layout as encrypt_str_to_file, since decryptChecked reads both.
        std::string plain = checksumPrefix(f.content) + "_" + f.content;
        std::string cipher;
        // The temporary's name is kept in the entry, so a failure at the fourth file can still
        // remove the three written before it.
        if (!encryptBytes(plain, km, cipher) || !writeSecretFile(f.path, cipher, &f.temporary)) {
            utils::formatted_log_t(ERROR,
                                   "ZaltraCrypto:rekey - Problem during encrypt on rekey- \n sensitive data "
                                   "functionalities will not work as expected. Exit! %1%") %
                fn;
            say(isSmtp ? failure + "!" : failure);
            discardTemporaries(files);
            return false;
        }
    }
    if (!writeSecretFile(keyStore.path, keyStore.content, &keyStore.temporary) ||
        !writeSecretFile(valueStore.path, valueStore.content, &valueStore.temporary)) {
        utils::formatted_log_t(ERROR,
                               "ZaltraCrypto:rekey - Problem during encrypt on rekey- \n sensitive data "
                               "functionalities will not work as expected. Exit! %1%") %
            fn;
        say(failure);
        // The key store has not joined files yet, so discardTemporaries would miss its temporary
        // file.
        if (!keyStore.temporary.empty()) ::unlink(keyStore.temporary.c_str());
        discardTemporaries(files);
        return false;
    }
    // These are copies, so they are added after the temporary names have been filled in. Being
    // last, the stores are also renamed last.
    files.push_back(keyStore);
    files.push_back(valueStore);

    bool committed;
    {
        // Taken for the swap alone: the decryption above locks the same mutex inside
        // generateKey256 and generateIV256.
        utils::UniqueLock_SMutex lock(&m_key_read_write_mutex, false);
        committed = commit(files);
    }
    if (!committed) {
        utils::formatted_log_t(ERROR,
                               "ZaltraCrypto:rekey - Problem during encrypt on rekey- \n sensitive data "
                               "functionalities will not work as expected. Exit! %1%") %
            fn;
        say(failure);
        return false;
    }
    for (std::size_t i = 0; i < managedCount; ++i) {
        utils::formatted_log_t(DEBUG, "Encrypting Manage Server List Success! %1%") % fn;
        say(" Encrypting Manage Server List Success!");
    }
    // The 2 stands for the stores. Three managed servers and an SMTP file make 6 entries, and 6 >
    // 5 reports success for SMTP; without that file there are 5 and nothing is said.
    if (files.size() > managedCount + 2) {
        utils::formatted_log_t(DEBUG, "ZaltraCrypto:rekey - Encrypting SMTP Server List Success! %1%") % fn;
        say(" Encrypting SMTP Server List Success!");
    }
    return true;
}

}  // namespace launcher
