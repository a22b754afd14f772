#pragma once
// The one door to the operating system for everything that is not plain
// file or socket work. Callers go through utils::System::get_instance();
// the slot order of the virtual operations is part of the interface that
// plugin libraries are built against, so new operations go at the end.

#include <mutex>
#include <string>
#include <vector>

struct hostent;

namespace json {
class Array;
}

namespace utils {

class System {
public:
    enum AccessLevel_ : int { READ_ONLY = 1, FULL_ACCESS = 2 };

    static System* get_instance();

    // Held around every look-up in the host's account databases: the NSS
    // back ends the server may run on (the test rig's wrapper among them)
    // are not all safe to call from several threads at once.
    static std::mutex& accountDatabaseLock();

    // Host-user login against the shadow and password databases. The third
    // argument is never touched; level, code and message are outputs.
    virtual bool authenticate(const std::string& user, const std::string& password, std::string& unused,
                              AccessLevel_& level, int& code, std::string& message) const = 0;
    virtual bool authenticate(const std::string& user, const std::string& password, const std::string& domain,
                              std::string& unused, AccessLevel_& level, int& code, std::string& message) const = 0;
    virtual bool authenticate(const std::string& user, const std::string& password, const std::string& extra1,
                              const std::string& extra2, const unsigned long& value1, const unsigned int& value2,
                              const int& value3, std::string& unused, AccessLevel_& level, int& code,
                              std::string& message) const = 0;

    virtual int getServerIp(std::string& out) const = 0;
    virtual int getServerIPSet(std::string* ipv4, std::string* ipv6, int* ipv4Count, int* ipv6Count) const = 0;
    virtual int getOsName(std::string& out) const = 0;
    virtual int getOsFullName(std::string& out) const = 0;
    virtual int getOSCodeName(std::string& out) const = 0;
    virtual int getLocaleName(std::string& out) const = 0;
    virtual int getOsArch(std::string& out) const = 0;
    virtual int getHostName(std::string& out) const = 0;
    virtual unsigned long long getTotalPhysicalMemoryInMB() const = 0;
    virtual long long getCpuCoresCount() const = 0;
    [[noreturn]] virtual void executeService(std::string& programPath) const = 0;
    virtual void uninstallService() const = 0;
    virtual void runService() const = 0;
    virtual int getZaltraHomePath(std::string& out) const = 0;
    virtual int getZaltraWebServerHomePath(std::string& out) const = 0;
    virtual int getZaltraConfigurationPath(std::string& out) const = 0;
    virtual void* getLibraryHandler(std::string& path) const = 0;
    virtual int unLoadLibrary(void* handle) const = 0;
    virtual void* getLibraryProcessAddress(void* handle, const char* name) const = 0;
    virtual int doSystemLog(std::string message, int code, int severity, int unused) const = 0;
    virtual hostent* getHostByName(const std::string& name) const = 0;
    virtual std::string& getFSPathSeparator(std::string& out) = 0;
    virtual std::string getIPAddrs(const void* unused) const = 0;
    virtual std::string getMACAddress() const = 0;
    virtual std::vector<std::string> filterPrivateIPs(std::string* addresses, int count) const = 0;
    virtual bool iSUserNameCaseSensitive() const = 0;
    virtual bool isIPv4Address(const std::string& text) const = 0;
    virtual bool isIPv6Address(const std::string& text) const = 0;
    virtual void getOSErrorMessage(json::Array& out) const = 0;
};

class LinuxSystem : public System {
public:
    static LinuxSystem* get_instance();

    bool authenticate(const std::string& user, const std::string& password, std::string& unused, AccessLevel_& level,
                      int& code, std::string& message) const override;
    bool authenticate(const std::string& user, const std::string& password, const std::string& domain,
                      std::string& unused, AccessLevel_& level, int& code, std::string& message) const override;
    bool authenticate(const std::string& user, const std::string& password, const std::string& extra1,
                      const std::string& extra2, const unsigned long& value1, const unsigned int& value2,
                      const int& value3, std::string& unused, AccessLevel_& level, int& code,
                      std::string& message) const override;

    int getServerIp(std::string& out) const override;
    int getServerIPSet(std::string* ipv4, std::string* ipv6, int* ipv4Count, int* ipv6Count) const override;
    int getOsName(std::string& out) const override;
    int getOsFullName(std::string& out) const override;
    int getOSCodeName(std::string& out) const override;
    int getLocaleName(std::string& out) const override;
    int getOsArch(std::string& out) const override;
    int getHostName(std::string& out) const override;
    unsigned long long getTotalPhysicalMemoryInMB() const override;
    long long getCpuCoresCount() const override;
    [[noreturn]] void executeService(std::string& programPath) const override;
    void uninstallService() const override;
    void runService() const override;
    int getZaltraHomePath(std::string& out) const override;
    int getZaltraWebServerHomePath(std::string& out) const override;
    int getZaltraConfigurationPath(std::string& out) const override;
    void* getLibraryHandler(std::string& path) const override;
    int unLoadLibrary(void* handle) const override;
    void* getLibraryProcessAddress(void* handle, const char* name) const override;
    int doSystemLog(std::string message, int code, int severity, int unused) const override;
    hostent* getHostByName(const std::string& name) const override;
    std::string& getFSPathSeparator(std::string& out) override;
    std::string getIPAddrs(const void* unused) const override;
    std::string getMACAddress() const override;
    std::vector<std::string> filterPrivateIPs(std::string* addresses, int count) const override;
    bool iSUserNameCaseSensitive() const override;
    bool isIPv4Address(const std::string& text) const override;
    bool isIPv6Address(const std::string& text) const override;
    void getOSErrorMessage(json::Array& out) const override;

    // Whole gibibytes, rounded half away from zero, of a memory size given
    // in bytes; getTotalPhysicalMemoryInMB applies it to the host's memory.
    static unsigned long long roundToGiB(long double bytes);
};

// Loads a library and looks up a symbol straight through the dynamic
// loader, without the OS layer's limits.
class LibraryHandler {
public:
    static LibraryHandler* get_instance();
    virtual void* loadLibrary(std::string& path) const = 0;
    virtual void* getProcessAddress(void* handle, const char* name) const = 0;
};

class LinuxDLLHandler : public LibraryHandler {
public:
    static LinuxDLLHandler* get_instance();
    void* loadLibrary(std::string& path) const override;
    void* getProcessAddress(void* handle, const char* name) const override;
};

}  // namespace utils
