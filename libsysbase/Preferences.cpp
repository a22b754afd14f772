#include "libsysbase/Preferences.h"

#include "libsysbase/AppException.h"
#include "libsysbase/ConfigFileWriter.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/KeyValueParser.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

namespace {

// Set while this thread builds the process-wide object. The logger reads
// its settings through get_instance(), and building the object may log (the
// warning for a missing file); such a nested call must not wait for the
// object it is part of building.
thread_local bool t_buildingInstance = false;

// The C library's atoi: optional sign and digits, the rest ignored, 0
// without digits; the int result wraps into the unsigned range.
int leadingInt(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

const char* const SUBJECT_NAME =
    "C=US,ST=Oregon,L=Portland,O=Orvane,OU=Storage Management,CN=zaltra-server,"
    "emailAddress=storage-admin@localhost";

// Copies a provided file into place through a temporary file in the
// destination's folder, so that a reader never sees half a file. Secrets
// are readable by the owner only.
void copyIntoPlace(std::string source, const std::string& destination, bool secret)
{
    std::string temporary = destination + ".XXXXXX";
    const int fd = ::mkstemp(&temporary[0]);
    if (fd < 0) {
        // Report the failure the way a failed copy does.
        throw boost::filesystem::filesystem_error("copyFile", destination,
                                                  boost::system::error_code(errno, boost::system::system_category()));
    }
    ::close(fd);
    try {
        utils::FileHelper::copyFile(source, temporary);
        if (secret) {
            boost::filesystem::permissions(temporary, boost::filesystem::owner_read | boost::filesystem::owner_write);
        }
        boost::filesystem::rename(temporary, destination);
    } catch (...) {
        boost::system::error_code ignored;
        boost::filesystem::remove(temporary, ignored);
        throw;
    }
}

}  // namespace

Preferences* Preferences::get_instance()
{
    if (t_buildingInstance) {
        // Only the file's absence logs while the object is built, and then
        // every setting is its default: a settings-free object answers the
        // same.
        static Preferences* defaults = new Preferences(DefaultsOnly{});
        return defaults;
    }
    // Never destroyed: threads that nothing joins (scheduled jobs, pool
    // jobs finishing) may still read settings while the process exits.
    static Preferences* instance = new Preferences(FirstUse{});
    return instance;
}

Preferences::FirstUse::FirstUse() { t_buildingInstance = true; }
Preferences::FirstUse::~FirstUse() { t_buildingInstance = false; }

Preferences::Preferences(FirstUse) : Preferences() {}

Preferences::Preferences(DefaultsOnly) {}

Preferences::Preferences()
{
    std::string path;
    try {
        utils::System::get_instance()->getZaltraConfigurationPath(path);
    } catch (...) {
        // A home that cannot be examined leaves the provided file's place.
        path.clear();
    }
    if (path.empty()) path = SERVER_CONFIG_FILE_NAME;
    m_parser.reset(new utils::KeyValueParser(path, utils::KeyValueParser::getDefaultKeyValueSeperator()));
}

Preferences::Preferences(const std::string& configFile)
    : m_parser(new utils::KeyValueParser(configFile, utils::KeyValueParser::getDefaultKeyValueSeperator()))
{
}

Preferences::~Preferences() { utils::formatted_log_t(EVERYTHING, "~Preferences"); }

bool Preferences::lookup(const char* key, std::string& value) const
{
    if (!m_parser) return false;
    try {
        return m_parser->find_config_key_value(key, value);
    } catch (...) {
        return false;
    }
}

namespace {

// Numbers a thread read lately, with the parser's generation they were
// read at. Answers read some settings many times a request, and each
// look-up writes the parsers' shared lock word, which every core then
// fetches again.
struct KeptNumber {
    const void* parser = nullptr;
    const char* key = nullptr;
    unsigned long long generation = 0;
    unsigned int value = 0;
};
constexpr std::size_t KEPT_NUMBERS = 16;
thread_local KeptNumber t_keptNumbers[KEPT_NUMBERS];
thread_local std::size_t t_nextKeptNumber = 0;

}  // namespace

unsigned int Preferences::readNumber(const char* getter, const char* key, unsigned int fallback, Trace trace) const
{
    if (trace == TRACE) utils::formatted_log_t(EVERYTHING, getter);
    if (!m_parser) return fallback;
    // Read before the value: a change made in between moves it again, and
    // the next read looks again.
    const unsigned long long generation = m_parser->generation();
    for (const KeptNumber& kept : t_keptNumbers) {
        if (kept.key == key && kept.parser == m_parser.get() && kept.generation == generation) return kept.value;
    }
    std::string value;
    const unsigned int number = lookup(key, value) ? static_cast<unsigned int>(leadingInt(value)) : fallback;
    KeptNumber& slot = t_keptNumbers[t_nextKeptNumber];
    t_nextKeptNumber = (t_nextKeptNumber + 1) % KEPT_NUMBERS;
    slot.parser = m_parser.get();
    slot.key = key;
    slot.generation = generation;
    slot.value = number;
    return number;
}

std::string Preferences::readText(const char* getter, const char* key, const char* fallback, Case textCase) const
{
    utils::formatted_log_t(EVERYTHING, getter);
    std::string value;
    if (!lookup(key, value)) return fallback;
    if (textCase == LOWER_CASE) utils::StringHelper::to_lower(value);
    return value;
}

bool Preferences::readFlag(const char* getter, const char* key, bool fallback) const
{
    utils::formatted_log_t(EVERYTHING, getter);
    std::string value;
    if (!lookup(key, value)) return fallback;
    utils::StringHelper::to_lower(value);
    return value == "true" || value == "1";
}

std::uint64_t Preferences::readPort(const char* getter, const char* key, std::uint64_t fallback) const
{
    utils::formatted_log_t(EVERYTHING, getter);
    std::string value;
    if (!lookup(key, value)) return fallback;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(leadingInt(value)));
}

std::string Preferences::location(const char* getter, const std::string& relativePath, Case textCase,
                                  const char* copySource) const
{
    if (getter != nullptr) utils::formatted_log_t(EVERYTHING, getter);
    std::string home;
    utils::System::get_instance()->getZaltraHomePath(home);
    std::string result = home + relativePath;
    if (textCase == LOWER_CASE) utils::StringHelper::to_lower(result);
    if (copySource != nullptr) {
        const std::string destination = home + relativePath;
        if (!boost::filesystem::exists(destination)) {
            std::string source = home + copySource;
            if (textCase == LOWER_CASE) utils::StringHelper::to_lower(source);
            copyIntoPlace(source, destination, textCase == AS_STORED);
        }
    }
    return result;
}

#define ZALTRA_DEFINE_NUMBER(getter, keyName, key, defName, def, trace) \
    unsigned int Preferences::getter() const { return readNumber(#getter, keyName, defName, trace); }
#define ZALTRA_DEFINE_TEXT(getter, keyName, key, defName, def, textCase) \
    std::string Preferences::getter() const { return readText(#getter, keyName, defName, textCase); }
#define ZALTRA_DEFINE_FLAG(getter, keyName, key, defName, def) \
    bool Preferences::getter() const { return readFlag(#getter, keyName, defName); }
#define ZALTRA_DEFINE_PORT(getter, keyName, key, defName, def) \
    std::uint64_t Preferences::getter() const { return readPort(#getter, keyName, defName); }
#define ZALTRA_DEFINE_LOCATION(getter, path, textCase, source) \
    std::string Preferences::getter() const { return location(#getter, path, textCase, source); }
#define ZALTRA_DEFINE_LANGUAGE_LOCATION(getter, keyName, key, file)                                  \
    std::string Preferences::getter() const { return getter(DEFAULT_LANGUAGE); }                     \
    std::string Preferences::getter(std::string language) const                                      \
    {                                                                                                \
        return location(#getter, "/data/conf/languages/" + language + "/" file, AS_STORED, nullptr); \
    }

ZALTRA_NUMBER_SETTINGS(ZALTRA_DEFINE_NUMBER)
ZALTRA_TEXT_SETTINGS(ZALTRA_DEFINE_TEXT)
ZALTRA_FLAG_SETTINGS(ZALTRA_DEFINE_FLAG)
ZALTRA_PORT_SETTINGS(ZALTRA_DEFINE_PORT)
ZALTRA_LOCATIONS(ZALTRA_DEFINE_LOCATION)
ZALTRA_LANGUAGE_LOCATIONS(ZALTRA_DEFINE_LANGUAGE_LOCATION)

std::string Preferences::get_log_file_loc() const
{
    return location(nullptr, "/vital/zaltra.txt", LOWER_CASE, nullptr);
}

unsigned int Preferences::get_perf_polling_duration() const
{
    const unsigned int value = readNumber("get_perf_polling_duration", PERF_DURATION_KEY, DEFAULT_PERF_DURATION, TRACE);
    return value == 0 ? DEFAULT_PERF_DURATION : value;
}

unsigned int Preferences::get_email_password_mode() const
{
    utils::formatted_log_t(EVERYTHING, "get_email_password_mode");
    unsigned int mode = DEFAULT_EMAIL_PASSWORD_MODE;
    std::string value;
    if (lookup(EMAIL_PASSWORD_MODE_KEY, value) && !value.empty()) {
        mode = static_cast<unsigned int>(leadingInt(value));
        if (mode > 1) {
            utils::formatted_log_t(WARNING,
                                   "Preferences:get_email_password_mode - Invalid value %1%, using default (0)") %
                mode;
            mode = DEFAULT_EMAIL_PASSWORD_MODE;
        }
    }
    utils::formatted_log_t(DEBUG, "Preferences:get_email_password_mode - Value: %1% (0=secure/default, 1=legacy)") %
        mode;
    return mode;
}

std::string Preferences::getFullAccessGroups() const
{
    utils::formatted_log_t(EVERYTHING, "getFullAccessGroups");
    std::string home;
    const int result = utils::System::get_instance()->getZaltraHomePath(home);
    std::string value;
    if (!lookup(FULL_ACCESS_GROUPS_KEY, value)) return DEFAULT_FULL_ACCESS_GROUPS_NON_WINDOWS;
    utils::formatted_log_t(DEBUG, "Pref:FullAccG - FULL_ACCESS_GROUPS value is:%1%") % value;
    utils::formatted_log_t(DEBUG, "Pref:FullAccG - DEFAULT_FULL_ACCESS_GROUPS value is:%1%") %
        DEFAULT_FULL_ACCESS_GROUPS;
    utils::formatted_log_t(DEBUG, "Pref:FullAccG - nResult value is:%1%") % result;
    if (value == DEFAULT_FULL_ACCESS_GROUPS) {
        utils::formatted_log_t(DEBUG, "if ( value.compare(DEFAULT_FULL_ACCESS_GROUPS) == 0 ):%1%") %
            DEFAULT_FULL_ACCESS_GROUPS_NON_WINDOWS;
        return DEFAULT_FULL_ACCESS_GROUPS_NON_WINDOWS;
    }
    utils::formatted_log_t(DEBUG, "In final else");
    return value;
}

std::string Preferences::getReadOnlyAccessGroups() const
{
    utils::formatted_log_t(EVERYTHING, "getReadOnlyAccessGroups");
    std::string home;
    utils::System::get_instance()->getZaltraHomePath(home);
    std::string value;
    if (!lookup(READONLY_ACCESS_GROUPS_KEY, value) || value == DEFAULT_READ_ONLY_ACCESS_GROUPS) {
        return DEFAULT_READ_ONLY_ACCESS_GROUPS_NON_WINDOWS;
    }
    return value;
}

std::string Preferences::get_subject_name() const
{
    utils::formatted_log_t(EVERYTHING, "get_subject_name");
    return SUBJECT_NAME;
}

void Preferences::set_firmware_file_loc(std::string& folder) const
{
    utils::formatted_log_t(EVERYTHING, "set_firmware_file_loc");
    utils::StringHelper::to_lower(folder);
    if (!m_parser) {
        throw utils::AppException(ZSRC, __LINE__, std::string("KVP:setCfg - Cann't find value for key ") + FW_DIR_KEY);
    }
    m_parser->set_config_key_value(FW_DIR_KEY, folder);
}

void Preferences::generate_config_file(std::string relativePath) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "generate_config_file");
    ConfigFileWriter::write(*this, relativePath);
}

}  // namespace launcher
