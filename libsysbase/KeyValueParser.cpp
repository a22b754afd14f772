#include "libsysbase/KeyValueParser.h"

#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"

#include <fstream>
#include <mutex>
#include <vector>

namespace utils {

namespace {

// The positions reported by the look-up failures are part of their message
// format and stay fixed whatever happens to this file.
const unsigned int GET_CONFIG_LINE = 108;
const unsigned int SET_CONFIG_LINE = 117;
// How many missed keys a table tells in a Warning: a key made of what a
// controller answered may take many values.
const std::size_t MISSES_TOLD = 1024;

}  // namespace

KeyValueParser::KeyValueParser(std::string fileName, std::string separator)
    : m_fileName(std::move(fileName)), m_separator(std::move(separator))
{
    if (m_separator == DEFAULT_COMMENT_START) m_separator = getDefaultKeyValueSeperator();
    nextGeneration();
    read_config_file();
}

const char* KeyValueParser::getDefaultKeyValueSeperator() { return "="; }

std::string KeyValueParser::get_config_file_name() const { return m_fileName; }

std::string KeyValueParser::get_config_key_value(const std::string& key) const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const auto entry = m_entries.find(key);
    if (entry == m_entries.end()) {
        throw AppException(ZSRC, GET_CONFIG_LINE, "KVP:getCfg - Cann't find value for key " + key);
    }
    return entry->second;
}

bool KeyValueParser::find_config_key_value(const std::string& key, std::string& value) const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const auto entry = m_entries.find(key);
    if (entry == m_entries.end()) return false;
    value = entry->second;
    return true;
}

void KeyValueParser::set_config_key_value(const std::string& key, std::string value)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    const auto entry = m_entries.find(key);
    if (entry == m_entries.end()) {
        throw AppException(ZSRC, SET_CONFIG_LINE, "KVP:setCfg - Cann't find value for key " + key);
    }
    entry->second = std::move(value);
    nextGeneration();
}

void KeyValueParser::nextGeneration()
{
    static std::atomic<unsigned long long> s_generations{0};
    m_generation.store(s_generations.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

std::string KeyValueParser::get_resource_key_value(const std::string& key, MissedKey missed) const
{
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        const auto entry = m_entries.find(key);
        if (entry != m_entries.end()) return entry->second;
    }
    // The key stands for the text the table lacks. A burst of events
    // would write a line each: a fault is told once per key.
    bool tell = false;
    if (missed == MissedKey::Fault) {
        std::lock_guard<std::mutex> guard(m_toldLock);
        tell = m_told.size() < MISSES_TOLD && m_told.insert(key).second;
    }
    if (tell)
        formatted_log_t(WARNING, "KVP:getRes - Cann't find value for key: %1% in %2%") % key % m_fileName;
    else
        formatted_log_t(DEBUG, "KVP:getRes - Cann't find value for key: %1%") % key;
    return key;
}

void KeyValueParser::read_config_file()
{
    std::ifstream in(m_fileName, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        formatted_log_t(WARNING, "KVP:readCfg - Cann't open config file %1%; using the server default") % m_fileName;
        return;
    }

    std::unique_lock<std::shared_mutex> lock(m_mutex);
    char buffer[CONFIG_FILE_MAX_LINE_LENGTH];
    std::vector<std::string> pieces;
    for (;;) {
        in.getline(buffer, sizeof buffer);
        std::streamsize length = in.gcount();
        if (in.fail()) {
            // A line that does not fit the buffer ends the reading, as does
            // a read error; what was read before it stays.
            if (!in.eof() && length > 0) {
                lock.unlock();
                formatted_log_t(WARNING,
                                "KVP:readCfg - Line longer than %1% characters in %2%; "
                                "the rest of the file is ignored") %
                    (CONFIG_FILE_MAX_LINE_LENGTH - 1) % m_fileName;
            }
            break;
        }
        const bool lastLine = in.eof();
        if (!lastLine) --length;  // the newline was taken but not stored

        // The length, not a terminating NUL, bounds the line: binary bytes
        // stay part of it.
        std::string line(buffer, static_cast<std::string::size_type>(length));
        StringHelper::trim(line);
        if (!line.empty() && !StringHelper::starts_with(line, DEFAULT_COMMENT_START)) {
            StringHelper::split(pieces, line, m_separator);
            std::string key = pieces[0];
            std::string value = pieces.size() > 1 ? pieces[1] : std::string();
            StringHelper::trim(key);
            StringHelper::trim(value);
            m_entries.emplace(std::move(key), std::move(value));
        }
        if (lastLine) break;
    }
    nextGeneration();
}

}  // namespace utils
