// The enclosure records of an older controller read for the enclosure
// routes, each bounded by the record that holds it.

#include "libwebplugins/storage/EnclosureRecords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"

namespace plugins {

using namespace records;

namespace {

const std::uint16_t NONE_ID = 0xFFFF;
const std::uint8_t NO_CONNECTOR = 0xFF;
const std::uint16_t VIRTUAL_ENCLOSURE = 252;
const unsigned SGPIO = 3, SES = 2, SMART_CARRIER = 4;
const unsigned PCIE_SWITCH = 7;
const std::uint32_t NOT_INSTALLED = 5;
const std::uint32_t PAGE_SIZE = 4096;
const std::size_t DESCRIPTOR_TEXT_LIMIT = 64;

bool isUbm(unsigned subType) { return subType >= 8 && subType <= 14; }
bool bit(const void* record, const Field& field) { return get(record, field) != 0; }

EnclosureEntry basicEntry(const unsigned char* e)
{
    namespace b = qx_encl_list::entry;
    EnclosureEntry out;
    out.deviceId = std::uint16_t(get(e, b::deviceId));
    out.slotCount = std::uint16_t(get(e, b::slotCount));
    out.powerSupplyCount = std::uint8_t(get(e, b::powerSupplyCount));
    out.fanCount = std::uint8_t(get(e, b::fanCount));
    out.tempSensorCount = std::uint8_t(get(e, b::tempSensorCount));
    out.alarmCount = std::uint8_t(get(e, b::alarmCount));
    out.simCount = std::uint8_t(get(e, b::simCount));
    out.faulty = std::uint8_t(get(e, b::isFaulty));
    out.type = std::uint8_t(get(e, b::type));
    out.pdCountSpinup60 = std::uint8_t(get(e, b::pdCountSpinup60));
    out.position = std::uint8_t(get(e, b::position));
    out.connectorIndex = std::uint8_t(get(e, b::connectorIndex));
    out.slotOffset = std::uint16_t(get(e, b::slotOffset));
    out.diskCount = std::uint16_t(get(e, b::physicalDiskCount));
    out.record.assign(e, e + qx_encl_list::entries.stride);
    return out;
}

EnclosureEntry extendedEntry(const unsigned char* e)
{
    namespace x = qx_encl_info_ext;
    EnclosureEntry out;
    out.deviceId = std::uint16_t(get(e, x::deviceId));
    out.slotCount = std::uint16_t(get(e, x::slotCount));
    out.powerSupplyCount = std::uint8_t(get(e, x::powerSupplyCount));
    out.fanCount = std::uint8_t(get(e, x::fanCount));
    out.tempSensorCount = std::uint8_t(get(e, x::tempSensorCount));
    out.alarmCount = std::uint8_t(get(e, x::alarmCount));
    out.simCount = std::uint8_t(get(e, x::simCount));
    out.faulty = std::uint8_t(get(e, x::isFaulty));
    out.type = std::uint8_t(get(e, x::type));
    out.pdCountSpinup60 = std::uint8_t(get(e, x::pdCountSpinup60));
    out.position = std::uint8_t(get(e, x::position));
    out.connectorIndex = std::uint8_t(get(e, x::connectorIndex));
    out.subType = std::uint8_t(get(e, x::subType));
    out.slotOffset = std::uint16_t(get(e, x::slotOffset));
    out.diskCount = std::uint16_t(get(e, x::driveCount));
    out.record.assign(e, e + x::READ_SIZE);
    out.extended = true;
    return out;
}

// Whether a name's phy or lane count is shown: not for the carriers and
// backplanes that have one path of their own.
bool counted(unsigned type, unsigned subType) { return subType != 1 && !isUbm(subType) && type != SMART_CARRIER; }

// The connector names of a UBM backplane, from the SAS connector
// descriptors of its Element Descriptor page.
std::string ubmPortNames(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint16_t enclosureId,
                         const char* server, const char* session)
{
    namespace ext = qx_encl_status_ext;
    std::vector<unsigned char> status(ext::DEFAULT_SIZE, 0);
    if (table.getEnclosureStatusExt(controllerId, enclosureId, status.data(), server, session, 0) != 0)
        return std::string();
    std::vector<unsigned char> page(PAGE_SIZE, 0);
    if (table.getEnclosureDiagPages(controllerId, enclosureId, ses_page::ELEMENT_DESCRIPTOR, PAGE_SIZE, page.data(),
                                    server, session) != 0)
        return std::string();
    const std::size_t pageEnd = std::min<std::size_t>(PAGE_SIZE, ses_page::HEADER_SIZE + (std::size_t(page[2]) << 8) +
                                                                     page[3]);
    std::size_t before = 0;
    for (unsigned t = 1; t < ext::LAST_TYPE; ++t) before += status[ext::countOffset(t)];
    std::size_t at = 16 + 4 * before;
    std::vector<std::string> names;
    for (unsigned i = 0; i < status[ext::countOffset(ext::LAST_TYPE)]; ++i) {
        if (at + 4 > pageEnd) break;
        const std::size_t length = (std::size_t(page[at + 2]) << 8) | page[at + 3];
        if (at + 4 + length > pageEnd) break;
        if (length != 0) {
            std::string text(reinterpret_cast<const char*>(&page[at + 4]), length);
            text = text.substr(0, std::min(text.find('\0'), DESCRIPTOR_TEXT_LIMIT));
            if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
        }
        at += 4 + length;
    }
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : " & ") + n;
    return names.empty() ? std::string() : "Port " + joined;
}

// The name of the connector or connectors behind one port of the
// enclosure's device, with the count of phys or lanes where it is shown.
std::string phyCountAndName(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint8_t port,
                            const _QX_CTRL_INFO& controller, const _QX_PD_INFO& device, unsigned type,
                            unsigned subType, const char* server, const char* session)
{
    const auto enclosureId = std::uint16_t(get(&device, qx_pd_info::enclDeviceId));
    const auto partnerId = std::uint16_t(get(&device, qx_pd_info::enclPartnerDeviceId));
    const bool partnered = partnerId != NONE_ID && bit(&controller, qx_ctrl_info::supportMultipath);
    unsigned n = 0;
    std::string name, partner;
    bool wide = false;
    if (isUbm(subType)) return ubmPortNames(table, controllerId, enclosureId, server, session);
    if (subType == PCIE_SWITCH) {
        namespace lane = qx_lane_connections;
        unsigned char lanes[lane::SIZE] = {};
        _QX_SAS_CONNECTORS connectors = {};
        if (table.getLaneConnections(controllerId, lanes, server, session) != 0 ||
            table.getSASConnectors(controllerId, &connectors, server, session) != 0)
            return std::string();
        std::vector<std::uint8_t> distinct;
        const std::uint64_t count = std::min<std::uint64_t>(get(lanes, lane::count), lane::entries.count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (get(lanes, lane::entries.at(i, lane::entry::linkNumberValid)) == 0 ||
                get(lanes, lane::entries.at(i, lane::entry::pcieLinkNumber)) != port)
                continue;
            const auto c = std::uint8_t(get(lanes, lane::entries.at(i, lane::entry::connectorIndex)));
            ++n;
            if (enclosureId != NONE_ID && n > 4) {
                partner = connectorName(connectors, c);
            } else if (partnered) {
                name = connectorName(connectors, c);
            } else {
                name = connectorName(connectors, c);
                if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
            }
        }
        std::sort(distinct.begin(), distinct.end());
        if (distinct.size() >= 2)
            name = connectorName(connectors, distinct[0]) + " & " + connectorName(connectors, distinct[1]);
        else if (distinct.size() == 1)
            name = connectorName(connectors, distinct[0]);
    } else {
        namespace phy = qx_sas_phy_list;
        unsigned char phys[phy::SIZE] = {};
        if (table.getControllerPhyConnectionsInfo(controllerId, phys, server, session) != 0) return std::string();
        const std::uint64_t count = std::min<std::uint64_t>(get(phys, phy::count), phy::entries.count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (get(phys, phy::entries.at(i, phy::entry::sasPortNumberValid)) == 0 ||
                get(phys, phy::entries.at(i, phy::entry::sasPortNumber)) != port)
                continue;
            const auto c = std::uint8_t(get(phys, phy::entries.at(i, phy::entry::connectorIndex)));
            ++n;
            _QX_SAS_CONNECTORS connectors = {};
            if (table.getSASConnectors(controllerId, &connectors, server, session) != 0) return name;
            if (enclosureId != NONE_ID && n > 4) {
                if (c == 0)
                    name = connectorName(connectors, 0);
                else
                    partner = connectorName(connectors, c);
                wide = true;
            } else if (partnered) {
                name = connectorName(connectors, c);
            } else {
                name = connectorName(connectors, c == NO_CONNECTOR ? 0 : c);
            }
            if (partnered) {
                // An unreadable partner record names no partner connector.
                _QX_PD_INFO other = {};
                if (table.getPhysicalDeviceInfo(controllerId, partnerId, &other, server, session) != 0) {
                    partner.clear();
                    continue;
                }
                unsigned l = unsigned(get(&other, qx_pd_info::connectorIndex0));
                if (l == NO_CONNECTOR) l = unsigned(get(&other, qx_pd_info::connectorIndex1));
                if (l == NO_CONNECTOR) l = 0;
                const std::uint64_t known = get(&connectors, qx_sas_connectors::count);
                partner = l < known ? connectorName(connectors, l) : "Unknown";
            }
        }
    }
    const bool shown = counted(type, subType);
    if (!partner.empty()) {
        if (!wide && shown) name += " x" + std::to_string(n);
        name += " & " + partner;
    }
    if (!name.empty() && shown) name += " x" + std::to_string(n);
    return name;
}

}  // namespace

std::uint32_t connectorCount(const _QX_SAS_CONNECTORS& connectors)
{
    namespace c = qx_sas_connectors;
    return std::uint32_t(std::min<std::uint64_t>(get(&connectors, c::count), c::entries.count));
}

std::string connectorName(const _QX_SAS_CONNECTORS& connectors, unsigned index)
{
    namespace c = qx_sas_connectors;
    if (index >= connectorCount(connectors)) return std::string();  // names nothing
    return recordjson::rawText(reinterpret_cast<const unsigned char*>(&connectors) + c::entries.entry(index),
                               c::entry::name);
}

EnclosureListRead readEnclosureList(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, bool extended,
                                    const char* server, const char* session)
{
    EnclosureListRead read;
    read.extended = extended;
    if (!extended) {
        _QX_ENCL_LIST list = {};
        read.status = table.getEnclosureList(controllerId, &list, server, session);
        if (read.status != 0) return read;
        std::uint64_t count = get(&list, qx_encl_list::count);
        if (count > qx_encl_list::MAX_ENCLOSURES) {
            utils::formatted_log_t(WARNING, "EnclRecords:enclosure list counts %1%, beyond its %2% entries") % count %
                qx_encl_list::MAX_ENCLOSURES;
            count = qx_encl_list::MAX_ENCLOSURES;
        }
        for (std::uint32_t i = 0; i < count; ++i)
            read.entries.push_back(basicEntry(list.bytes + qx_encl_list::entries.entry(i)));
        return read;
    }
    void* raw = nullptr;
    read.status = table.getEnclosureListExt(controllerId, &raw, server, session);
    if (read.status != 0 || raw == nullptr) {
        if (raw != nullptr) table.freeEnclosureListExtMem(raw);
        return read;
    }
    namespace x = qx_encl_info_ext;
    const auto* list = static_cast<const unsigned char*>(raw);
    const std::uint64_t size = get(list, qx_encl_list::extTotalSize);
    const std::uint64_t count = get(list, qx_encl_list::extCount);
    std::uint64_t at = x::LIST_HEADER;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t length = at + x::READ_SIZE <= size ? get(list + at, x::length) : 0;
        if (length < x::READ_SIZE || at + length > size) {
            utils::formatted_log_t(WARNING, "EnclRecords:extended enclosure list ends at entry %1% of %2%") % i %
                count;
            break;
        }
        read.entries.push_back(extendedEntry(list + at));
        at += length;
    }
    table.freeEnclosureListExtMem(raw);
    return read;
}

int countDrivesInEnclosure(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint16_t enclosureId,
                           const char* server, const char* session, std::uint32_t& count)
{
    DriveList drives(table);
    const int status = drives.read(controllerId, server, session);
    if (status != 0) return status;
    drives.forEachEntry([&](std::uint16_t, unsigned deviceType, std::uint16_t enclosure) {
        if (enclosure == enclosureId && deviceType <= DriveList::TAPE_DEVICE_TYPE) ++count;
    });
    return 0;
}

std::string enclosureTypeText(unsigned code)
{
    static const char* const TYPES[] = {"UNKNOWN", "SAFTE", "SES", "SGPIO", "SMART-CARRIER"};
    return code < 5 ? TYPES[code] : "";
}

std::string enclosureSubTypeText(unsigned code)
{
    static const char* const SUB_TYPES[] = {"",     "SMART-CARRIER", "IOM-INTERNAL", "IOM-EXTERNAL", "SPADE-CARRIER",
                                            "VIRTUAL-SES", "",         "PCI-SWITCH",   "UBM2",         "UBM3",
                                            "UBM4", "UBM5",          "UBM6",         "UBM-GENERIC",  "NHBC"};
    return code < 15 ? SUB_TYPES[code] : "";
}

const char* elementStatusText(unsigned code)
{
    static const char* const TEXTS[] = {"UNSUPPORTED",   "OK",      "CRITICAL",      "WARNING",          "UNRECOVERABLE",
                                        "NOT-INSTALLED", "UNKNOWN", "NOT-AVAILABLE", "NO-ACCESS-ALLOWED"};
    return code < 9 ? TEXTS[code] : "UNKNOWN";
}

const char* fanSpeedText(unsigned code)
{
    static const char* const TEXTS[] = {"UNKNOWN",           "LOWEST-SPEED",         "SECOND-LOWEST-SPEED",
                                        "THIRD-LOWEST-SPEED", "INTERMEDIATE-SPEED",   "THIRD-HIGHEST-SPEED",
                                        "SECOND-HIGHEST-SPEED", "HIGHEST-SPEED"};
    return code < 8 ? TEXTS[code] : "UNKNOWN";
}

json::Object enclosureElementStatus(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                    std::uint16_t enclosureId, const char* server, const char* session)
{
    namespace ext = qx_encl_status_ext;
    namespace basic = qx_encl_status;
    namespace element = qx_encl_element;
    json::Array temperatures, voltages, fans, supplies;
    auto withStatus = [](const unsigned char* e) {
        json::Object o;
        o["status"] = elementStatusText(unsigned(get(e, element::status) & 0xFFFF));
        return o;
    };
    auto valueUnit = [](double value, const char* unit) {
        json::Object o;
        o["value"] = value;
        o["unit"] = unit;
        return o;
    };
    std::vector<unsigned char> record(ext::DEFAULT_SIZE, 0);
    if (enclosureId != VIRTUAL_ENCLOSURE &&
        table.getEnclosureStatusExt(controllerId, enclosureId, record.data(), server, session, 0) == 0) {
        // Element k of type t follows every element of the types before t;
        // one that would lie past the record is not read.
        auto elementAt = [&](unsigned type, unsigned k) -> const unsigned char* {
            std::size_t index = k;
            for (unsigned t = 1; t < type; ++t) index += record[ext::countOffset(t)];
            const std::size_t at = ext::ELEMENTS_OFFSET + index * element::SIZE;
            return at + element::SIZE <= record.size() ? record.data() + at : nullptr;
        };
        for (unsigned k = 0; k < record[ext::countOffset(ext::POWER_SUPPLY)]; ++k)
            if (const unsigned char* e = elementAt(ext::POWER_SUPPLY, k)) supplies.Insert(withStatus(e));
        for (unsigned k = 0; k < record[ext::countOffset(ext::TEMPERATURE_SENSOR)]; ++k) {
            const unsigned char* e = elementAt(ext::TEMPERATURE_SENSOR, k);
            if (e == nullptr) break;
            json::Object sensor = withStatus(e);
            const double value =
                get(e, element::status) == NOT_INSTALLED ? 65535.0 : double(int(get(e, element::temperature)) - 20);
            sensor["temperature"] = valueUnit(value, "C");
            temperatures.Insert(sensor);
        }
        for (unsigned k = 0; k < record[ext::countOffset(ext::VOLTAGE_SENSOR)]; ++k) {
            const unsigned char* e = elementAt(ext::VOLTAGE_SENSOR, k);
            if (e == nullptr) break;
            json::Object sensor = withStatus(e);
            sensor["voltage"] = valueUnit(double(std::int16_t(get(e, element::voltage))) * 10, "mV");
            voltages.Insert(sensor);
        }
    }
    std::vector<unsigned char> fanRecord(basic::DEFAULT_SIZE, 0);
    if (enclosureId != VIRTUAL_ENCLOSURE &&
        table.getEnclosureStatus(controllerId, enclosureId, fanRecord.data(), server, session, 0) == 0) {
        const std::uint64_t before =
            get(fanRecord.data(), basic::elementsBeforeFans) + get(fanRecord.data(), basic::elementsBeforeFansCopy);
        const std::uint64_t count = get(fanRecord.data(), basic::fanCount);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = basic::ELEMENTS_OFFSET + (before + i) * element::SIZE;
            if (at + element::SIZE > fanRecord.size()) break;
            const unsigned char* e = fanRecord.data() + at;
            json::Object fan = withStatus(e);
            fan["speedCode"] = fanSpeedText(unsigned(get(e, element::fanSpeedCode)));
            const double speed =
                double((get(e, element::fanSpeedHigh) << 8) | get(e, element::fanSpeedLow)) * 10;
            fan["speed"] = valueUnit(speed, "RPM");
            fans.Insert(fan);
        }
    } else {
        utils::formatted_log_t(DEBUG, "EnclRecords:enclosure %1% reports no fans") % enclosureId;
    }
    json::Object status;
    status["tempSensor"] = temperatures;
    if (voltages.Size() != 0) status["voltageSensors"] = voltages;
    status["fan"] = fans;
    if (supplies.Size() != 0) status["powerSupply"] = supplies;
    return status;
}

json::Object enclosureCabling(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, const _QX_PD_INFO& device,
                              const _QX_SAS_CONNECTORS& connectors, const _QX_CTRL_INFO& controller,
                              unsigned type, unsigned subType, const char* server, const char* session)
{
    namespace pd = qx_pd_info;
    namespace c = qx_sas_connectors;
    static const char* const LOCATIONS[] = {"UNKNOWN", "RESERVED", "INTERNAL", "EXTERNAL"};
    json::Object out;
    unsigned a = unsigned(get(&device, pd::connectorIndex0));
    if (a == NO_CONNECTOR) a = unsigned(get(&device, pd::connectorIndex1));
    const std::uint32_t count = connectorCount(connectors);
    unsigned f = 0;
    if (a < count) {
        f = unsigned(get(reinterpret_cast<const unsigned char*>(&connectors) + c::entries.entry(a), c::entry::location));
        if (f <= 3) out["enclosureLocation"] = LOCATIONS[f];
    } else {
        out["enclosureLocation"] = a == NO_CONNECTOR && type == SGPIO ? "NONE" : "UNKNOWN";
    }
    std::string name;
    const auto ports = std::uint8_t(get(&device, pd::connectedPortNumber));
    auto nameOf = [&](std::uint8_t port) {
        return phyCountAndName(table, controllerId, port, controller, device, type, subType, server, session);
    };
    if (isUbm(subType)) {
        name = nameOf(std::uint8_t(ports & 0x0F));
        if (type == SES && f == 0) out["enclosureLocation"] = "INTERNAL";
    } else if (!((subType == 5 || subType == 6 || type == SGPIO) && get(&device, pd::slotNumber) == 255)) {
        auto bothPaths = [&](std::uint8_t port0, std::uint8_t port1) {
            std::string first;
            if (get(&device, pd::sasAddress0) != 0) first = nameOf(port0);
            if (get(&device, pd::sasAddress1) != 0) {
                const std::string second = nameOf(port1);
                first = first.empty() ? second : sortConnectorName(first, second);
            }
            return first;
        };
        if (bit(&controller, qx_ctrl_info::supportMoreThan8Phys))
            name = bothPaths(std::uint8_t(ports & 0x0F), std::uint8_t(ports >> 4));
        if (bit(&controller, qx_ctrl_info::supportMoreThan16Phys))
            name = bothPaths(std::uint8_t(get(&device, pd::portNumber0)), std::uint8_t(get(&device, pd::portNumber1)));
    }
    json::Array names;
    names.Insert(json::String(name));
    out["connectors"] = names;
    const unsigned paths = unsigned(get(&device, pd::pathStatus) & 0x0F);
    json::Array status;
    if (paths == 0) {
        for (int i = 0; i < 4; ++i) status.Insert(json::String("OK"));
    } else {
        for (unsigned b = 0; (paths >> b) != 0; ++b) status.Insert(json::String((paths >> b) & 1 ? "OK" : "BROKEN"));
    }
    out["connectionStatus"] = status;
    return out;
}

int splitConnectorName(const std::string& name, int& first, int& second)
{
    first = second = -1;
    auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    std::size_t i = 0;
    int numbers[2] = {-1, -1};
    for (int& number : numbers) {
        while (i < name.size() && !isDigit(name[i])) ++i;
        if (i == name.size()) return 1;
        number = std::atoi(name.c_str() + i);
        while (i < name.size() && isDigit(name[i])) ++i;
    }
    if (i != name.size() || numbers[0] == numbers[1]) return 1;
    first = numbers[0];
    second = numbers[1];
    return 0;
}

std::string sortConnectorName(const std::string& a, const std::string& b)
{
    int a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    const bool aSplit = splitConnectorName(a, a1, a2) == 0;
    const bool bSplit = splitConnectorName(b, b1, b2) == 0;
    if (!aSplit || !bSplit) {
        if (a.empty()) return b;
        if (b.empty()) return a;
        return std::strcmp(a.c_str(), b.c_str()) > 0 ? b + " & " + a : a + " & " + b;
    }
    return a1 > b1 ? b + " & " + a : a + " & " + b;
}

const unsigned char* failedNvmeRecord(const FailedNvmeList& list, std::uint32_t enclosure, std::uint32_t slot)
{
    namespace failed = records::qx_failed_nvme_list;
    const unsigned char* found = nullptr;
    list.forEach([&](const unsigned char* record) {
        if (records::get(record, failed::device::enclDeviceId) != enclosure ||
            records::get(record, failed::device::slotNumber) != slot)
            return true;
        found = record;
        return false;
    });
    return found;
}

json::Object nvmeRecoverDescriptor(const std::string& uri, const unsigned char* record)
{
    namespace failed = records::qx_failed_nvme_list;
    const bool found = record != nullptr;
    const std::uint64_t error = found ? records::get(record, failed::device::reason) : 0;
    const bool possible = found && records::get(record, failed::device::recoverable) != 0;
    const bool running = found && records::get(record, failed::device::inProgress) != 0;
    if (found)
        utils::formatted_log_t(DEBUG, !possible  ? "EnclPl:getOpRecover:getFailedNVMeDetails recovery not possible"
                                      : running ? "EnclPl:getOpRecover:getFailedNVMeDetails in progress"
                                                : "EnclPl:getOpRecover:getFailedNVMeDetails not started");
    OperationDescriptor recover(uri, uri.substr(0, uri.find("/operations/RECOVER")), "SLOT", "RECOVER");
    // The POST takes START and STOP only, so nothing else is offered.
    recover.actions = {{"START", possible && !running}, {"STOP", possible && running}};
    json::Object value = recover.value();
    json::Object& parameters = value["parameters"];
    parameters["isDestructive"] = true;
    parameters["isRecoveryPossible"] = possible;
    parameters["errorCode"] = double(found ? error : 0);
    return value;
}

}  // namespace plugins
