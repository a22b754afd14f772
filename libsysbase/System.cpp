/*
 * Answers what the server asks of the Linux host: logins, OS and hardware facts, install paths,
 * shared libraries and alert lines in the system log. System and LibraryHandler hand out their
 * Linux singletons, so callers work through the base type. A login checks the shadow hash first
 * and then reads the primary group, and each look-up takes accountDatabaseLock() for itself. The
 * paths build on getZaltraHomePath() and so depend on the working directory. The getters for OS,
 * host and locale names return 1 for success and 0 for failure, while the path getters return 0.
 */
#include "libsysbase/System.h"

#include <crypt.h>
#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "libsysbase/Json.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OAL.h"

namespace utils {

namespace {

constexpr int kLogonFailureCode = 65537;
constexpr const char* kLogonFailure = "Logon failure: unknown user name or bad password";

// getspnam hands back a static buffer, so the look-up runs under the account
// databases' lock and its hash is copied. The hashing itself runs outside
// it (crypt_r keeps its state in the caller's buffer): it takes
// milliseconds, and a burst of failed logins must not queue a good one
// behind all of their hashes.

bool passwordMatches(const std::string& user, const std::string& password)
{
    std::string hash;
    {
        std::lock_guard<std::mutex> lock(System::accountDatabaseLock());
        const struct spwd* entry = getspnam(user.c_str());
        if (entry == nullptr || entry->sp_pwdp == nullptr) return false;
        hash = entry->sp_pwdp;
    }
    // The stored hash is the setting: it picks the scheme and the salt.
    std::unique_ptr<struct crypt_data> state(new struct crypt_data());
    // The state is zeroed by its (), which crypt_r needs before the first use. The result starts
    // with the setting it was given, so the two full strings are equal just when the password
    // fits; a hash with an unknown scheme gives null or a text that does not match.
    const char* result = crypt_r(password.c_str(), hash.c_str(), state.get());
    return result != nullptr && hash == result;
}

bool primaryGroup(const std::string& user, gid_t& group)
{
    std::lock_guard<std::mutex> lock(System::accountDatabaseLock());
    struct passwd entry;
    struct passwd* found = nullptr;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    // An unknown user is no error to getpwnam_r: it returns 0 and leaves `found` null, so both are
    // tested.
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    group = entry.pw_gid;
    return true;
}

struct OSError {
    int enumValue;
    const char* description;
};

// The closing {0, ""} is an entry like the others, and getOSErrorMessage() puts it out too.
constexpr OSError kOSErrors[] = {
    {11, "Try again"}, {14, "Bad address"}, {16, "Device or resource busy"}, {61, "No data available"}, {0, ""},
};

struct AlertPriority {
    int severity;
    int priority;
};

// Severities 3 and 4 share LOG_EMERG; one that is not listed, such as 5 or -1, becomes LOG_WARNING
// in alertPriority().
constexpr AlertPriority kAlertPriorities[] = {
    {0, LOG_INFO}, {1, LOG_WARNING}, {2, LOG_CRIT}, {3, LOG_EMERG}, {4, LOG_EMERG},
};

// A locale's name as the process locale would report it: one name when
// every category has it, else each category's name after its own.
std::string localeName(locale_t locale)
{
    static const struct {
        int category;
        const char* name;
    } CATEGORIES[] = {
        {LC_CTYPE, "LC_CTYPE"},     {LC_NUMERIC, "LC_NUMERIC"},
        {LC_TIME, "LC_TIME"},       {LC_COLLATE, "LC_COLLATE"},
        {LC_MONETARY, "LC_MONETARY"}, {LC_MESSAGES, "LC_MESSAGES"},
        {LC_PAPER, "LC_PAPER"},     {LC_NAME, "LC_NAME"},
        {LC_ADDRESS, "LC_ADDRESS"}, {LC_TELEPHONE, "LC_TELEPHONE"},
        {LC_MEASUREMENT, "LC_MEASUREMENT"}, {LC_IDENTIFICATION, "LC_IDENTIFICATION"},
    };
    std::string composite;
    std::string first;
    bool same = true;
    for (const auto& c : CATEGORIES) {
        const char* text = nl_langinfo_l(_NL_LOCALE_NAME(c.category), locale);
        const std::string name = text == nullptr ? std::string() : text;
        // `composite` is empty only in the first round, which sets the name the others are
        // compared with. With LC_TIME alone set to C, the result is the full list,
        // "LC_CTYPE=en_US.UTF-8;LC_NUMERIC=en_US.UTF-8;LC_TIME=C;..." and so on.
        if (composite.empty())
            first = name;
        else
            composite += ';';
        same = same && name == first;
        composite += std::string(c.name) + "=" + name;
    }
    return same ? first : composite;
}

int alertPriority(int severity)
{
    for (const AlertPriority& entry : kAlertPriorities) {
        if (entry.severity == severity) return entry.priority;
    }
    return LOG_WARNING;
}

}  // namespace

System* System::get_instance() { return LinuxSystem::get_instance(); }

std::mutex& System::accountDatabaseLock()
{
    static std::mutex* lock = new std::mutex;  // never destroyed: detached threads may log in at exit
    return *lock;
}

LinuxSystem* LinuxSystem::get_instance()
{
    static LinuxSystem instance;
    return &instance;
}

// An unknown user and a wrong password give the same code and message, so a caller cannot tell
// which it was; `level` is then left as it came in. On success the primary group decides: gid 0
// gives FULL_ACCESS, any other READ_ONLY, and having group 0 as a secondary group does not count.
bool LinuxSystem::authenticate(const std::string& user, const std::string& password, std::string& /*unused*/,
                               AccessLevel_& level, int& code, std::string& message) const
{
    formatted_log_t(FUNCTION_ENTRY, "authenticate");
    code = kLogonFailureCode;
    gid_t group = 0;
    if (!passwordMatches(user, password) || !primaryGroup(user, group)) {
        message = kLogonFailure;
        return false;
    }
    level = group == 0 ? FULL_ACCESS : READ_ONLY;
    code = 0;
    message = "Success";
    return true;
}

bool LinuxSystem::authenticate(const std::string&, const std::string&, const std::string&, std::string&, AccessLevel_&,
                               int&, std::string&) const
{
    formatted_log_t(FUNCTION_ENTRY, "authenticate");
    return false;
}

bool LinuxSystem::authenticate(const std::string&, const std::string&, const std::string&, const std::string&,
                               const unsigned long&, const unsigned int&, const int&, std::string&, AccessLevel_&, int&,
                               std::string&) const
{
    return false;
}

int LinuxSystem::getOsName(std::string& out) const
{
    formatted_log_t(FUNCTION_ENTRY, "getOsName");
    char name[256] = "";
    char release[256] = "";
    if (OALGetOSInfo(name, sizeof name, release, sizeof release) != OAL_SUCCESS) return 0;
    out = name;
    return 1;
}

int LinuxSystem::getOsFullName(std::string& out) const
{
    formatted_log_t(FUNCTION_ENTRY, "getOsFullName");
    char name[256] = "";
    char release[256] = "";
    if (OALGetOSInfo(name, sizeof name, release, sizeof release) != OAL_SUCCESS) return 0;
    out = std::string(name) + " " + release;
    return 1;
}

int LinuxSystem::getOSCodeName(std::string& out) const
{
    formatted_log_t(FUNCTION_ENTRY, "getOSCodeName");
    // Starts empty, so a look-up that writes nothing still gives a terminated, empty name and the
    // result 1.
    char codeName[32] = "";
    OALGetOSCodeName(codeName, sizeof codeName);
    out = codeName;
    return 1;
}

int LinuxSystem::getLocaleName(std::string& out) const
{
    formatted_log_t(FUNCTION_ENTRY, "getLocaleName");
    // The environment's locale is looked up on its own: switching the
    // process locale would change how every thread formats numbers.
    const locale_t chosen = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    // newlocale fails when the environment names a locale that is not installed.
    if (chosen == static_cast<locale_t>(0)) return 0;
    out = localeName(chosen);
    freelocale(chosen);
    return 1;
}

int LinuxSystem::getOsArch(std::string& out) const
{
    formatted_log_t(FUNCTION_ENTRY, "getOsArch");
    out = "x64";
    return 1;
}

int LinuxSystem::getHostName(std::string& out) const
{
    formatted_log_t(FUNCTION_ENTRY, "getHostName");
    char name[256] = "";
    // The array starts zeroed and its last byte is not offered, so even a name that fills the rest
    // stays terminated.
    if (OALGetHostName(name, sizeof name - 1) != 0) return 0;
    out = name;
    return 1;
}

unsigned long long LinuxSystem::roundToGiB(long double bytes)
{
    // 1073741824 is 2^30. 16,700,000,000 bytes are 15.55 GiB and give 16; 16,500,000,000 are 15.37
    // GiB and give 15.
    return static_cast<unsigned long long>(std::llroundl(bytes / 1073741824.0L));
}

unsigned long long LinuxSystem::getTotalPhysicalMemoryInMB() const
{
    formatted_log_t(FUNCTION_ENTRY, "getTotalPhysicalMemoryInMB");
    long double pages = static_cast<long double>(sysconf(_SC_PHYS_PAGES));
    long double pageSize = static_cast<long double>(sysconf(_SC_PAGESIZE));
    // The result is a count of GiB. The kernel leaves memory it reserved at boot out of its page
    // count, so a machine with 16 GiB fitted reports a little less, which the rounding evens out.
    return roundToGiB(pages * pageSize);
}

long long LinuxSystem::getCpuCoresCount() const
{
    formatted_log_t(FUNCTION_ENTRY, "getCpuCoresCount");
    // Counts the logical processors online now, hardware threads included, not the ones
    // configured.
    return sysconf(_SC_NPROCESSORS_ONLN);
}

void LinuxSystem::executeService(std::string&) const
{
    formatted_log_t(FUNCTION_ENTRY, "executeService");
    pid_t child = fork();
    if (child > 0) std::exit(0);
    if (child < 0) formatted_log_t(ERROR, "Fork failed..");
    umask(022);
    if (setsid() < 0) formatted_log_t(ERROR, "Could not create session id for the process.");
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    std::exit(0);
}

void LinuxSystem::uninstallService() const { formatted_log_t(FUNCTION_ENTRY, "uninstallService"); }

void LinuxSystem::runService() const { formatted_log_t(FUNCTION_ENTRY, "runService"); }

// The installation runs from its bin folder, so its home is always the
// parent of the working directory.
int LinuxSystem::getZaltraHomePath(std::string& out) const
{
    out = "..";
    return 0;
}

int LinuxSystem::getZaltraWebServerHomePath(std::string& out) const
{
    std::string home;
    getZaltraHomePath(home);
    char cwd[4096];
    // From /srv/app/bin this leads to /srv/app/bin/../server/, with the ".." left in. When getcwd
    // fails the path stays relative, ../server/.
    std::string absolute = getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + home : home;
    out = absolute + "/server/";
    formatted_log_t(DEBUG, "web server home path %1%") % out;
    return 0;
}

int LinuxSystem::getZaltraConfigurationPath(std::string& out) const
{
    getZaltraHomePath(out);
    const std::string home = out;
    // This path wins when it exists; otherwise the one under data/conf is given without a test, so
    // the caller must be ready for a missing file.
    const std::string candidate = home + "/vital/Zaltra.conf";
    // exists() throws for errors other than a missing entry, which callers
    // are meant to see.
    if (boost::filesystem::exists(boost::filesystem::path(candidate)))
        out = candidate;
    else
        out = home + "/data/conf/Zaltra.conf";
    return 0;
}

void* LinuxSystem::getLibraryHandler(std::string& path) const
{
    formatted_log_t(FUNCTION_ENTRY, "getLibraryHandler");
    unsigned int status = OAL_SUCCESS;
    return OALLoadLibrary(path.c_str(), &status);
}

// Leaves the library loaded, so addresses taken from it stay valid after this call.
int LinuxSystem::unLoadLibrary(void*) const
{
    formatted_log_t(FUNCTION_ENTRY, "unLoadLibrary");
    return 0;
}

void* LinuxSystem::getLibraryProcessAddress(void* handle, const char* name) const
{
    formatted_log_t(FUNCTION_ENTRY, "getLibraryProcessAddress");
    unsigned int status = OAL_SUCCESS;
    return OALGetFuncAddress(handle, name, &status);
}

int LinuxSystem::doSystemLog(std::string message, int code, int severity, int) const
{
    formatted_log_t(FUNCTION_ENTRY, "doSystemLog");
    int priority = alertPriority(severity);
    // Under the logger's lock, and with the server's ident given back
    // inside it: the server's own lines before, after and beside an alert
    // keep their ident.
    std::lock_guard<std::mutex> hold(systemLogLock());
    // openlog keeps the pointer to the ident, not a copy, so the text must outlive the call, as a
    // literal does.
    openlog("ZALTRA_MONITOR", LOG_PID, LOG_USER);
    // The code goes through 32 bits so that -1 prints as 4294967295, not as a 64-bit number, and
    // it is padded to three digits: 7 becomes 007. The message is an argument, never the format,
    // so a % in it is plain text.
    syslog(priority, "<DEDUREVEZ%.3lu> %s", static_cast<unsigned long>(static_cast<std::uint32_t>(code)),
           message.c_str());
    reopenServerLog();
    return 0;
}

std::string& LinuxSystem::getFSPathSeparator(std::string& out)
{
    out = "/";
    return out;
}

bool LinuxSystem::iSUserNameCaseSensitive() const { return true; }

void LinuxSystem::getOSErrorMessage(json::Array& out) const
{
    formatted_log_t(FUNCTION_ENTRY, "getOSErrorMessage");
    std::size_t index = 0;
    for (const OSError& error : kOSErrors) {
        json::UnknownElement& element = out[index++];
        element["enumValue"] = json::Number(error.enumValue);
        element["description"] = json::String(error.description);
    }
}

LibraryHandler* LibraryHandler::get_instance()
{
    formatted_log_t(FUNCTION_ENTRY, "get_instance");
    return LinuxDLLHandler::get_instance();
}

LinuxDLLHandler* LinuxDLLHandler::get_instance()
{
    formatted_log_t(FUNCTION_ENTRY, "get_instance");
    static LinuxDLLHandler instance;
    return &instance;
}

void* LinuxDLLHandler::loadLibrary(std::string& path) const
{
    formatted_log_t(FUNCTION_ENTRY, "loadLibrary");
    // RTLD_LAZY looks functions up at their first call, so a missing one shows only then and not
    // here. A library that cannot be loaded gives null.
    return dlopen(path.c_str(), RTLD_LAZY);
}

void* LinuxDLLHandler::getProcessAddress(void* handle, const char* name) const
{
    formatted_log_t(FUNCTION_ENTRY, "getProcessAddress");
    // dlsym gives null for a name it cannot find; a caller must test the address before calling
    // through it.
    return dlsym(handle, name);
}

}  // namespace utils
