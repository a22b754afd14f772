#pragma once
// Secrets on disk: a text is encrypted (AES-256-CBC) into a file together
// with a checksum that proves it came back unchanged. Key and IV are never
// stored; they are derived at run time from the key store, the value store
// (each a random identifier text) and the host's hardware address, so the
// files are readable only on this host with these two store files.
//
// Every file holding a secret (stores and encrypted files) is written to a
// temporary file of mode 0600 beside it and renamed into place, so a crash
// leaves either the old file or the new one.

#include <string>

namespace json {
class Object;
}

namespace utils {
class SharedMutex;
}

namespace launcher {

class ZaltraCrypto {
public:
    static ZaltraCrypto* get_instance();

    // Creates the key store and the value store when missing or empty.
    void generateKeys();
    void generateStoreFile(std::string path, bool force);

    // Returns the number of ciphertext bytes written (also set in length),
    // or -1. From the checksum step on, text holds checksum + "_" + text.
    int encrypt_str_to_file(std::string& text, int& length, std::string& path);
    // Returns the number of decrypted bytes and sets text to the stored
    // text; 0 for an empty file (text untouched); -1 on any failure.
    int decrypt_file_to_str(std::string& path, std::string& text);

    // Replaces both store files and re-encrypts every encrypted file under
    // them. All or nothing: the new stores and files are prepared under
    // temporary names and put in place only when every one of them was
    // written; otherwise the old stores and files stay as they were and the
    // result is false.
    bool reKey();

    void generateKey256(std::string keyStorePath, std::string& keyText);
    void generateIV256(std::string valueStorePath, std::string& ivText);
    void generateSalt256(std::string& saltText);
    void getchecksum(std::string text, int& checksum);
    void getUID(std::string& uid);
    std::string jsonObj_to_hashstr(json::Object object);

    // Test seams. The hardware address that the key derivation reads comes
    // from the OS services unless a source is set (null restores them).
    // The write check, when set, is asked before each secret file is
    // written and makes that write fail when it answers false.
    using HardwareAddressSource = std::string (*)();
    static void setHardwareAddressSource(HardwareAddressSource source);
    using WriteCheck = bool (*)(const std::string& path);
    static void setWriteCheck(WriteCheck check);

    static utils::SharedMutex m_key_read_write_mutex;

private:
    ZaltraCrypto() = default;
};

}  // namespace launcher
