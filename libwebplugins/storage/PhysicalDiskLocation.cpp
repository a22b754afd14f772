// Where an older drive sits: its enclosure, slot and connectors, the
// phys that reach it and the enclosure's own description.

#include "libwebplugins/storage/PhysicalDiskPlugin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/HealthUtility.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/EnclosureRecords.h"
#include "libwebplugins/storage/PhysicalDiskShared.h"

namespace plugins {

namespace {

using namespace records;
using namespace physicaldisk;
typedef PhysicalDiskPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

}  // namespace

// ---- location ----

namespace {

// The legacy branch of getEnclosureInfo reports an enclosure with this device id as INTERNAL,
// whatever location was read for it.
const std::uint16_t VIRTUAL_ENCLOSURE_DID = 252;
// A connector index of 255 stands for no connector: getEnclosureLocation tries the enclosure's
// second index when the first holds it, and reports NONE for an SGPIO enclosure when both do.
const std::uint8_t NO_CONNECTOR = 255;
const std::uint8_t SGPIO_ENCLOSURE = 3;
const std::uint8_t SES_ENCLOSURE = 2;
const std::uint8_t CARRIER_ENCLOSURE = 4;
// Starting value for type and subType in getEnclosureLocation. It equals none of the three
// enclosure types above, so when the enclosure is in no list the tests on type simply fail.
const std::uint8_t UNKNOWN_TYPE = 255;

// An array of one, because connectionStatus is a list with one entry per path when the state is
// known.
json::Array unknownStatus()
{
    json::Array a;
    a.Insert(json::String("UNKNOWN"));
    return a;
}

// Sets the same three keys that getEnclosureLocation fills, so a failure part of the way through
// overwrites whatever it had already stored.
void unknownLocation(json::Object& out)
{
    out["connector"] = "UNKNOWN";
    out["connectionStatus"] = unknownStatus();
    out["enclosureLocation"] = "UNKNOWN";
}

// The first entry of that enclosure in the extended list; null when
// there is none.
const EnclosureEntry* findEnclosure(const EnclosureListRead& list, std::uint16_t deviceId)
{
    // The pointer leads into the caller's list, so it is good only as long as that list lives and
    // its entries are not changed.
    for (const EnclosureEntry& e : list.entries)
        if (e.deviceId == deviceId) return &e;
    return nullptr;
}

}  // namespace

std::string PhysicalDiskPlugin::getEnclosureType(unsigned short code) { return enclosureTypeText(code); }

std::string PhysicalDiskPlugin::getEnclosureSubTye(unsigned char code)
{
    static const char* const SUB_TYPES[] = {"SMART-CARRIER", "IOM-INTERNAL", "IOM-EXTERNAL", "SPADE-CARRIER",
                                            "VIRTUAL-SES"};
    // Codes count from 1 while the table counts from 0: code 4 gives SPADE-CARRIER. Code 0 and
    // codes above 5 give an empty text.
    return code >= 1 && code <= 5 ? SUB_TYPES[code - 1] : "";
}

void PhysicalDiskPlugin::getEnclosureData(json::Object& out, const unsigned char* inquiry)
{
    out["vendorId"] = packed(inquiry, scsi_inquiry::vendorId);
    const std::string product = packed(inquiry, scsi_inquiry::productId);
    // Only a product id of exactly SGPIO is replaced; other ids are shown as the inquiry data has
    // them.
    out["enclosureModel"] = product == "SGPIO" ? "Backplane" : product;
}

std::string PhysicalDiskPlugin::getPartnerConnectorIndex(const _QX_SAS_CONNECTORS& connectors, unsigned index)
{
    // The range check comes first, so the two fixed words are used only for an index that has no
    // entry in the connector table.
    if (index < connectorCount(connectors)) return connectorName(connectors, index);
    return index == 0xFFFF ? "Internal" : "Unknown";
}

// The enclosure routes read connector names the same way.
int PhysicalDiskPlugin::splitConnectorName(const std::string& name, int& first, int& second)
{
    // The qualifier picks the free function in the namespace; without it the member would call
    // itself without end.
    return plugins::splitConnectorName(name, first, second);
}

// Joins two connector names into one text, lower one first, so that the result doesn't depend on
// which path was looked up first. If at least one name doesn't split into numbers and one of them
// is empty, the other is returned alone.
std::string PhysicalDiskPlugin::sortConnectorName(const std::string& a, const std::string& b)
{
    int a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    const bool aSplit = splitConnectorName(a, a1, a2) == 0;
    const bool bSplit = splitConnectorName(b, b1, b2) == 0;
    if (!aSplit || !bSplit) {
        if (a.empty()) return b;
        if (b.empty()) return a;
    }
    bool aFirst = std::strcmp(a.c_str(), b.c_str()) <= 0;
    // Numbers outrank text: first numbers 10 and 2 put the 2 in front, though as text 10 would
    // sort before 2. When the first numbers are equal, or a name doesn't split, the strcmp order
    // above decides.
    if (aSplit && bSplit && a1 != b1) aFirst = a1 < b1;
    // The pair keeps within the 128 bytes its names have always had.
    std::string pair = aFirst ? a + " & " + b : b + " & " + a;
    if (pair.size() > 127) pair.resize(127);
    return pair;
}

// Names the connector or connectors through which the given controller port reaches the drive. It
// scans the phy table, or the lane table for an NVMe drive, for valid entries with that port
// number, turns their connector indexes into names and, unless multipath is set, adds a width such
// as " x4". Any failed read gives an empty string, which getEnclosureLocation can't tell from a
// port without a name.
std::string PhysicalDiskPlugin::getPhyCountAndName(_COMMAND_HELPER_INFO& table, std::uint8_t port,
                                                   const std::string& serverId, const std::string& session,
                                                   std::uint32_t controllerId, const _QX_CTRL_INFO& controller,
                                                   const _QX_PD_INFO& drive, bool multipath)
{
    const char* server = serverId.c_str();
    const char* sid = session.c_str();
    unsigned char phys[qx_sas_phy_list::SIZE] = {};
    // This read runs for NVMe drives too, so its failure leaves them without a name even though
    // their connectors come from the lane table.
    if (table.getControllerPhyConnectionsInfo(controllerId, phys, server, sid) != 0) return std::string();
    const bool inEnclosure = get(&drive, qx_pd_info::enclDeviceId) != DIRECT_ATTACHED;
    const bool nvme = get(&drive, qx_pd_info::ddfInterface) == qx_pd_info::INTERFACE_NVME;
    _QX_SAS_CONNECTORS connectors = {};
    std::string name;
    std::string partner;
    std::vector<std::uint8_t> distinct;  // connector indexes in the order met
    unsigned matches = 0;
    // Several phys of one port can share a connector, so each index is kept once: phys on
    // connectors 1, 1, 0, 0 leave 1 and 0.
    auto addDistinct = [&](std::uint8_t index) {
        if (std::find(distinct.begin(), distinct.end(), index) == distinct.end()) distinct.push_back(index);
    };
    if (!nvme) {
        if (table.getSASConnectors(controllerId, &connectors, server, sid) != 0) return std::string();
        namespace e = qx_sas_phy_list::entry;
        const std::uint64_t count = get(phys, qx_sas_phy_list::count);
        // The count comes from the record, so the loop is also bounded by the number of entries
        // the record can hold.
        for (std::uint32_t i = 0; i < count && i < qx_sas_phy_list::entries.count; ++i) {
            // The port number counts only when its valid flag is set; an entry without the flag is
            // passed over even if the number happens to match.
            if (get(phys, qx_sas_phy_list::entries.at(i, e::sasPortNumberValid)) == 0 ||
                get(phys, qx_sas_phy_list::entries.at(i, e::sasPortNumber)) != port)
                continue;
            ++matches;
            if (inEnclosure) addDistinct(std::uint8_t(get(phys, qx_sas_phy_list::entries.at(i, e::connectorIndex))));
        }
    } else {
        unsigned char lanes[qx_lane_connections::SIZE] = {};
        const int status = table.getLaneConnections(controllerId, lanes, server, sid);
        utils::formatted_log_t(DEBUG, "PDiskPl:getPhyCountAndName:getLaneConnections:nRetVal:%1%") % status;
        if (status != 0) return std::string();
        if (table.getSASConnectors(controllerId, &connectors, server, sid) != 0) return std::string();
        namespace e = qx_lane_connections::entry;
        std::uint64_t count = get(lanes, qx_lane_connections::count);
        // The count is cut to the capacity of the record before it sizes the vector and bounds the
        // loop below.
        if (count > qx_lane_connections::entries.count) count = qx_lane_connections::entries.count;
        std::vector<std::uint8_t> placed(count + 1, NO_CONNECTOR);
        std::size_t j = 0;
        // Needs both a partner enclosure recorded for the drive, 0xFFFF meaning none, and a
        // controller that supports multipath.
        const bool partnered =
            get(&drive, qx_pd_info::enclPartnerDeviceId) != 0xFFFF && bit(&controller, qx_ctrl_info::supportMultipath);
        for (std::uint32_t p = 0; p < count; ++p) {
            if (get(lanes, qx_lane_connections::entries.at(p, e::linkNumberValid)) == 0 ||
                get(lanes, qx_lane_connections::entries.at(p, e::pcieLinkNumber)) != port)
                continue;
            const auto g = std::uint8_t(get(lanes, qx_lane_connections::entries.at(p, e::connectorIndex)));
            ++matches;
            if (inEnclosure && matches > 4) {
                placed[p] = g;
                if (!(p + 1 < placed.size() && placed[p + 1] == g)) ++j;
                if (j < placed.size()) placed[j] = g;
                (j == 0 ? name : partner) = connectorName(connectors, g);
            } else if (partnered) {
                // The index is not added to distinct here, so the name is that of the last lane to
                // come this way and no pair is built from the indexes.
                name = connectorName(connectors, g);
            } else {
                name = connectorName(connectors, g);
                addDistinct(g);
            }
        }
    }
    if (distinct.size() > 1) {
        // Sorting by index makes the pair independent of the order of the table: indexes met as 3
        // and then 1 give the name of 1, " & " and the name of 3. At most two connectors are
        // named.
        std::sort(distinct.begin(), distinct.end());
        name = connectorName(connectors, distinct[0]) + " & " + connectorName(connectors, distinct[1]);
    } else if (distinct.size() == 1) {
        name = connectorName(connectors, distinct[0]);
    }
    // A partner name is set only in the NVMe scan, and the joined pair is returned before any
    // width is added.
    if (!partner.empty()) return sortConnectorName(name, partner);
    if (!multipath) {
        if (nvme && bit(&controller, qx_ctrl_info::nvmeLaneWidths)) {
            // The width code is in the bits above the low four: a field of 0x40 gives code 4,
            // which getLaneWidth turns into text. Code 0 leaves the name without a width.
            const auto width = std::uint8_t(get(&drive, qx_pd_info::laneWidths) >> 4);
            if (width != 0 && !name.empty()) name += " x" + getLaneWidth(width);
        } else if (!name.empty()) {
            // Without a reported lane width, the number of matching phys or lanes serves as the
            // width, counted over all connectors: two phys on each of two connectors give " x4"
            // behind the pair.
            name += " x" + std::to_string(matches);
        }
    }
    return name;
}

// Fills connector, connectionStatus and enclosureLocation for one drive. The caller must have read
// the connector table beforehand, as it supplies the location; the connector names come from
// getPhyCountAndName, which reads its own copy. If the enclosure list or the enclosure's own
// device record can't be read, all three keys become UNKNOWN.
void PhysicalDiskPlugin::getEnclosureLocation(json::Object& out, const _QX_PD_INFO& drive,
                                              const _QX_SAS_CONNECTORS& connectors, const _QX_CTRL_INFO& controller,
                                              const std::string& serverId, const std::string& session,
                                              std::uint32_t controllerId, _COMMAND_HELPER_INFO& table) const
{
    namespace pd = qx_pd_info;
    const char* server = serverId.c_str();
    const char* sid = session.c_str();
    const auto enclosureId = std::uint16_t(get(&drive, pd::enclDeviceId));
    utils::formatted_log_t(DEBUG, "PDiskPl:getEnclosureLocation:enclDeviceId:%1% sasAddr0:%2% sasAddr1:%3%") %
        enclosureId % hex(get(&drive, pd::sasAddress0)) % hex(get(&drive, pd::sasAddress1));
    std::string name;
    std::uint8_t type = UNKNOWN_TYPE;
    std::uint8_t subType = UNKNOWN_TYPE;
    // For a direct-attached drive the whole byte is one port number; for a drive in an enclosure
    // it can hold two, one in each half.
    const auto ports = std::uint8_t(get(&drive, pd::connectedPortNumber));
    if (enclosureId == DIRECT_ATTACHED) {
        name = getPhyCountAndName(table, ports, serverId, session, controllerId, controller, drive, false);
    } else {
        bool multipath = false;
        const bool twoIndexes = get(&drive, pd::connectorIndexes) != 0xFFFF;
        if (bit(&controller, qx_ctrl_info::supportExtEnclDrvCount)) {
            const EnclosureListRead list = readEnclosureList(table, controllerId, true, server, sid);
            if (list.status != 0) return unknownLocation(out);
            // An enclosure missing from the list is no failure here: the type stays unknown,
            // multipath stays false and the connector names are still looked up.
            if (const EnclosureEntry* entry = findEnclosure(list, enclosureId)) {
                type = entry->type;
                subType = entry->subType;
                // Multipath tells getPhyCountAndName to leave the width off the name. SGPIO
                // enclosures and subtypes 5 and 6 keep the width even when connector indexes are
                // recorded.
                if (type != SGPIO_ENCLOSURE && subType != 5 && subType != 6) multipath = twoIndexes;
            }
        } else {
            _QX_ENCL_LIST list = {};
            if (table.getEnclosureList(controllerId, &list, server, sid) != 0) return unknownLocation(out);
            const std::uint64_t count = get(&list, qx_encl_list::count);
            for (std::uint32_t i = 0; i < count && i < qx_encl_list::MAX_ENCLOSURES; ++i) {
                if (get(&list, qx_encl_list::entries.at(i, qx_encl_list::entry::deviceId)) != enclosureId) continue;
                type = std::uint8_t(get(&list, qx_encl_list::entries.at(i, qx_encl_list::entry::type)));
                if (type != SGPIO_ENCLOSURE) multipath = twoIndexes;
                break;
            }
        }
        // Looks up one name for each path whose SAS address is not zero and joins them. With a
        // single address in use, the result is that path's name alone; with none, it is empty.
        auto pathNames = [&](std::uint8_t port0, std::uint8_t port1) {
            std::string first;
            if (get(&drive, pd::sasAddress0) != 0)
                first = getPhyCountAndName(table, port0, serverId, session, controllerId, controller, drive, multipath);
            if (get(&drive, pd::sasAddress1) != 0) {
                const std::string second =
                    getPhyCountAndName(table, port1, serverId, session, controllerId, controller, drive, multipath);
                first = first.empty() ? second : sortConnectorName(first, second);
            }
            name = first;
        };
        // One byte carries both ports here: 0x31 means port 1 for the first address and port 3 for
        // the second.
        if (bit(&controller, qx_ctrl_info::supportMoreThan8Phys))
            pathNames(std::uint8_t(ports & 0x0F), std::uint8_t(ports >> 4));
        // Port numbers above 15 don't fit in half a byte, so these controllers have a field for
        // each. This test must come after the one above: when both bits are set, its result
        // replaces the earlier name.
        if (bit(&controller, qx_ctrl_info::supportMoreThan16Phys))
            pathNames(std::uint8_t(get(&drive, pd::portNumber0)), std::uint8_t(get(&drive, pd::portNumber1)));
    }
    out["connector"] = name;

    // The low four bits hold one path each, set for a working one.
    const auto paths = unsigned(get(&drive, pd::pathStatus) & 0x0F);
    json::Array status;
    if (paths == 0) {
        for (int i = 0; i < 4; ++i) status.Insert(json::String("OK"));
    } else {
        // The list ends at the highest set bit: 5, binary 101, gives OK, BROKEN, OK, while 1 gives
        // a single OK. Clear bits above the highest set one are not listed.
        for (unsigned b = 0; (paths >> b) != 0; ++b) status.Insert(json::String((paths >> b) & 1 ? "OK" : "BROKEN"));
    }
    out["connectionStatus"] = status;

    unsigned index = 0;
    // A direct-attached drive has no enclosure record to read and keeps index 0, so its location
    // is taken from the first connector entry.
    if (enclosureId != DIRECT_ATTACHED) {
        _QX_PD_INFO enclosure = {};
        if (table.getPhysicalDeviceInfo(controllerId, enclosureId, &enclosure, server, sid) != 0)
            return unknownLocation(out);
        index = unsigned(get(&enclosure, pd::connectorIndex0));
        // The second index is used only when the first is 255.
        if (index == NO_CONNECTOR) index = unsigned(get(&enclosure, pd::connectorIndex1));
    }
    static const char* const LOCATIONS[] = {"UNKNOWN", "RESERVED", "INTERNAL", "EXTERNAL"};
    std::uint64_t code = 0;
    if (index < connectorCount(connectors)) {
        code = get(&connectors, qx_sas_connectors::entries.at(index, qx_sas_connectors::entry::location));
        // A location code beyond the table ends the method with connector and connectionStatus set
        // and enclosureLocation left as the caller passed it.
        if (code > 3) return;
        out["enclosureLocation"] = LOCATIONS[code];
    } else {
        out["enclosureLocation"] = index == NO_CONNECTOR && type == SGPIO_ENCLOSURE ? "NONE" : "UNKNOWN";
    }
    // Code is 0 both for a connector whose location is unknown and for an index outside the table,
    // so in either case an SES enclosure of subtype 8 to 14 is reported as INTERNAL.
    if (code == 0 && type == SES_ENCLOSURE && subType >= 8 && subType <= 14) out["enclosureLocation"] = "INTERNAL";
}

int PhysicalDiskPlugin::getEnclosureInfo(json::Object& out, std::uint32_t controllerId, std::uint16_t enclosureId,
                                         const std::string& serverId, const std::string& session,
                                         _COMMAND_HELPER_INFO& table, const _QX_PD_INFO& drive) const
{
    namespace pd = qx_pd_info;
    const char* server = serverId.c_str();
    const char* sid = session.c_str();
    _QX_CTRL_INFO controller = {};
    int status = table.getControllerInfo(controllerId, &controller, server, sid);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDiskPl:getEnclInfo:getCtrlInfo:nRetVal:'%1%'") % status;
        return -1;
    }
    // This is the enclosure's own device record, read by its device id; the drive parameter
    // describes the disk that sits in it.
    _QX_PD_INFO device = {};
    status = table.getPhysicalDeviceInfo(controllerId, enclosureId, &device, server, sid);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDiskPl:getEnclInfo:getPDInfo:nRetVal:'%1%'") % status;
        return -1;
    }
    const bool extended = bit(&controller, qx_ctrl_info::supportExtEnclDrvCount);
    utils::formatted_log_t(INFO, "PDiskPl:getEnclInfo:supportExtEnclDrvCount:'%1%'") % extended;
    std::string kind;
    // If the controller type can't be read, the controller counts as neither kind and the
    // connector table is not read. The extended branch then leaves out connectors,
    // connectionStatus and location.
    const bool sasKind = getControllerTypeStr(controllerId, kind, serverId, session) && (kind == "QX" || kind == "IT");
    _QX_SAS_CONNECTORS connectors = {};
    json::Object P;
    json::Object inquiry;
    const std::string displayId = std::to_string(get(&drive, pd::displayId));
    const auto slot = unsigned(get(&drive, pd::slotNumber));

    if (extended) {
        const EnclosureListRead list = readEnclosureList(table, controllerId, true, server, sid);
        if (list.status != 0) {
            utils::formatted_log_t(DEBUG, "PDiskPl:getEnclInfo:getEnclListExt:nRetVal:'%1%'") % list.status;
            return -1;
        }
        const EnclosureEntry* record = findEnclosure(list, enclosureId);
        // Unlike getEnclosureLocation, this method has nothing to describe without a list entry,
        // so a missing one is a failure.
        if (record == nullptr) return -1;
        const std::uint8_t type = record->type;
        const std::uint8_t subType = record->subType;
        if (sasKind) {
            status = table.getSASConnectors(controllerId, &connectors, server, sid);
            if (status != 0) {
                utils::formatted_log_t(ERROR, "PDiskPl:getEnclInfo:getSASConnectors:nRetVal:'%1%'") % status;
                return -1;
            }
        }
        char generation[5] = {};
        status = table.getControllerGenName(controllerId, generation, server, sid);
        if (status != 0) {
            utils::formatted_log_t(ERROR, "PDiskPl:getEnclInfo:getCtrlGenName:nRetVal:'%1%'") % status;
            return -1;
        }
        // Must stay behind the getSASConnectors call above, because getEnclosureLocation looks up
        // the location in that table.
        if (sasKind) {
            json::Object L;
            getEnclosureLocation(L, drive, connectors, controller, serverId, session, controllerId, table);
            P["connectors"] = L["connector"];
            // The path states found by getEnclosureLocation are not passed on in this branch; the
            // legacy branch below does show them.
            P["connectionStatus"] = "N/A";
            P["location"] = L["enclosureLocation"];
        }
        // Fills the inquiry object from which vendor, product and revision are taken below, so it
        // has to run before them.
        getPDInquiryData(controllerId, serverId, session, table, inquiry, device, type);
        P["vendor"] = inquiry["vendorId"];
        P["position"] = get(&device, pd::enclPosition);
        P["product"] = inquiry["productID"];
        P["revision"] = inquiry["productRevLevel"];
        P["serialNumber"] = enclosureSerial(table, controllerId, std::uint16_t(get(&device, pd::enclDeviceId)),
                                            std::uint16_t(get(&device, pd::ddfInterface)), serverId, session);
        P["type"] = getEnclosureType(type);
        static const char* const SES_SUB_TYPES[] = {"UBM2", "UBM3", "UBM4", "UBM5", "UBM6", "UBM-GENERIC", "NHBC"};
        // The last condition holds for any enclosure type, so a subtype of 8 to 14 gets a box even
        // when the type is neither carrier nor SES; that box has only a displayId.
        const bool boxed =
            type == CARRIER_ENCLOSURE || (type == SES_ENCLOSURE && subType == 1) || (subType >= 8 && subType <= 14);
        if (boxed) {
            json::Object box;
            box["displayId"] = displayId;
            if (type == CARRIER_ENCLOSURE) {
                box["slotCount"] = slot;
                if (subType == 4) P["subType"] = "SPADE-CARRIER";
            } else if (type == SES_ENCLOSURE) {
                box["slotCount"] = slot;
                // For an SES enclosure, boxed lets through only subtype 1 and 8 to 14, which keeps
                // the index between 0 and 6: subtype 8 gives UBM2 and 14 gives NHBC. Widening the
                // boxed test means extending the table as well.
                P["subType"] = subType == 1 ? "SMART-CARRIER" : SES_SUB_TYPES[subType - 8];
            }
            P["box"] = box;
        }
        P["slotCount"] = record->slotCount;
        // An explicit null keeps the key present, as in the legacy branch, which has a real offset
        // to give.
        P["slotOffset"] = json::Null();
    } else {
        _QX_ENCL_LIST list = {};
        status = table.getEnclosureList(controllerId, &list, server, sid);
        if (status != 0) {
            utils::formatted_log_t(ERROR, "PDiskPl:getEnclInfo:getEnclosureList:nRetVal:'%1%'") % status;
            return -1;
        }
        namespace e = qx_encl_list::entry;
        const std::uint64_t count = get(&list, qx_encl_list::count);
        int found = -1;
        std::uint8_t type = 0;
        for (std::uint32_t i = 0; i < count && i < qx_encl_list::MAX_ENCLOSURES; ++i) {
            if (get(&list, qx_encl_list::entries.at(i, e::deviceId)) != enclosureId) continue;
            if (found < 0) found = int(i);
            type = std::uint8_t(get(&list, qx_encl_list::entries.at(i, e::type)));
        }
        // This return must stay ahead of the lambda's first use, as found serves there as an
        // unsigned index and -1 would lie far outside the list.
        if (found < 0) return -1;
        auto entry = [&](const Field& f) { return get(&list, qx_encl_list::entries.at(std::uint32_t(found), f)); };
        P["position"] = entry(e::position);
        if (sasKind) {
            status = table.getSASConnectors(controllerId, &connectors, server, sid);
            if (status != 0) {
                utils::formatted_log_t(ERROR, "PDiskPl:getEnclInfo:getSASConnectors:nRetVal:'%1%'") % status;
                return -1;
            }
        }
        json::Object L;
        getEnclosureLocation(L, drive, connectors, controller, serverId, session, controllerId, table);
        P["connectors"] = L["connector"];
        P["connectionStatus"] = L["connectionStatus"];
        // The constant is wrapped so that both arms of the conditional have the same type.
        P["location"] = enclosureId == VIRTUAL_ENCLOSURE_DID ? json::UnknownElement(json::String("INTERNAL"))
                                                             : L["enclosureLocation"];
        getPDInquiryData(controllerId, serverId, session, table, inquiry, device, type);
        P["vendor"] = inquiry["vendorId"];
        P["product"] = inquiry["productID"];
        P["revision"] = inquiry["productRevLevel"];
        P["serialNumber"] = enclosureSerial(table, controllerId, std::uint16_t(get(&drive, pd::enclDeviceId)),
                                            std::uint16_t(get(&drive, pd::ddfInterface)), serverId, session);
        P["type"] = getEnclosureType(type);
        if (type == CARRIER_ENCLOSURE) {
            P["box"]["displayId"] = displayId;
            P["box"]["slotCount"] = slot;
        }
        P["slotCount"] = entry(e::slotCount);
        P["slotOffset"] = entry(e::slotOffset);
    }
    out["enclosure"]["properties"] = P;
    return 0;
}

}  // namespace plugins
