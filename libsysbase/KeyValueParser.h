#pragma once
// A text file of key, separator, value lines, read once into memory and
// answered by key. Reads the configuration file and the per-language text
// tables.

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

namespace utils {

class KeyValueParser {
public:
    // Size of the line buffer, terminating NUL included: a line holds at
    // most 1023 characters.
    static const int CONFIG_FILE_MAX_LINE_LENGTH = 1024;
    static constexpr const char* DEFAULT_COMMENT_START = "#";

    // Every character of separator separates; "#" would make every line a
    // comment, so it stands for the default separator. A missing file leaves
    // the parser empty.
    KeyValueParser(std::string fileName, std::string separator);

    static const char* getDefaultKeyValueSeperator();

    std::string get_config_file_name() const;

    // Throws utils::AppException for a key that is not present.
    std::string get_config_key_value(const std::string& key) const;
    // The same without the exception: false for a key that is not present.
    // Settings left to their default are looked up on every request, and a
    // thrown exception costs more than the request.
    bool find_config_key_value(const std::string& key, std::string& value) const;
    // Replaces the value of a present key in memory; the file is never
    // written. Throws utils::AppException for a key that is not present.
    void set_config_key_value(const std::string& key, std::string value);
    // What the miss of a text table's key is. An event-code table lacks
    // the codes it has no text for, whose events carry their own: no fault
    // (a Debug line). Any other key is the code's own, and a table that
    // lacks it is wrong: a Warning, once per key.
    enum class MissedKey { Fault, EventCode };
    // Text tables: a missing entry shows its key instead of failing.
    std::string get_resource_key_value(const std::string& key, MissedKey missed = MissedKey::Fault) const;

    // Adds the keys of the file that are not present yet; the first line
    // naming a key wins.
    void read_config_file();

    // Changes whenever an entry is added or replaced, and is never the
    // same for two parsers: a value read at one generation may be kept
    // until the generation moves.
    unsigned long long generation() const { return m_generation.load(std::memory_order_acquire); }

private:
    void nextGeneration();

    std::string m_fileName;
    std::string m_separator;
    std::map<std::string, std::string> m_entries;
    // set_config_key_value runs while request threads read the same parser.
    mutable std::shared_mutex m_mutex;
    std::atomic<unsigned long long> m_generation{0};
    // The missed keys told in a Warning, up to a bound.
    mutable std::mutex m_toldLock;
    mutable std::set<std::string> m_told;
};

}  // namespace utils
