#pragma once
// The sections of a Gen8 controller's information answer, in the order the
// answer carries them. Each takes the request's state: the controller
// access with its parameter block, the controller records read once at the
// start (copies, so that no section depends on the cache keeping them),
// and what one section leaves for a later one. A section that ends the
// answer returns false, with the failure written and the status kept.

#include <cstdint>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"

namespace plugins {
namespace gen8info {

// The result records a slot left in the block, taken out of it and given
// back to the command layer when done (each once; the free slot leaves the
// cache's own alone).
class Results {
public:
    Results(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block);
    ~Results();
    Results(const Results&) = delete;
    Results& operator=(const Results&) = delete;
    const unsigned char* operator[](std::size_t i) const { return static_cast<const unsigned char*>(m_results[i]); }

private:
    _COMMAND_HELPER_INFO_8& m_table;
    void* m_results[16];
};

// A firmware array: the entry count at 2, the entry size at 6, entries from
// 8, as far as the list view finds whole entries. Reads stay inside them.
struct FirmwareArray {
    const unsigned char* data = nullptr;
    std::uint32_t capacity = 0;
    std::uint16_t count = 0;
    std::uint16_t entrySize = 0;

    explicit FirmwareArray(const unsigned char* list);
    const unsigned char* entry(std::uint32_t index) const { return data + 8 + std::uint32_t(entrySize) * index; }
    // Whether entry `index` holds `field` within the buffer and the entry.
    bool holds(std::uint32_t index, const records::Field& field) const;
};

// A configuration page as the command layer read it, seen in place: its
// own length, never past the buffer the command layer allocated. The
// buffer is the caller's and is given back when the page goes.
class Page {
public:
    explicit Page(const _COMMAND_HELPER_INFO_8& table) : m_table(table) {}
    ~Page() { release(); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    // Takes the buffer a page read left (the one held before is given back).
    void take(void* buffer);
    const char* data() const { return static_cast<const char*>(m_buffer); }
    std::size_t size() const { return m_size; }

private:
    void release();
    const _COMMAND_HELPER_INFO_8& m_table;
    void* m_buffer = nullptr;
    std::size_t m_size = 0;
};

struct Request {
    Request(ControllerGen8RaidPlugin& plugin, gen8::ControllerAccess8& access, json::Object& response);

    ControllerGen8RaidPlugin& plugin;
    gen8::ControllerAccess8& access;
    _COMMAND_HELPER_INFO_8& table;
    _COMMAND_HELPER_8_PARAMETERS& block;
    json::Object& response;
    json::Object& value;
    json::Object& properties;
    std::string selfUri;
    std::string controllerPath;  // without the prefix, for in-process requests
    std::uint8_t volatileValue = 255;

    unsigned char staticInfo[records::qx8_ctrl_static_info::SIZE] = {};
    unsigned char dynamicInfo[records::qx8_ctrl_dynamic_info::SIZE] = {};
    unsigned char psoc[records::qx8_psoc_info::SIZE] = {};
    unsigned char psocMask[records::qx8_psoc_populated::SIZE] = {};
    bool psocRead = false;
    unsigned char props[3][records::qx8_ctrl_properties::SIZE] = {};  // current, populated, modifiable

    // What the sections leave for later ones.
    std::string chipRevision;
    std::string psocFwVersion;
    bool psocPresent = false;
    std::uint64_t totalCapacity = 0;
    std::uint64_t configuredCapacity = 0;

    ControllerGen8RaidPlugin::Status ended = http::HTTPCommand::HTTP_SUCCESS_OK;

    std::uint64_t staticField(const records::Field& f) const { return records::get(staticInfo, f); }
    std::uint64_t dynamicField(const records::Field& f) const { return records::get(dynamicInfo, f); }
    // The report of a read that ends the answer: the log line (the
    // controller id in place, %1% the status) and the error handler's
    // code and text; false.
    bool failed(int status, const std::string& logText);
    // A configuration page read through the block, or an empty page.
    bool readPage(std::uint8_t type, std::uint8_t number, Page& page);
};

// After a read of the answer's scope failed: the request's block takes the
// failed call's status words (its own results stay), for the failure report.
void takeFailure(Request& r, gen8::DeviceRead& read);

// Steps 14 to 18: identity, PCI slot, health, manufacturing page 0 (the
// header form ends there: `headerOnly`), PSoC and personality.
bool writeIdentity(Request& r, bool headerOnly, bool& answered);
// Without personality support the personality group holds "NONE" only.
bool writePersonality(Request& r, bool& personalityRead);
bool writeBehaviourAndInterfaces(Request& r, bool personalityRead);
// The device interfaces of the static record's SAS and PCIe speed bits:
// the 6G SAS entry is followed by a SATA one, and every SAS entry keeps the
// first one's key order. The PCIe speeds go under `pcieKey`; the resource
// lists them only when no 22.5G SAS speed is offered (`pcieAfterFastSas`
// false), the diagnostics dump always.
json::Array deviceInterfaces(std::uint64_t sas, std::uint64_t pcie, const char* pcieKey, bool pcieAfterFastSas);
bool writeDeviceCounts(Request& r);
bool writeCapabilitiesAndSecurity(Request& r);
bool writeComponentVersions(Request& r);
void writeHardwareAndStatus(Request& r);
bool writeControllerProperties(Request& r);
void writeSchedulesAndModifiable(Request& r);
void writeControllerFunctions(Request& r);
void writeLinks(Request& r);

// A component's date or time field without its label: trimmed, then what
// follows the first ":" (all of it without one).
std::string afterLabelText(const std::string& field);

// A temperature as the answers give it: the reading when its sensor is
// present and it is not 255, else 0.
json::Object temperature(const Request& r, const records::Field& present, const records::Field& reading);

}  // namespace gen8info
}  // namespace plugins
