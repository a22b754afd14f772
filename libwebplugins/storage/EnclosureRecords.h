#pragma once
// What an older controller's records say about one enclosure, for the
// enclosure routes: its entry of either enclosure list, the drives in it,
// the status of its elements and how it is cabled to the controller.
// Every read is bounded by its record: an entry count beyond the list's
// room, or an extended entry of length 0 or reaching past the list, ends
// the walk there with a log line, and element counts that overrun a
// status record are cut to it.

#include <cstdint>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/storage/FailedNvmeList.h"

namespace plugins {

// One entry of the basic or the extended enclosure list, as both read.
struct EnclosureEntry {
    std::uint16_t deviceId = 0xFFFF;
    std::uint16_t slotCount = 0;
    std::uint8_t powerSupplyCount = 0, fanCount = 0, tempSensorCount = 0, alarmCount = 0, simCount = 0;
    std::uint8_t faulty = 0, type = 0, pdCountSpinup60 = 0, position = 0, connectorIndex = 0;
    std::uint8_t subType = 0;  // the basic list has none
    std::uint16_t slotOffset = 0, diskCount = 0;
    // The entry's own bytes, of the extended list's form or the basic one's,
    // for the members written from it.
    std::vector<unsigned char> record;
    bool extended = false;
};

// The controller's enclosure list: the extended one (slot 147, given back
// with slot 148 at once) on a controller that has it, else the basic one
// (slot 146).
struct EnclosureListRead {
    int status = 0;
    bool extended = false;
    std::vector<EnclosureEntry> entries;
};
EnclosureListRead readEnclosureList(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, bool extended,
                                    const char* server, const char* session);

// The connectors the SAS connector record lists, never more than its room,
// and the name of one of them; empty for an index the list does not hold.
std::uint32_t connectorCount(const _QX_SAS_CONNECTORS& connectors);
std::string connectorName(const _QX_SAS_CONNECTORS& connectors, unsigned index);

// The drives (SCSI device types 0 and 1) of the physical-device list that
// sit in the enclosure, added to count; the status of slot 71.
int countDrivesInEnclosure(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint16_t enclosureId,
                           const char* server, const char* session, std::uint32_t& count);

// Enclosure type and sub-type texts; empty for a code without one.
std::string enclosureTypeText(unsigned code);
std::string enclosureSubTypeText(unsigned code);
// A SES element status code and a fan speed code as text.
const char* elementStatusText(unsigned code);
const char* fanSpeedText(unsigned code);

// The "enclosureStatus" object of the enclosure's element records: the
// extended status read (slot 150) gives power supplies, temperature and
// voltage sensors, the basic one (slot 149) the fans; either may fail
// alone. The controller's virtual enclosure (252) has neither.
json::Object enclosureElementStatus(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                    std::uint16_t enclosureId, const char* server, const char* session);

// The cabling of an enclosure from its device record and the controller's
// records: "enclosureLocation" (absent for a location code above 3),
// "connectors" (one name, maybe empty) and "connectionStatus".
json::Object enclosureCabling(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, const _QX_PD_INFO& device,
                              const _QX_SAS_CONNECTORS& connectors, const _QX_CTRL_INFO& controller,
                              unsigned type, unsigned subType, const char* server, const char* session);

// Two connector names in numeric order, joined by " & ".
int splitConnectorName(const std::string& name, int& first, int& second);
std::string sortConnectorName(const std::string& a, const std::string& b);

// The record of the failed NVMe device in that enclosure and slot, the
// first one the list holds; nullptr when it lists none there.
const unsigned char* failedNvmeRecord(const FailedNvmeList& list, std::uint32_t enclosure, std::uint32_t slot);

// The "value" of a slot's RECOVER descriptor at uri (".../operations/RECOVER")
// from the slot's failed-NVMe record (nullptr: none listed): the slot's
// route answers it, and the controller's health, which holds the record
// already, writes it into its recommendation without asking the route.
json::Object nvmeRecoverDescriptor(const std::string& uri, const unsigned char* record);

}  // namespace plugins
