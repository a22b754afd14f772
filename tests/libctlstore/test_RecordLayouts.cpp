// The record headers against the firmware's layouts, as literal numbers.
// The command layer and the simulated libraries share the headers, so a
// wrong offset passes every round trip; only this comparison shows it.

#include <gtest/gtest.h>

#include <cstdint>

#include "libctlstore/Records.h"

namespace {

using namespace records;

// One expected position of a field. The braces in the lists below fill the members by position, so
// offset comes before width; two swapped numbers still compile and show only as failing checks. A
// third number, as in the bit tables, does not fit here, because bits are compared separately.
struct Place {
    // The declaration from the shared headers, held by value. Its offset and width are compared,
    // and its name labels a failure.
    Field field;
    // Byte distance from the start of the record that the field is declared against. For a field
    // in a nested entry namespace that start is the entry, not the enclosing list, unless the
    // field was placed with at().
    std::uint32_t offset;
    // Bytes the field spans. For a flag this is the width of the integer that holds it, so two
    // flags of one byte have the same offset and width here and differ only in their bits.
    std::uint32_t width;
};

// One size comparison. It also serves for strides, header lengths, first-read lengths and the
// offset of an embedded block, since those are plain numbers too.
struct Size {
    // Text printed when the comparison fails. Nothing looks it up, so it may be any wording that
    // helps a reader find the record.
    const char* record;
    // The number taken from the headers; the literal goes in the next member. Keeping the literal
    // typed out by hand is the point of the test: deriving it from another header constant would
    // compare the headers with themselves.
    std::uint32_t declared;
    std::uint32_t expected;
};

// Takes the list by value, which copies no elements; the braced array behind it lives until the
// call ends. An empty list passes without checking anything.
void expectPlaces(std::initializer_list<Place> places)
{
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
    // field that moved. After an insertion in the middle of a record that whole list is more
    // telling than the first entry.
    for (const Place& place : places) {
        // The source line that gtest prints is this one for every field in every list, so the
        // streamed name is what tells which entry failed.
        EXPECT_EQ(place.field.offset, place.offset) << place.field.name;
        EXPECT_EQ(place.field.width, place.width) << place.field.name;
    }
}

// Works like expectPlaces, with the label taken from the list because a bare number carries no
// name of its own.
void expectSizes(std::initializer_list<Size> sizes)
{
    // A wrong size matters beyond the record itself. Where a size is also the distance between
    // list entries, entry 0 still reads correctly and entry 1 onwards drifts by the error.
    for (const Size& size : sizes) EXPECT_EQ(size.declared, size.expected) << size.record;
}

// Every width reads and writes its bytes little-endian at its offset and
// leaves its neighbours alone; a bit field keeps the other bits of its
// holder; a run of bytes gives its first eight as an integer.
TEST(RecordLayouts, FieldsReadAndWriteTheirOwnBytesLittleEndian)
{
    // Runs from the empty field through the widths 1 to 8, odd ones such as 3 included, to 9 and
    // 10, which are longer than a 64-bit integer can hold.
    for (std::uint32_t width = 0; width <= 10; ++width) {
        SCOPED_TRACE(width);
        // Built afresh for every width, so bytes left by the previous put cannot hide or cause a
        // failure. With 24 bytes, the longest field, which covers bytes 3 to 12, still has
        // neighbours on both sides.
        unsigned char record[24];
        // Byte i holds 0xA0 + i, from 0xA0 to 0xB7, so no two bytes are equal and a read that is
        // off by one gives a different number.
        for (unsigned i = 0; i < sizeof record; ++i) record[i] = static_cast<unsigned char>(0xA0 + i);
        // The members are offset, width, lowest bit, bit count and name. A bit count of 0 means
        // the whole field. Offset 3 is odd on purpose for this check: access has to work byte by
        // byte, with no alignment to lean on.
        const Field field{3, width, 0, 0, "f"};
        std::uint64_t expected = 0;
        // Builds the expected value from the low end up. For width 3 the bytes A3, A4, A5 give
        // 0xA5A4A3; for width 0 the result stays 0. The limit of eight also keeps the shift at 56
        // or below, since shifting a 64-bit value by 64 is undefined.
        for (std::uint32_t i = 0; i < width && i < 8; ++i) expected |= std::uint64_t(0xA3 + i) << (8 * i);
        // Reads before anything is written, so get is checked against bytes that put never
        // touched. Otherwise a matching mistake in both would cancel out.
        EXPECT_EQ(get(record, field), expected);
        // The same full eight-byte value goes in at every width. Its bytes are 01 to 08 counted
        // from the low end, so a reversed or shifted write is visible, and for narrow fields put
        // has to drop the high bytes by itself.
        put(record, field, 0x0807060504030201ull);
        for (unsigned i = 0; i < sizeof record; ++i) {
            // The range that put may change: from byte 3 for the width, but eight bytes at most.
            // At width 0 the range is empty and the whole record must survive; at width 10 bytes 3
            // to 10 change while bytes 11 and 12 keep 0xAB and 0xAC.
            const bool inside = i >= 3 && i < 3 + (width < 8 ? width : 8);
            // Inside the range, byte 3 must hold 1, byte 4 must hold 2 and so on up to byte 10
            // with 8, hence i - 2. Outside it the fill pattern must still be there.
            EXPECT_EQ(record[i], inside ? i - 2 : 0xA0 + i) << "byte " << i;
        }
        // What should remain of the value after the cut to the field's width: width 3 keeps
        // 0x030201 and width 0 keeps 0. Widths of eight and more take the other branch, because
        // the mask would need a shift by 64 or beyond, which is undefined.
        const std::uint64_t held = width >= 8 ? 0x0807060504030201ull
                                              : 0x0807060504030201ull & ((std::uint64_t(1) << (8 * width)) - 1);
        // Closes the round trip: what get returns is the written value without the bytes that did
        // not fit.
        EXPECT_EQ(get(record, field), held);
    }
    // Starts from all ones so that a neighbouring bit cleared by mistake shows up as a 0.
    unsigned char holder[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Five bits from bit 9 to bit 13 of a four-byte holder. They lie wholly in the second byte, so
    // put has to find the right byte of the holder as well as the right bits.
    const Field bits{0, 4, 9, 5, "bits"};
    // 0x12 is binary 10010, so bits 10 and 13 are set and bits 9, 11 and 12 must become 0. An
    // implementation that merely ORs the value into the holder would leave 0x1F behind; the old
    // bits have to be cleared first.
    put(holder, bits, 0x12);
    // The value comes back shifted down to bit 0, not in the position it has inside the holder.
    EXPECT_EQ(get(holder, bits), 0x12u);
    // Reads the holder through a second field with no bits given. The mask for bits 9 to 13 is
    // 0x3E00; clearing it from 0xFFFFFFFF gives 0xFFFFC1FF, and adding 0x12 shifted left by 9,
    // which is 0x2400, gives 0xFFFFE5FF.
    EXPECT_EQ(get(holder, Field{0, 4, 0, 0, "whole"}), 0xFFFFE5FFu);
}

// Pins the containers that commands travel in. A record's last listed field often ends exactly at
// its size, which is a quick check after an edit: 32 + 8 is 40 for the packet, 28 + 8 is 36 for
// the DCMD frame and 60 + 4 is 64 for the SCSI header.
TEST(RecordLayouts, PacketsAndFrames)
{
    // The SCSI entry is the length of the header part, while the others are whole records. The
    // event registration ends with its callback: 772 + 8 is 780.
    expectSizes({{"VX packet", vx_packet::SIZE, 40},
                 {"DCMD frame", dcmd_frame::SIZE, 36},
                 {"SCSI frame header", scsi_frame::HEADER_SIZE, 64},
                 {"initialise reply", vx_init_reply::SIZE, 260},
                 {"event registration", vx_event_registration::SIZE, 780}});
    // Two eight-byte pointers sit at offsets that are not multiples of eight, 28 in the DCMD frame
    // and 772 in the registration. An ordinary C++ struct would normally pad them to 32 and 776,
    // so these records cannot be replaced by plain structs without packing.
    expectPlaces({{vx_packet::type, 0, 1},
                  {vx_packet::command, 1, 1},
                  {vx_packet::initFlag, 2, 1},
                  {vx_packet::controllerId, 4, 4},
                  {vx_packet::word8, 8, 2},
                  {vx_packet::word10, 10, 2},
                  {vx_packet::byte16, 16, 1},
                  {vx_packet::byte17, 17, 1},
                  {vx_packet::flashOption, 24, 4},
                  {vx_packet::dataLength, 28, 4},
                  {vx_packet::dataPointer, 32, 8},
                  {dcmd_frame::dataLength, 0, 4},
                  {dcmd_frame::opcode, 4, 4},
                  {dcmd_frame::direction, 12, 1},
                  {dcmd_frame::mailbox, 16, 12},
                  {dcmd_frame::dataPointer, 28, 8},
                  {scsi_frame::target, 0, 2},
                  {scsi_frame::kind, 2, 1},
                  {scsi_frame::lun, 3, 1},
                  {scsi_frame::timeout, 8, 2},
                  {scsi_frame::cdbLength, 11, 1},
                  {scsi_frame::cdb, 12, 16},
                  {scsi_frame::transferLength, 60, 4},
                  {vx_init_reply::count, 0, 2},
                  {vx_event_registration::controllerId, 4, 4},
                  {vx_event_registration::localeMask, 8, 2},
                  {vx_event_registration::classMask, 11, 1},
                  {vx_event_registration::firstSequence, 12, 4},
                  {vx_event_registration::callback, 772, 8}});
    // The reply has a two-byte count at 0, and its ids start at 4, so bytes 2 and 3 belong to
    // neither. The ids then have 256 of the 260 bytes.
    EXPECT_EQ(vx_init_reply::ids.offset, 4u);
}

// The largest group: the controller record with its properties, defaults, profiles and small
// companion records. Positions are checked first, then bit numbers, because several flags share
// one byte and the position lists cannot tell them apart.
TEST(RecordLayouts, Controller)
{
    // The property record has two lengths. The fields of its ext part start beyond byte 64, for
    // example spindown at 66 and the poll interval at 72, so a buffer of the basic size does not
    // contain them.
    expectSizes({{"_QX_CTRL_INFO", qx_ctrl_info::SIZE, 2488},
                 {"_QX_CTRL_PROP", qx_ctrl_prop::SIZE, 64},
                 {"extended properties", qx_ctrl_prop::EXT_SIZE, 128},
                 {"_QX_MFC_DEFAULTS", qx_mfc_defaults::SIZE, 80},
                 {"PCI information", qx_pci_info::SIZE, 112},
                 {"PCI OEM information", qx_pci_oem_info::SIZE, 18},
                 {"host information", qx_host_info::SIZE, 64},
                 {"_QX_TIME_STAMP", qx_time_stamp::SIZE, 8}});
    // The lists are not sorted, so search by name before adding an entry. Settings found both here
    // and in the property record lie 1536 bytes apart: the alarm setting is at 18 and 1554, the
    // spin-down time at 38 and 1574. 1536 + 64 is 1600, where the package version begins. Moving
    // one of such a pair without the other breaks that relation.
    expectPlaces({{qx_ctrl_info::hostPortCount, 39, 1},
                  {qx_ctrl_info::sasAddress, 40, 8},
                  {qx_ctrl_info::maxLdsPerArray, 1343, 1},
                  {qx_ctrl_info::productName, 1344, 80},
                  {qx_ctrl_info::hwPresent, 1456, 1},
                  {qx_ctrl_info::hwPresent2, 1457, 1},
                  {qx_ctrl_info::ldOperations, 1510, 1},
                  {qx_ctrl_info::alarmEnable, 1554, 1},
                  {qx_ctrl_info::rocTemperature, 1993, 1},
                  {qx_ctrl_info::temperature, 1994, 1},
                  {qx_pci_oem_info::oemType, 8, 1},
                  {qx_pci_oem_info::subOemId, 9, 1},
                  {qx_host_info::slot, 0, 1},
                  {qx_host_info::serialNumber, 1, 63},
                  {qx_ctrl_info::packageVersion, 1600, 96},
                  {qx_ctrl_info::adapterOperations4, 2044, 1},
                  {qx_ctrl_info::adapterOperations5, 2120, 1},
                  {qx_ctrl_info::activeComponentCount, 180, 4},
                  {qx_ctrl_info::pendingComponentCount, 760, 4},
                  {qx_ctrl_info::predFailPollInterval, 1538, 2},
                  {qx_ctrl_info::rebuildRate, 1544, 1},
                  {qx_ctrl_info::spinDownTime, 1574, 2},
                  {qx_ctrl_info::spinupEnclDelay, 1581, 1},
                  {qx_ctrl_info::psocFwVersion, 2448, 2},
                  {qx_ctrl_info::psocPartNumber, 2464, 16},
                  {qx_ctrl_prop::alarmEnable, 18, 1},
                  {qx_ctrl_prop::bootFlags, 36, 1},
                  {qx_ctrl_prop::abortCcOnError, 28, 1},
                  {qx_ctrl_prop::onOff, 32, 1},
                  {qx_ctrl_prop::onOff2, 33, 1},
                  {qx_ctrl_prop::onOff5, 37, 1},
                  {qx_ctrl_prop::spinDownTime, 38, 2},
                  {qx_mfc_defaults::driveActivityLed, 40, 1},
                  {qx_bios_data::bootDeviceType, 8, 1},
                  {qx_bios_data::autoSelectBootDevice, 10, 1},
                  {qx_driver_version::version, 60, 32},
                  {qx_mfc_defaults::sasAddress, 0, 8},
                  {qx_mfc_defaults::stripeSize, 10, 1},
                  {qx_mfc_defaults::forceWriteBack, 14, 1},
                  {qx_mfc_mfg2::fru, 0, 32},
                  {qx_mfc_mfg2::tmm::tmmFru, 8, 24},
                  {qx_pci_info::bus, 0, 4},
                  {qx_pci_info::device, 4, 1},
                  {qx_pci_info::function, 5, 1},
                  {qx_image_components::totalSize, 0, 4},
                  {qx_profile_list::profileSize, 4, 2},
                  {qx_profile_list::profileCount, 6, 2},
                  {qx_profile_list::currentProfileId, 0, 2},
                  {qx_profile_list::entry::profileId, 0, 2},
                  {qx_profile_list::entry::maxPhysicalDevices, 8, 2},
                  {qx_profile_list::entry::maxVirtualDrives, 10, 2},
                  {qx_profile_list::entry::maxSataDevices, 12, 2},
                  {qx_profile_list::entry::maxPcieDevices, 14, 2},
                  {qx_profile_list::entry::flags, 16, 1},
                  {qx_ctrl_info::deviceId, 2, 2},
                  {qx_ctrl_info::subDeviceId, 6, 2},
                  {qx_ctrl_info::revision, 10, 2},
                  {qx_ctrl_info::hostInterface, 32, 1},
                  {qx_ctrl_info::maxLinkSpeed, 33, 1},
                  {qx_ctrl_info::pciLinkSpeed, 34, 1},
                  {qx_ctrl_info::deviceInterface, 104, 1},
                  {qx_ctrl_info::clusterNodes, 1496, 1},
                  {qx_ctrl_info::nvramSize, 1486, 2},
                  {qx_ctrl_info::memorySize, 1488, 2},
                  {qx_ctrl_info::flashSize, 1490, 2},
                  {qx_ctrl_info::adapterStatus2, 1529, 1},
                  {qx_ctrl_info::ddfSize, 1926, 2},
                  {qx_ctrl_info::cacheMemorySize, 1954, 2},
                  {qx_ctrl_info::adapterStatus3, 2381, 1},
                  {qx_ctrl_info::maxPdsPerArray, 1340, 1},
                  {qx_ctrl_info::maxSpans, 1341, 1},
                  {qx_ctrl_info::maxArrays, 1342, 1},
                  {qx_ctrl_info::maxPds, 1920, 2},
                  {qx_ctrl_info::maxDedicatedHotSpares, 1922, 2},
                  {qx_ctrl_info::maxGlobalHotSpares, 1924, 2},
                  {qx_ctrl_info::maxLdsPerDriveGroup, 1928, 1},
                  {qx_ctrl_info::maxTidewellSize, 1936, 2},
                  {qx_ctrl_info::currentTidewellSize, 1938, 2},
                  {qx_ctrl_info::adapterOperations2a, 1957, 1},
                  {qx_ctrl_info::adapterOperations2b, 1959, 1},
                  {qx_ctrl_info::maxConfigurablePds, 1996, 2},
                  {qx_ctrl_info::adapterOperations, 1505, 1},
                  {qx_ctrl_info::adapterOperations1, 1507, 1},
                  {qx_ctrl_info::pdOperations, 1517, 1},
                  {qx_ctrl_info::securityState, 1528, 1},
                  {qx_ctrl_info::snapDumpState, 1572, 1},
                  {qx_ctrl_info::keyBinding, 1930, 1},
                  {qx_ctrl_info::adapterOperations2, 1958, 1},
                  {qx_ctrl_info::transportReady, 1998, 1},
                  {qx_ctrl_info::clusterStatus, 2000, 1},
                  {qx_ctrl_info::clusterStatus1, 2001, 1},
                  {qx_ctrl_info::clusterId, 2004, 16},
                  {qx_ctrl_info::adapterOperations3, 2024, 1},
                  {qx_ctrl_info::adapterOperations4b, 2045, 1},
                  {qx_ctrl_info::minDownloadVersion, 2052, 4},
                  {qx_ctrl_info::adapterOperations5b, 2121, 1},
                  {qx_ctrl_info::adapterOperations5c, 2122, 1},
                  {qx_ctrl_info::adapterOperations5d, 2123, 1},
                  {qx_ctrl_info::adapterOperations6, 2124, 1},
                  {qx_ctrl_info::adapterOperations6b, 2125, 1},
                  {qx_ctrl_info::adapterOperations6c, 2126, 1},
                  {qx_ctrl_info::adapterOperations6d, 2127, 1},
                  {qx_ctrl_info::adapterOperations7, 2128, 1},
                  {qx_ctrl_prop::ext::spindown, 66, 1},
                  {qx_ctrl_prop::ext::bootFlags, 68, 1},
                  {qx_ctrl_prop::ext::nvmeThermalPollInterval, 72, 2},
                  {qx_mfc_defaults::flags64, 64, 1},
                  {qx_mfc_defaults::flags65, 65, 1},
                  {qx_mfc_defaults::raid1AsRaid10, 50, 1},
                  {qx_mfc_defaults::writeBack, 12, 1},
                  {qx_mfc_defaults::readAhead, 13, 1},
                  {qx_mfc_defaults::cachedIo, 15, 1},
                  {qx_ctrl_mfc_mfg::mfgDate, 0, 2},
                  {qx_ctrl_mfc_mfg::reworkDate, 18, 2},
                  {qx_personality::currentMode, 0, 1},
                  {qx_personality::pendingMode, 1, 1},
                  {qx_auto_cfg::option, 6, 2},
                  {qx_auto_cfg::flags, 8, 1},
                  {qx_auto_cfg::flags1, 9, 1},
                  {qx_auto_cfg::flags2, 12, 1},
                  {qx_auto_cfg::supportedModeMap, 14, 2}});
    // The profile size is the length of one entry, not of the list. The auto-configuration record
    // is full to its end: its two-byte mode map at 14 closes the 16 bytes.
    expectSizes({{"manufacturing page", qx_ctrl_mfc_mfg::SIZE, 32},
                 {"VPD region", qx_vpd_region::SIZE, 256},
                 {"personality", qx_personality::SIZE, 24},
                 {"_QX_AUTO_CFG_PARAMETER", qx_auto_cfg::SIZE, 16},
                 {"profile", qx_profile_list::PROFILE_SIZE, 64}});
    // The bits the information answer reads: {field, bit, count}.
    const struct {
        records::Field field;
        // Counted from the least significant bit of the holder as get assembles it. In a two-byte
        // holder bit 8 is therefore the lowest bit of the second byte.
        unsigned low;
        // How many adjacent bits belong to the value. The entry with 3 and 2 covers bits 3 and 4
        // and so yields 0 to 3; treating it as a flag would lose half of its states.
        unsigned count;
    } bitsRead[] = {
        {qx_ctrl_info::alarmPresent, 1, 1},         {qx_ctrl_info::nvramPresent, 2, 1},
        {qx_ctrl_info::uartPresent, 3, 1},          {qx_ctrl_info::flashPresent, 5, 1},
        {qx_ctrl_info::tpmPresent, 6, 1},           {qx_ctrl_info::expanderPresent, 7, 1},
        {qx_ctrl_info::powerMonitorPresent, 5, 1},  {qx_ctrl_info::upgradablePsocPresent, 7, 1},
        {qx_ctrl_info::biosNotDetected, 4, 1},      {qx_ctrl_info::cacheIsPinned, 5, 1},
        {qx_ctrl_info::lockKeyRebootRequired, 6, 1}, {qx_ctrl_info::inSafeModeBoot, 2, 1},
        {qx_ctrl_info::inMaintenanceMode, 3, 2},    {qx_ctrl_info::systemResetRequired, 7, 1},
        {qx_ctrl_info::systemShutdownRequired, 0, 1},
        {qx_ctrl_info::supportJBOD, 3, 1},          {qx_ctrl_info::supportMultipath, 0, 1}, {qx_ctrl_info::supportSecurity, 2, 1}, {qx_ctrl_info::supportSSCAssociation, 0, 1}, {qx_ctrl_info::supportMaxExtLDs, 5, 1}, {qx_ctrl_info::supportSsdPatrolRead, 6, 1},
        {qx_ctrl_info::supportExtEnclDrvCount, 4, 1},   {qx_ctrl_info::revertibleHotSpare, 2, 1},   {qx_ctrl_info::supportEKM, 5, 1},
        {qx_ctrl_info::supportScsiUnmap, 4, 1},     {qx_ctrl_info::supportHideVD, 5, 1},
        {qx_ctrl_info::supportPowerSaving, 0, 1},   {qx_ctrl_info::keyAssigned, 1, 1},
        {qx_ctrl_info::keyNotRetrieved, 2, 1},      {qx_ctrl_info::snapDumpEnabled, 4, 1},
        {qx_ctrl_info::supportOnlineReset, 0, 1},   {qx_ctrl_info::peerPresent, 0, 1},
        {qx_ctrl_info::peerIncompatible, 1, 1},     {qx_ctrl_info::hwIncompatible, 2, 1},
        {qx_ctrl_info::fwIncompatible, 3, 1},       {qx_ctrl_info::settingsIncompatible, 4, 1},
        {qx_ctrl_info::securityKeyMismatch, 0, 1},  {qx_ctrl_info::supportPersonalityChange, 0, 2},
        {qx_ctrl_info::supportDualFWImage, 1, 1},   {qx_ctrl_info::supportProfileChange, 1, 2},
        {qx_ctrl_info::supportPCIe, 4, 1},          {qx_ctrl_info::supportExtMfgVPD, 5, 1},
        {qx_ctrl_info::supportSnapDump, 0, 1},      {qx_ctrl_info::fwCannotTriggerSnapDump, 4, 1},
        {qx_ctrl_info::supportNoneModeParams, 7, 1}, {qx_ctrl_info::supportExtProperties, 3, 1},
        {qx_ctrl_info::supportPSoCPartInfo, 5, 1},  {qx_ctrl_info::supportSODPLCapture, 4, 1},
        {qx_ctrl_info::supportPDPendingDefectCount, 5, 1}, {qx_ctrl_info::supportPdSpindownAtShutdown, 7, 1},
        {qx_ctrl_info::supportNvmeThermalPoll, 3, 1}, {qx_ctrl_info::supportDisableAutoSelectBootDrive, 6, 1},
        {qx_ctrl_info::supportFactoryRepurpose, 7, 1}, {qx_ctrl_info::supportFwDowngradeGate, 5, 1},
        {qx_ctrl_prop::ext::autoSelectBootDriveDisabled, 1, 1}, {qx_mfc_defaults::shieldState, 7, 1},
        {qx_mfc_defaults::emergencySpare, 1, 1},    {qx_auto_cfg::forceLowLatency, 0, 2},
        {qx_auto_cfg::lowLatencyWithDram, 2, 1},    {qx_auto_cfg::errorRecoveryDisabled, 3, 1},
        {qx_auto_cfg::failOnErrorDisabled, 4, 1},   {qx_auto_cfg::smartMode, 5, 2},
        {qx_auto_cfg::pinnedCacheDisabled, 7, 1},   {qx_auto_cfg::autoSecure, 1, 1},
        {qx_auto_cfg::sesManagementDisabled, 2, 1}, {qx_auto_cfg::supportMultiBehaviorMode, 3, 1},
        {qx_auto_cfg::multipath, 0, 1},             {qx_auto_cfg::xcopy, 1, 1},
        {qx_auto_cfg::multiInit, 2, 1},             {qx_profile_list::entry::isDefault, 0, 1},
        {qx_profile_list::entry::isCompatible, 1, 1}, {qx_profile_list::entry::isOptimized, 2, 1},
        {qx_profile_list::entry::isWriteBackSupported, 4, 1},
        {qx_ctrl_info::clusterKindGiven, 7, 1},     {qx_ctrl_info::clusterKind, 1, 2},
    };
    // Compares bit positions and lengths but not bytes. A flag's byte is pinned where the flag
    // itself, with its offset, appears in a position list or in a table with an offset column, as
    // the solid-state patrol-read flag does in the background-task test.
    for (const auto& b : bitsRead) {
        EXPECT_EQ(b.field.bitLow, b.low) << b.field.name;
        EXPECT_EQ(b.field.bitCount, b.count) << b.field.name;
    }
    // For this group the lowest bit alone is compared. When one of them is to be pinned in length
    // as well, it belongs in the table above.
    EXPECT_EQ(qx_ctrl_info::ctrlInfoExtSupported.bitLow, 0);
    EXPECT_EQ(qx_ctrl_info::qxConfigExt2Supported.bitLow, 0);
    EXPECT_EQ(qx_ctrl_info::energyPackPresent.bitLow, 0);
    EXPECT_EQ(qx_ctrl_info::memoryPresent.bitLow, 4);
    EXPECT_EQ(qx_ctrl_info::rocTempSensorPresent.bitLow, 2);
    EXPECT_EQ(qx_ctrl_info::tempSensorPresent.bitLow, 3);
    EXPECT_EQ(qx_ctrl_info::ssmPresent.bitLow, 4);
    EXPECT_EQ(qx_ctrl_info::supportSwiftlaneWB.bitLow, 2);
}

// Covers what is read for a drive answer, which draws on several records: the drive information,
// its health and solid-state records, lane entries and the controller flags that go with them. The
// basic counters and the progress block are in the Drives test.
TEST(RecordLayouts, WhatADriveAnswerReads)
{
    // The lane entry is checked through the stride of its run, since that is the number that
    // places entry 1 and later ones.
    expectSizes(
        {{"_QX_AUTO_CFG_PARAMETER", qx_auto_cfg::SIZE, 16}, {"lane entry", qx_lane_connections::entries.stride, 16}});
    // Neighbouring fields meet without gaps where text is packed: the bridge vendor at 372 takes 8
    // bytes, the product at 380 takes 16, the revision at 396 takes 4, and the presence byte
    // follows at 400. Widening one of them would cover the start of the next. The bytes need not
    // be terminated, so a reader has to go by the width.
    expectPlaces({{qx_pd_info::inquiryInfo, 40, 32},
                  {qx_pd_info::notSupported, 164, 1},
                  {qx_pd_info::connectedPortNumber, 166, 1},
                  {qx_pd_info::linkSpeed, 167, 1},
                  {qx_pd_info::disabledForRemoval, 186, 1},
                  {qx_pd_info::negotiatedLinkSpeed, 187, 1},
                  {qx_pd_info::pathCount, 192, 1},
                  {qx_pd_info::sasAddress1, 208, 8},
                  {qx_pd_info::rawBlocks, 232, 8},
                  {qx_pd_info::slotNumber, 259, 1},
                  {qx_pd_info::badBlockTableFull, 292, 1},
                  {qx_pd_info::allowedOps, 360, 4},
                  {qx_pd_info::security, 368, 2},
                  {qx_pd_info::mediaType, 370, 1},
                  {qx_pd_info::bridgeVendor, 372, 8},
                  {qx_pd_info::bridgeProduct, 380, 16},
                  {qx_pd_info::bridgeRevision, 396, 4},
                  {qx_pd_info::bridgePresent, 400, 1},
                  {qx_pd_info::tapeInterface, 401, 1},
                  {qx_pd_info::emulatedBlockSize, 403, 1},
                  {qx_pd_info::laneWidths, 406, 1},
                  {qx_pd_info::properties, 408, 4},
                  {qx_pd_info::shieldYear, 412, 2},
                  {qx_pd_info::shieldSecond, 418, 1},
                  {qx_pd_info::shieldCounter, 420, 1},
                  {qx_pd_info::ssdPercentUsed, 429, 1},
                  {qx_pd_info::ssdLifeRemainingInDays, 430, 2},
                  {qx_pd_info::pendingDefectCount, 444, 4},
                  {qx_pd_info::physicalNegotiatedLinkSpeed, 448, 1},
                  {qx_pd_info::copybackPartnerDeviceId, 364, 2},
                  {qx_auto_cfg::option, 6, 2},
                  {qx_pd_info::pathStatus, 193, 1},
                  {qx_pd_info::connectorIndex0, 194, 1},
                  {qx_pd_info::connectorIndex1, 195, 1},
                  {qx_pd_info::portNumber0, 196, 1},
                  {qx_pd_info::portNumber1, 197, 1},
                  {qx_pd_info::enclPosition, 359, 1},
                  {qx_pd_info::enclPartnerDeviceId, 366, 2},
                  {qx_pd_info::displayId, 428, 1},
                  {qx_pd_ref::sequenceNumber, 2, 2},
                  {qx_pd_smart::temperatureWarning, 9, 1},
                  {qx_pd_smart::temperatureError, 10, 1},
                  {qx_pd_smart::lifeCurve, 11, 1},
                  {qx_pd_smart::lifeRemaining, 12, 1},
                  {qx_pd_smart::lifeWarning, 13, 1},
                  {qx_pd_smart::lifeError, 14, 1},
                  {qx_pd_smart::flags, 16, 1},
                  {qx_ssd_info::location, 1, 1},
                  {qx_ssd_info::temperature, 2, 2},
                  {qx_ssd_info::flashType, 4, 2},
                  {qx_ssd_info::lifeCurveStatus, 6, 2},
                  {qx_ssd_info::ssdLifeLeft, 8, 4},
                  {qx_ssd_info::lifeLeftWarningThreshold, 12, 1},
                  {qx_ssd_info::lifeLeftErrorThreshold, 13, 1},
                  {qx_ssd_info::temperatureWarningThreshold, 14, 2},
                  {qx_ssd_info::temperatureErrorThreshold, 16, 2},
                  {qx_encl_info_ext::position, 19, 1},
                  {qx_encl_info_ext::connectorIndex, 20, 1},
                  {qx_encl_info_ext::driveCount, 28, 2},
                  {qx_lane_connections::entry::flags, 13, 1},
                  {qx_ctrl_info::adapterOperations0b, 1506, 1},
                  {qx_ctrl_info::pdGrouping, 1520, 1},
                  {qx_ctrl_info::adapterOperations3d, 2027, 1},
                  {qx_ctrl_info::autoConfigCapable, 2024, 1},
                  {qx_ctrl_info::pdOperations2, 1518, 1}});
    // Some facts are declared in two records and have the same bits in both: the interface at bits
    // 12 to 15, the foreign flag at bit 4 and the SMART flag at bit 26. Change such a pair
    // together.
    const struct {
        records::Field field;
        unsigned low;
        // Counts above 1 may reach across a byte boundary. The security type covers bits 6 to 8
        // and needs a holder of at least two bytes; the sanitise type covers bits 17 to 21 and
        // needs at least three. Shrinking such a holder would cut the value.
        unsigned count;
    } bitFields[] = {
        {qx_pd_info::ddfForeign, 4, 1},
        {qx_ctrl_info::supportSetLinkSpeed, 1, 1}, {qx_ctrl_info::supportDfcPowerControl, 1, 1},
        {qx_ctrl_info::currentPhySpeedValid, 0, 1},
        {qx_ctrl_info::currentLaneSpeedValid, 1, 1},
        {qx_pd_info::ddfForcedGuid, 0, 1},
        {qx_pd_info::piFormatted, 3, 1},
        {qx_pd_info::ncq, 5, 1},
        {qx_pd_info::ineligibleForSSCD, 9, 1},
        {qx_pd_info::useSSEraseType, 11, 1},
        {qx_pd_ddf_type::intf, 12, 4},
        {qx_pd_ddf_type::isForeign, 4, 1},
        {qx_pd_allowed_ops::locate, 11, 1},
        {qx_pd_allowed_ops::stopRebuild, 10, 1},
        {qx_pd_allowed_ops::sMARTSupported, 26, 1},
        {qx_pd_smart::thermallyThrottled, 0, 1},
        {qx_pd_smart::serviceable, 2, 1},
        {qx_pd_info::ddfInterface, 12, 4},
        {qx_pd_info::foreignImportNotAllowed, 13, 1},
        {qx_pd_info::smartSupported, 26, 1},
        {qx_pd_info::fdeCapable, 0, 1},
        {qx_pd_info::locked, 3, 1},
        {qx_pd_info::securityType, 6, 3},
        {qx_pd_info::piType, 0, 3},
        {qx_pd_info::piEligible, 4, 1},
        {qx_pd_info::writeCacheEnabled, 6, 1},
        {qx_pd_info::commissionedSpare, 7, 1},
        {qx_pd_info::emergencySpare, 8, 1},
        {qx_pd_info::ineligibleForLd, 10, 1},
        {qx_pd_info::scsiUnmapSupported, 13, 1},
        {qx_pd_info::isEPD, 15, 1},
        {qx_pd_info::cryptoEraseCapable, 16, 1},
        {qx_pd_info::unmapCapableForLDs, 22, 1},
        {qx_pd_info::ssdWearGauge, 23, 1},
        {qx_pd_info::pendingDefectSupported, 24, 1},
        {qx_lane_connections::entry::pcieLinkNumber, 1, 6},
        {qx_lane_connections::entry::linkNumberValid, 7, 1},
        {qx_ctrl_info::supportMoreThan8Phys, 2, 1},
        {qx_ctrl_info::supportMoreThan16Phys, 2, 1},
        {qx_ctrl_info::groupIgnoresInterface, 3, 1},
        {qx_ctrl_info::groupIgnoresMedia, 6, 1},
        {qx_ctrl_info::supportScsiUnmap, 4, 1},
        {qx_ctrl_info::pdTemperatureInPdInfo, 3, 1},
        {qx_ctrl_info::supportWCE, 5, 1},
        {qx_ctrl_info::supportNCQ, 6, 1},
        {qx_ctrl_info::pdPhysicalLinkSpeed, 7, 1},
        {qx_ctrl_info::enableScsiUnmap, 5, 1},
        {qx_ctrl_info::autoConfigCapable, 0, 2},
        {qx_ctrl_info::nvmeLaneWidths, 2, 1},
        {qx_ctrl_info::progressTimeFromElapsed, 5, 1},
        {qx_ctrl_info::allowSSDMixInLD, 5, 1},
        {qx_ctrl_info::supportOddEveninRAID1E, 1, 1},
        {qx_ctrl_info::supportFDETypeMix, 1, 1},
        {qx_ctrl_info::supportSESCtrlInMultipathCfg, 5, 1},
        {qx_ctrl_prop::smartCopyBackSsd, 5, 1},
        {qx_ctrl_prop::spinDownUnconfigured, 7, 1},
        {qx_ctrl_prop::spinDownHsDisabled, 4, 1},
        {qx_ctrl_prop::snapDumpEnabled, 4, 1},
        {qx_ctrl_prop::scsiUnmapDisabled, 5, 1},
        {qx_ctrl_prop::captureSodPlLogs, 7, 1},
        {qx_ld_info::sscCacheable, 6, 1},
        {qx_ctrl_info::supportSuspendResumeBGops, 7, 1},
        {qx_ctrl_info::supportCryptoErase, 2, 1},
        {qx_ctrl_info::dedicatedHotSpares, 1, 1},
        {qx_pd_allowed_ops::makeSpare, 5, 1},
        {qx_pd_allowed_ops::removeSpare, 6, 1},
        {qx_pd_allowed_ops::replaceMissing, 7, 1},
        {qx_pd_allowed_ops::markMissing, 8, 1},
        {qx_pd_allowed_ops::prepareForRemoval, 27, 1},
        {qx_pd_allowed_ops::secureAllowed, 28, 1},
        {qx_config_allowed_ops::makeEPD, 3, 1},
        {qx_pd_progress::rebuildActive, 0, 1},
        {qx_pd_progress::copybackActive, 3, 1},
        {qx_pd_progress::eraseActive, 4, 1},
        {qx_pd_progress::sanitizeActive, 6, 1},
        {qx_pd_progress::rebuildPaused, 0, 1},
        {qx_pd_progress::erasePaused, 4, 1},
        {qx_ctrl_info::supportSanitize, 3, 1},
        {qx_ctrl_info::supportSanitizeExt, 6, 1},
        {qx_pd_info::sanitizeType, 17, 5},
        {qx_pd_allowed_ops::sanitize, 29, 1},
    };
    // The same comparison as in the controller test, with the field name attached in another way.
    for (const auto& b : bitFields) {
        // The trace is added to every failure until the end of the iteration, so neither check has
        // to stream the name itself.
        SCOPED_TRACE(b.field.name);
        EXPECT_EQ(b.field.bitLow, b.low);
        EXPECT_EQ(b.field.bitCount, b.count);
    }
}

// The last check multiplies the offset by eight and adds the lowest bit, so it accepts bits 12 to
// 15 of a holder at 188 as well as bits 4 to 7 of byte 189; both start at absolute bit 1516. Since
// the previous test fixes the lowest bit at 12, the holder has to start at 188.
TEST(RecordLayouts, Drives)
{
    // The progress block is also a record of its own, 32 bytes long. Embedded at 260 it ends at
    // 292, which is where the bad-block flag of the drive information stands.
    expectSizes({{"_QX_PD_INFO", qx_pd_info::SIZE, 512},
                 {"_QX_PD_PROGRESS", qx_pd_progress::SIZE, 32},
                 {"drive list entry", qx_pd_list::ENTRY_SIZE, 24},
                 {"drive list header", qx_pd_list::HEADER_SIZE, 8},
                 {"progress block in the drive information", qx_pd_info::PROGRESS_OFFSET, 260}});
    // The progress fields appear twice, and the embedded ones are the stand-alone ones plus 260:
    // rebuild at 4 becomes 264, patrol at 8 becomes 268, clear at 12 becomes 272 and the paused
    // byte at 16 becomes 276. For the drive list, offsets are within one entry; with an 8-byte
    // header and 24-byte entries, entry 2 starts at 8 + 2 * 24 = 56.
    expectPlaces({{qx_pd_info::deviceId, 0, 2},
                  {qx_pd_info::sequenceNumber, 2, 2},
                  {qx_pd_info::deviceType, 165, 1},
                  {qx_pd_info::mediaErrorCount, 168, 4},
                  {qx_pd_info::otherErrorCount, 172, 4},
                  {qx_pd_info::predictiveFailCount, 176, 4},
                  {qx_pd_info::coercedBlocks, 248, 8},
                  {qx_pd_info::enclDeviceId, 256, 2},
                  {qx_pd_info::progressActive, 260, 1},
                  {qx_pd_info::progressRebuild, 264, 4},
                  {qx_pd_info::progressPatrol, 268, 4},
                  {qx_pd_info::progressClear, 272, 4},
                  {qx_pd_info::progressPaused, 276, 1},
                  {qx_pd_info::powerState, 358, 1},
                  {qx_pd_info::temperature, 402, 1},
                  {qx_pd_info::userDataBlockSize, 404, 2},
                  {qx_ld_config::flags52, 52, 1},
                  {qx_pd_progress::active, 0, 1},
                  {qx_pd_progress::rebuild, 4, 4},
                  {qx_pd_progress::patrol, 8, 4},
                  {qx_pd_progress::clear, 12, 4},
                  {qx_pd_progress::paused, 16, 1},
                  {qx_pd_list::totalSize, 0, 4},
                  {qx_pd_list::count, 4, 4},
                  {qx_pd_list::entry::deviceId, 0, 2},
                  {qx_pd_list::entry::deviceType, 6, 1},
                  {scsi_inquiry::vendorId, 8, 8},
                  {scsi_inquiry::productId, 16, 16},
                  {scsi_inquiry::productRevision, 32, 4},
                  {log_sense_temperature::temperature, 10, 1}});
    // The drive kind code is the high nibble of byte 189.
    EXPECT_EQ(qx_pd_info::ddfInterface.offset * 8 + qx_pd_info::ddfInterface.bitLow, 189u * 8 + 4);
}

// The logical-drive information is built of blocks whose sizes have to add up: 256 bytes of
// configuration, the block count at 256, then the 36-byte progress block from 264 to 300.
TEST(RecordLayouts, LogicalDrives)
{
    // The list length of 4104 is 8 bytes followed by 256 entries of 16 bytes, in agreement with
    // the start and stride checked near the end of this test.
    expectSizes({{"_QX_LD_INFO", qx_ld_info::SIZE, 384},
                 {"_QX_LD_PROGRESS", qx_ld_progress::SIZE, 36},
                 {"_QX_LD_LIST", qx_ld_list::SIZE, 4104},
                 {"_QX_LD_CONFIG", qx_ld_config::SIZE, 256},
                 {"progress block in the logical-drive information", qx_ld_info::PROGRESS_OFFSET, 264}});
    // at(index, field) adds the start of the run, index times its stride and the field's own
    // offset. The array reference is at 80 for span 0 and at 104 for span 1, so spans are 24 bytes
    // apart. Span 0 begins with its start block at 64, and eight such spans would end at 256, the
    // size of the configuration record.
    expectPlaces({{qx_ld_info::blocks, 256, 8},
                  {qx_ld_info::progressActive, 264, 1},
                  {qx_ld_info::progressPaused, 288, 1},
                  {qx_ld_progress::active, 0, 1},
                  {qx_ld_progress::cc, 4, 4},
                  {qx_ld_progress::bgi, 8, 4},
                  {qx_ld_progress::init, 12, 4},
                  {qx_ld_progress::recon, 16, 4},
                  {qx_ld_progress::paused, 24, 1},
                  {qx_ld_list::count, 0, 4},
                  {qx_ld_list::entry::targetId, 0, 1},
                  {qx_ld_config::targetId, 0, 1},
                  {qx_ld_config::sequenceNumber, 2, 2},
                  {qx_ld_config::spanDepth, 37, 1},
                  {qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef), 80, 2},
                  {qx_ld_config::spans.at(1, qx_ld_config::span::arrayRef), 104, 2},
                  {qx_ld_config::name, 4, 16},
                  {qx_ld_config::accessPolicy, 21, 1},
                  {qx_ld_config::diskCachePolicy, 22, 1},
                  {qx_ld_config::flags25, 25, 1},
                  {qx_ld_config::powerSavingSetting, 26, 1},
                  {qx_ld_config::powerSavingCurrent, 27, 1},
                  {qx_ld_config::primaryRaidLevel, 32, 1},
                  {qx_ld_config::raidLevelQualifier, 33, 1},
                  {qx_ld_config::stripeSize, 35, 1},
                  {qx_ld_config::numDrives, 36, 1},
                  {qx_ld_config::state, 38, 1},
                  {qx_ld_config::encryptionType, 42, 1},
                  {qx_ld_config::ssdCacheType, 47, 1},
                  {qx_ld_config::powerSavingOptions, 48, 1},
                  {qx_ld_config::piType, 49, 1},
                  {qx_ld_config::currentAccessPolicy, 51, 1},
                  {qx_ld_config::spans.at(0, qx_ld_config::span::startBlock), 64, 8},
                  {qx_ld_config::spans.at(0, qx_ld_config::span::numBlocks), 72, 8},
                  {qx_ld_info::transportOperations, 372, 1},
                  {qx_ld_config::configuredCachePolicy, 20, 1},
                  {qx_ld_config::currentCachePolicy, 23, 1},
                  {qx_ld_config::bgiDisabled, 24, 1},
                  {qx_ld_config::lastInitialization, 39, 1},
                  {qx_ld_config::consistent, 40, 1},
                  {qx_ld_config::cachePinned, 43, 1},
                  {qx_ld_config::badBlocksExist, 44, 1},
                  {qx_ld_config::accessPolicyStatus, 50, 1},
                  {qx_ld_info::flags303, 303, 1},
                  {qx_ld_info::creationTimeBigEndian, 320, 4},
                  {qx_ld_info::allowedOps0, 368, 1},
                  {qx_ld_info::allowedOps1, 369, 1},
                  {qx_ld_info::allowedOps2, 370, 1},
                  {qx_ld_info::allowedOps3, 371, 1},
                  {qx_ld_distribution::count, 0, 4},
                  {qx_ld_distribution::entry::targetId, 0, 2},
                  {qx_ld_distribution::entry::selector, 4, 4},
                  {qx_partition_info::partitions, 4, 4}});
    // Start and stride together place any entry: entry 1 begins at 4 + 36 = 40, and its selector,
    // 4 bytes into the entry, is at 44.
    EXPECT_EQ(qx_ld_distribution::entries.offset, 4u);
    EXPECT_EQ(qx_ld_distribution::entries.stride, 36u);
    // Both the information record and the configuration record carry an unmap flag, one for
    // support and one for being enabled. They use the same bit number, 4, but are declared in
    // different records, so neither can stand in for the other.
    EXPECT_EQ(qx_ld_info::peerHasNoAccess.bitLow, 3);
    EXPECT_EQ(qx_ld_info::scsiUnmapSupported.bitLow, 4);
    EXPECT_EQ(qx_ld_config::autoSnapshot.bitLow, 0);
    EXPECT_EQ(qx_ld_config::scsiUnmapEnabled.bitLow, 4);
    // This one is pinned by byte and bit: it is bit 1 of byte 1529, the byte that the controller
    // test also checks as the second adapter status.
    EXPECT_EQ(qx_ctrl_info::ssdCacheWriteCapable.offset, 1529u);
    EXPECT_EQ(qx_ctrl_info::ssdCacheWriteCapable.bitLow, 1);
    // Two related flags use bit 2, one in the configuration record and one in the information
    // record, so the record that a field is read from matters as much as its bit.
    EXPECT_EQ(qx_ld_config::exclusiveAccess.bitLow, 2);
    EXPECT_EQ(qx_ld_config::swiftlaneEnabled.bitLow, 0);
    EXPECT_EQ(qx_ld_info::exclusiveToPeer.bitLow, 2);
    EXPECT_EQ(qx_ld_config::emulationDisabled.bitLow, 3);
    EXPECT_EQ(qx_ld_config::isEPD.bitLow, 2);
    // Bits 0 and 2 hold the permissions to start and to clear the same operation. They are
    // separate permissions, so one being set says nothing about the other.
    EXPECT_EQ(qx_ld_info::mayStartTransportReady.bitLow, 0);
    EXPECT_EQ(qx_ld_info::mayClearTransportReady.bitLow, 2);
    // The first entry comes after 8 header bytes although the count itself takes only the first
    // four.
    EXPECT_EQ(qx_ld_list::entries.offset, 8u);
    EXPECT_EQ(qx_ld_list::entries.stride, 16u);
}

// Checks the stored configuration: a header, then arrays, logical drives and spares. Array records
// exist in a plain and an extended form with different field positions, so code has to settle on a
// form before it reads even the drive count.
TEST(RecordLayouts, Configuration)
{
    // The extended array is 256 bytes longer than the plain one, 544 against 288, and the two
    // array information structures differ by the same amount, 7232 against 6976. A buffer sized
    // for the plain form is too small for the other.
    expectSizes({{"_QX_CONFIG_DATA header", qx_config_data::HEADER_SIZE, 32},
                 {"_QX_ARRAY", qx_array::SIZE, 288},
                 {"_QX_ARRAY_EXT", qx_array_ext::SIZE, 544},
                 {"_QX_SPARE", qx_spare::SIZE, 40},
                 {"foreign scan", qx_foreign_scan::SIZE, 196},
                 {"_VX_ARRAY_INFO_T", ARRAY_INFO_LAYOUT.size, 6976},
                 {"_VX_ARRAY_INFO_EXT_T", ARRAY_INFO_EXT_LAYOUT.size, 7232}});
    // The header states the number and the size of the arrays next to each other, at 4 and 6. In
    // the plain array the drive count is one byte and the reference is at 10; in the extended one
    // the count takes two bytes and the reference moves to 12. Plain drive entries start at 32 and
    // are 8 bytes apart.
    expectPlaces({{qx_config_data::totalSize, 0, 4},
                  {qx_config_data::arrayCount, 4, 2},
                  {qx_config_data::arraySize, 6, 2},
                  {qx_config_data::ldCount, 8, 2},
                  {qx_array::driveCount, 8, 1},
                  {qx_array::arrayRef, 10, 2},
                  {qx_array::drives.at(0, qx_array::drive::deviceId), 32, 2},
                  {qx_array::drives.at(1, qx_array::drive::deviceId), 40, 2},
                  {qx_array_ext::driveCount, 8, 2},
                  {qx_array_ext::arrayRef, 12, 2},
                  {qx_array_ext::drives.at(1, qx_array_ext::drive::deviceId), 48, 2},
                  {qx_spare::deviceId, 0, 2},
                  {qx_spare::arrayCount, 7, 1},
                  {qx_spare::spareType, 4, 1}});
    // Bit 1, not bit 0; the flag is tested through its mask and not by comparing the holder with
    // 1.
    EXPECT_EQ(qx_spare::revertible.bitLow, 1);
    // The references start right after the one-byte count at 7 and can use the 32 bytes up to the
    // record size of 40. A count read from the record has to be kept within that space.
    EXPECT_EQ(qx_spare::arrayRefs.offset, 8u);
    // The arrays begin where the 32-byte header ends, so the two constants have to stay equal.
    EXPECT_EQ(qx_config_data::ARRAYS_OFFSET, 32u);
    // The two first-read lengths belong to different routes and are not interchangeable. Four
    // bytes are just enough for the total size at the start of the configuration, from which the
    // length of a full read can be taken.
    expectSizes({{"allowed options", qx_config_allowed_ops::SIZE, 4},
                 {"reconstruction request", qx_reconstruction::SIZE, 136},
                 {"first DCMD read", qx_config_read::FIRST_DCMD, 4},
                 {"first library read", qx_config_read::FIRST_LIBRARY, 872}});
    // The request is 136 bytes long, with the drive reference in its first four.
    expectPlaces({{qx_reconstruction::ldReference, 0, 4}});
}

// Both background checks have the same family of records: plain properties, an extended form and a
// status. The names in the two families are alike, but the plain forms place their start time and
// interval differently.
TEST(RecordLayouts, PatrolReadAndConsistencyCheckSchedule)
{
    // The extended forms have the same length, 120, and so have the two status records, 16. A size
    // check alone would therefore not notice one being used for the other.
    expectSizes({{"patrol-read properties", qx_pr_props::SIZE, 208},
                 {"extended patrol-read properties", qx_pr_props_ext::SIZE, 120},
                 {"patrol-read status", qx_pr_status::SIZE, 16},
                 {"consistency-check schedule", qx_cc_schedule::SIZE, 168},
                 {"extended consistency-check schedule", qx_cc_schedule_ext::SIZE, 120},
                 {"consistency-check status", qx_cc_status::SIZE, 16}});
    // Asking for excluded entry 1 instead of entry 0 tests start and stride in one number, 6. In
    // the plain forms the next start is at 196 for patrol read but at 152 for the consistency
    // check; in the extended forms both are at 104. The extended map has 32 bytes, room for 256
    // bits.
    expectPlaces({{qx_pr_props::mode, 0, 1},
                  {qx_pr_props::maxConcurrency, 1, 1},
                  {qx_pr_props::options, 2, 1},
                  {qx_pr_props::excludedCount, 3, 1},
                  {qx_pr_props::excluded.at(1, qx_pr_props::excludedId), 6, 2},
                  {qx_pr_props::nextStart, 196, 4},
                  {qx_pr_props::interval, 200, 4},
                  {qx_pr_props_ext::excludedMap, 8, 32},
                  {qx_pr_props_ext::nextStart, 104, 4},
                  {qx_pr_props_ext::interval, 108, 4},
                  {qx_pr_status::state, 4, 1},
                  {qx_cc_schedule::excludedCount, 3, 1},
                  {qx_cc_schedule::excluded.at(1, qx_cc_schedule::excludedId), 6, 2},
                  {qx_cc_schedule::nextStart, 152, 4},
                  {qx_cc_schedule::interval, 156, 4},
                  {qx_cc_schedule_ext::excludedMap, 8, 32},
                  {qx_cc_schedule_ext::nextStart, 104, 4},
                  {qx_cc_schedule_ext::interval, 108, 4},
                  {qx_cc_status::state, 4, 1}});
    // The lowest bit of its holder, so a value of 1 in the masked field means the flag is set.
    EXPECT_EQ(qx_pr_props::includeSsd.bitLow, 0);
}

// Covers the enclosure list in its two header forms and the first fields of the energy-pack
// status.
TEST(RecordLayouts, EnclosuresAndEnergyPacks)
{
    // 4616 is 8 header bytes and 32 entries of 144 bytes, which gives the capacity of the basic
    // list.
    expectSizes({{"_QX_ENCL_LIST", qx_encl_list::SIZE, 4616},
                 {"enclosure list entry", qx_encl_list::entries.stride, 144},
                 {"_QX_BBU_STATUS", qx_bbu_status::SIZE, 64}});
    // The header bytes have two readings. In the basic form the count is at 0; in the extended
    // form the total size is at 0 and the count at 4. Using the wrong one would take a byte length
    // for a number of enclosures.
    expectPlaces({{qx_encl_list::count, 0, 4},
                  {qx_encl_list::extTotalSize, 0, 4},
                  {qx_encl_list::extCount, 4, 4},
                  {qx_encl_list::entries.at(0, qx_encl_list::entry::deviceId), 8, 2},
                  {qx_encl_list::entry::slotCount, 3, 1},
                  {qx_bbu_status::packType, 0, 1},
                  {qx_bbu_status::voltage, 2, 2},
                  {qx_bbu_status::temperature, 6, 2}});
}

// Follows the path from a connector to a device: connectors, phys, PCIe lanes, then enclosures
// with their slots and status elements. The lists have different strides, and the reads of
// variable length have a fixed first length.
TEST(RecordLayouts, EnclosureListsPhysAndLanes)
{
    // The connector list is 8 bytes and eight entries of 20; the phy and lane lists are each 8
    // bytes and 24 entries of 16. For slot power the first library read of 24 bytes is the 8 bytes
    // of the direct first read and one entry of 16.
    expectSizes({{"_QX_SAS_CONNECTORS", qx_sas_connectors::SIZE, 168},
                 {"connector entry", qx_sas_connectors::entries.stride, 20},
                 {"phy list", qx_sas_phy_list::SIZE, 392},
                 {"phy entry", qx_sas_phy_list::entries.stride, 16},
                 {"lane connections", qx_lane_connections::SIZE, 392},
                 {"lane entry", qx_lane_connections::entries.stride, 16},
                 {"mux-mode list", qx_mux_modes::SIZE, 5},
                 {"slot power entry", qx_encl_slot_power::ENTRY_SIZE, 16},
                 {"slot power first read", qx_encl_slot_power::DCMD_FIRST_READ, 8},
                 {"slot power first library read", qx_encl_slot_power::LIBRARY_FIRST_READ, 24},
                 {"extended list first library read", qx_encl_info_ext::LIBRARY_FIRST_READ, 40},
                 {"basic enclosure status", qx_encl_status::DEFAULT_SIZE, 2048},
                 {"extended enclosure status", qx_encl_status_ext::DEFAULT_SIZE, 4096},
                 {"extended status elements", qx_encl_status_ext::ELEMENTS_OFFSET, 132}});
    // In a status element the low fan-speed byte and the two-byte voltage both start at 2, so the
    // kind of element has to be known before either is read. The slot power header is compact:
    // total size at 0 and count at 2, both two bytes and both inside the first 8-byte read.
    expectPlaces({{qx_sas_connectors::entries.at(1, qx_sas_connectors::entry::name), 32, 16},
                  {qx_sas_connectors::entry::muxIndex, 3, 1},
                  {qx_sas_phy_list::entries.at(0, qx_sas_phy_list::entry::connectorIndex), 19, 1},
                  {qx_sas_phy_list::entry::word, 12, 4},
                  {qx_lane_connections::entry::laneNumber, 8, 2},
                  {qx_lane_connections::entry::speeds, 12, 1},
                  {qx_lane_connections::entry::flags, 13, 1},
                  {qx_lane_connections::entry::maxLaneSpeed, 14, 1},
                  {qx_lane_connections::entry::currentLaneSpeed, 15, 1},
                  {qx_ctrl_info::adapterOperations2a, 1957, 1},
                  {qx_ctrl_info::adapterOperations5d, 2123, 1},
                  {qx_encl_info_ext::deviceId, 6, 2},
                  {qx_encl_info_ext::slotCount, 8, 2},
                  {qx_encl_info_ext::powerSupplyCount, 11, 1},
                  {qx_encl_info_ext::isFaulty, 16, 1},
                  {qx_encl_info_ext::type, 17, 1},
                  {qx_encl_info_ext::subType, 21, 1},
                  {qx_encl_slot_power::totalSize, 0, 2},
                  {qx_encl_slot_power::count, 2, 2},
                  {qx_encl_slot_power::entry::slotIndex, 2, 2},
                  {qx_encl_slot_power::entry::status, 8, 1},
                  {qx_encl_slot_power::entry::allowedOps, 12, 4},
                  {qx_encl_status::fanCount, 12, 4},
                  {qx_encl_list::entry::pdCountSpinup60, 11, 1},
                  {qx_encl_info_ext::slotOffset, 26, 2},
                  {qx_encl_element::fanSpeedLow, 2, 1},
                  {qx_encl_element::voltage, 2, 2},
                  {qx_encl_element::status, 4, 4},
                  {qx_encl_device::inquiry, 4, 96},
                  {qx_encl_device::logicalId, 216, 8},
                  {qx_failed_nvme_list::device::enclDeviceId, 0, 2},
                  {qx_failed_nvme_list::device::slotNumber, 2, 2},
                  {qx_failed_nvme_list::device::flags, 4, 1},
                  {qx_failed_nvme_list::device::reason, 5, 1},
                  {qx_failed_nvme_list::device::connectorIndex, 6, 1}});
    // These are parts of a packed word. Bits 18 and 24 lie beyond a two-byte holder, in keeping
    // with the four-byte word at 12 in the phy entry.
    EXPECT_EQ(qx_sas_phy_list::entry::sasPortNumber.bitLow, 11);
    EXPECT_EQ(qx_sas_phy_list::entry::maxLinkRate.bitLow, 18);
    EXPECT_EQ(qx_sas_phy_list::entry::currentLinkRate.bitLow, 24);
    // The place of a count is computed from the kind of element and not declared as a field, so
    // one kind is tried as a sample. Reordering the element kinds would change the result.
    EXPECT_EQ(qx_encl_status_ext::countOffset(qx_encl_status_ext::VOLTAGE_SENSOR), 23u);
}

// Battery and capacitor packs share the status record, and the bytes from 32 to 35 change their
// meaning with the pack. The pack type at 0 is needed before those bytes are used.
TEST(RecordLayouts, EnergyPackRecords)
{
    // The mode list is read in two steps: four bytes give the count, and each mode adds 8 bytes.
    // Three modes therefore need 4 + 3 * 8 = 28 bytes.
    expectSizes({{"_QX_BBU_CAPACITY_INFO", qx_bbu_capacity::SIZE, 48},
                 {"_QX_BBU_DESIGN_INFO", qx_bbu_design::SIZE, 64},
                 {"_QX_BBU_PROPERTIES", qx_bbu_properties::SIZE, 32},
                 {"energy-pack VPD page", qx_bbu_vpd::SIZE, 64},
                 {"mode list header", qx_bbu_mode_list::FIRST_READ, 4},
                 {"mode list entry", qx_bbu_mode_list::ENTRY_SIZE, 8}});
    // For the capacitor view, bytes 32 and 33 are two values, while the other view reads them as
    // one two-byte gauge status. The low and high parts of the pack energy are at 32 and 35 with
    // other fields between them, so one wider get cannot fetch the energy. In the design record
    // vendor, device name and chemistry follow each other at 14, 26 and 34 without a gap.
    expectPlaces({{qx_bbu_status::subType, 1, 1},
                  {qx_bbu_status::current, 4, 2},
                  {qx_bbu_status::fwStatus, 8, 4},
                  {qx_bbu_status::gasGaugeStatus, 32, 2},
                  {qx_bbu_status::chargerState, 36, 2},
                  {qx_bbu_status::supercap::packEnergyLow, 32, 1},
                  {qx_bbu_status::supercap::capacitance, 33, 1},
                  {qx_bbu_status::supercap::remainingReserveSpace, 34, 1},
                  {qx_bbu_status::supercap::packEnergyHigh, 35, 1},
                  {qx_bbu_capacity::relativeStateOfCharge, 0, 2},
                  {qx_bbu_capacity::fullChargeCapacity, 6, 2},
                  {qx_bbu_capacity::cycleCount, 14, 2},
                  {qx_bbu_capacity::maxError, 16, 2},
                  {qx_bbu_design::designCapacity, 4, 2},
                  {qx_bbu_design::designVoltage, 6, 2},
                  {qx_bbu_design::serialNumber, 10, 2},
                  {qx_bbu_design::vendor, 14, 12},
                  {qx_bbu_design::deviceName, 26, 8},
                  {qx_bbu_design::chemistry, 34, 5},
                  {qx_bbu_design::modeId, 47, 1},
                  {qx_bbu_design::transparentLearn, 48, 1},
                  {qx_bbu_design::moduleVersion, 49, 8},
                  {qx_bbu_properties::learnPeriod, 0, 4},
                  {qx_bbu_properties::nextLearnTime, 4, 4},
                  {qx_bbu_properties::learnDelay, 8, 1},
                  {qx_bbu_properties::learnMode, 9, 1},
                  {qx_bbu_mode_list::count, 0, 4},
                  {qx_bbu_mode_list::entry::retentionHours, 1, 1},
                  {qx_bbu_mode_list::entry::flags, 4, 1},
                  {qx_bbu_vpd::pcbVersion, 2, 2},
                  {qx_bbu_vpd::serialNumber, 6, 2},
                  {qx_bbu_vpd::manufactureDate, 8, 2},
                  {qx_bbu_vpd::pcbAssembly, 10, 11},
                  {qx_bbu_vpd::packAssembly, 21, 10}});
    // Bits of the status word and of the manufacture date.
    EXPECT_EQ(qx_bbu_status::learnActive.bitLow, 6);
    // Bits 17 and 19 are in the upper half of the status word, so the word has to be read as four
    // bytes; a two-byte read would show these conditions as absent.
    EXPECT_EQ(qx_bbu_status::cableFault.bitLow, 19);
    // The month starts at bit 5 and the year at bit 9 in both the design record and the VPD page.
    // That leaves four bits for the month and five below it.
    EXPECT_EQ(qx_bbu_design::manufactureMonth.bitLow, 5);
    EXPECT_EQ(qx_bbu_design::manufactureYear.bitLow, 9);
    // The design record's year is 16 bits long, bits 9 to 24, so its holder is wider than two
    // bytes. The VPD year is shorter, and a decoder has to take the count from the right record.
    EXPECT_EQ(qx_bbu_design::manufactureYear.bitCount, 16);
    EXPECT_EQ(qx_bbu_status::temperatureHigh.bitLow, 2);
    EXPECT_EQ(qx_bbu_status::learnTransparent.bitLow, 13);
    EXPECT_EQ(qx_bbu_status::microcodeUpdate.bitLow, 17);
    EXPECT_EQ(qx_bbu_mode_list::entry::autoLearnTransparent.bitLow, 0);
    EXPECT_EQ(qx_bbu_vpd::manufactureMonth.bitLow, 5);
    EXPECT_EQ(qx_bbu_vpd::manufactureYear.bitLow, 9);
    // Seven bits from bit 9 end at bit 15, the top of the two-byte date, and give 0 to 127. A date
    // of 0x5000, for instance, yields 0x5000 >> 9 = 40.
    EXPECT_EQ(qx_bbu_vpd::manufactureYear.bitCount, 7);
}

// Event fields are given against three different starts: the whole event, its argument area, and
// the wrapper that is delivered to a listener. Mixing them up shifts a read by 32 or 12 bytes.
TEST(RecordLayouts, Events)
{
    // The sizes nest. The wrapper's 268 bytes are 12 of its own and a 256-byte event, and the
    // 96-byte argument area starts at 32 in the event, so it ends at 128, where the description
    // begins.
    expectSizes({{"_QX_EVT_DETAIL", qx_evt_detail::SIZE, 256},
                 {"_VX_EVENT_DETAIL_T", vx_event_detail::SIZE, 268},
                 {"sequence information", qx_evt_seq_info::SIZE, 20},
                 {"argument area", qx_evt_detail::ARGS_SIZE, 96}});
    // Argument offsets plus 32 give event offsets: the second word at 4 is the progress word at
    // 36, and the new state at 8 is the one at 40. The progress record splits that word into
    // progress at 36 and elapsed seconds at 38. Sense key and additional sense code are at 58 and
    // 68; fixed-format sense data has them in bytes 2 and 12, so the sense bytes start at 56.
    expectPlaces({{qx_evt_detail::sequenceNumber, 0, 4},
                  {qx_evt_detail::timeStamp, 4, 4},
                  {qx_evt_detail::code, 8, 4},
                  {qx_evt_detail::locale, 12, 2},
                  {qx_evt_detail::eventClass, 15, 1},
                  {qx_evt_detail::argType, 16, 1},
                  {qx_evt_detail::firstId, 32, 2},
                  {qx_evt_detail::byteId, 34, 1},
                  {qx_evt_detail::progressWord, 36, 4},
                  {qx_evt_detail::newState, 40, 4},
                  {qx_evt_detail::senseKey, 58, 1},
                  {qx_evt_detail::additionalSenseCode, 68, 1},
                  {qx_evt_detail::description, 128, 128},
                  {qx_evt_args::firstId, 0, 2},
                  {qx_evt_args::secondWord, 4, 4},
                  {qx_evt_args::newState, 8, 4},
                  {qx_evt_progress::progress, 36, 2},
                  {qx_evt_progress::elapsedSeconds, 38, 2},
                  {vx_event_detail::status, 0, 2},
                  {vx_event_detail::controllerId, 4, 4},
                  {vx_event_detail::registrationId, 8, 4},
                  {qx_evt_seq_info::newest, 0, 4},
                  {qx_evt_seq_info::oldest, 4, 4},
                  {qx_evt_seq_info::lastClear, 8, 4},
                  {qx_evt_seq_info::lastShutdown, 12, 4},
                  {qx_evt_seq_info::lastBoot, 16, 4},
                  {qx_evt_list::count, 0, 4}});
    // Event fields inside the wrapper need this added; the event code at 8 is at 12 + 8 = 20 from
    // the start of the wrapper.
    EXPECT_EQ(vx_event_detail::DETAIL_OFFSET, 12u);
}

// Many fields here are long texts, keys and certificates. get returns just the first eight bytes
// of such a run and put writes no more than eight, so the contents have to be copied by offset and
// width instead.
TEST(RecordLayouts, FirmwareKeysCertificatesAndLogs)
{
    // The flash chunk is a transfer length of 32 KiB and not a record. The certificate import is
    // an 8-byte head and 4096 bytes of certificate, which makes 4104.
    expectSizes({{"flash chunk", FLASH_CHUNK_SIZE, 32768},
                 {"image component", qx_flash_component::SIZE, 72},
                 {"key creation", qx_key_create::SIZE, 364},
                 {"key change", qx_key_change::SIZE, 104},
                 {"key authentication", qx_key_authenticate::SIZE, 36},
                 {"key id", qx_key_id::SIZE, 256},
                 {"suggested key", qx_suggested_key::SIZE, 32},
                 {"signing request", qx_csr_exchange::SIZE, 1312},
                 {"slot action", qx_cert_slot_request::SIZE, 8},
                 {"certificate import", qx_cert_import::SIZE, 4104},
                 {"page 50", spdm_page50::SIZE, 176},
                 {"certificate page", certificate_page::SIZE, 4295},
                 {"dequeue header", qx_dequeue_header::SIZE, 192},
                 {"snapshot-dump properties", qx_snapdump_props::SIZE, 16},
                 {"snapshot-dump entry", qx_snapdump_info::entry::SIZE, 32}});
    // Where two numbers of a run are given they fix its stride: group 0 is at 16 and group 7 at
    // 156, and 140 / 7 is 20. Eight groups of 20 from 16 end at 176, the page size. In the signing
    // request the subject ends at 280, where the request length stands, and the request fills the
    // rest from 288 to 1312. The 33-byte key is followed by three unused bytes before the
    // passphrase at 36.
    expectPlaces({{qx_image_components::count, 4, 4},
                  {qx_flash_component::name, 0, 8},
                  {qx_flash_component::version, 8, 32},
                  {qx_flash_component::buildDate, 40, 16},
                  {qx_flash_component::buildTime, 56, 16},
                  {qx_key_create::key, 0, 33},
                  {qx_key_create::passphrase, 36, 33},
                  {qx_key_create::keyId, 108, 256},
                  {qx_key_change::currentKey, 0, 33},
                  {qx_key_authenticate::key, 0, 33},
                  {qx_csr_exchange::groupData, 8, 8},
                  {qx_csr_exchange::subjectLength, 16, 2},
                  {qx_csr_exchange::subject, 24, 256},
                  {qx_csr_exchange::requestLength, 280, 2},
                  {qx_csr_exchange::request, 288, 1024},
                  {qx_cert_slot_request::action, 2, 2},
                  {qx_cert_import::seal, 2, 1},
                  {qx_cert_import::certificate, 8, 4096},
                  {spdm_page50::slotCount, 9, 1},
                  {spdm_page50::groups.at(0, spdm_page50::group::baseAsymAlgo), 16, 1},
                  {spdm_page50::groups.at(0, spdm_page50::group::baseHashAlgo), 20, 1},
                  {spdm_page50::groups.at(7, spdm_page50::group::baseAsymAlgo), 156, 1},
                  {spdm_page50::groups.at(7, spdm_page50::group::baseHashAlgo), 160, 1},
                  {certificate_page::state, 43, 1},
                  {qx_tty_log::offset, 0, 4},
                  {qx_tty_log::count, 4, 4},
                  {qx_dequeue_header::tailLength, 20, 4},
                  {qx_dequeue_header::entrySize, 24, 4},
                  {qx_dequeue_header::entrySlots, 28, 1},
                  {qx_dequeue_header::entriesPresent, 30, 1},
                  {qx_snapdump_props::count, 0, 1},
                  {qx_snapdump_props::flags, 4, 1},
                  {qx_snapdump_info::dumpCount, 0, 1},
                  {qx_snapdump_info::entry::time, 8, 8},
                  {qx_snapdump_info::entry::trigger, 16, 1},
                  {qx_snapdump_info::entry::form, 17, 1},
                  {qx_snapdump_info::entry::size, 28, 4},
                  {qx_snapdump_data::offset, 4, 4},
                  {qx_snapdump_data::length, 8, 4}});
    // The header ends with the four-byte length at 8, so the dump's own bytes come after 12.
    EXPECT_EQ(qx_snapdump_data::HEADER_SIZE, 12u);
}

// The later packet is a fixed header with a status block inside it and a run of descriptors behind
// it. Its length therefore depends on the number of descriptors, and reply arrays have a small
// common head.
TEST(RecordLayouts, Gen8)
{
    // The header holds the status block at its end: the library status is at 160, and 160 + 1328
    // is 1488. With two descriptors a packet takes 1488 + 2 * 24 = 1536 bytes.
    expectSizes({{"packet header", vx8_packet::HEADER_SIZE, 1488},
                 {"status block", vx8_packet::STATUS_BLOCK_SIZE, 1328},
                 {"descriptor", vx8_packet::descriptors.stride, 24},
                 {"QX8_CTRL_STATIC_INFO", qx8_ctrl_static_info::SIZE, 336},
                 {"controller list entry", vx8_ctrl_list::ENTRY_SIZE, 32},
                 {"event sequence numbers", vx8_event_seq::SIZE, 32},
                 {"registration reply", vx8_registration_reply::SIZE, 16}});
    // Descriptor 1 has its length at 1520, which is 1488 + 24 + 8. The controller list repeats the
    // common array head, with the count at 2, a second count at 4 and the element size at 6, while
    // the enclosure reference record has its count at 4; the common head should not be assumed for
    // it.
    expectPlaces({{vx8_packet::controllerId, 0, 4},
                  {vx8_packet::descriptorCount, 4, 4},
                  {vx8_packet::command, 8, 2},
                  {vx8_packet::parameter, 24, 4},
                  {vx8_packet::libraryStatus, 160, 4},
                  {vx8_packet::entryCount, 1200, 4},
                  {vx8_packet::statusEntries.at(0, vx8_packet::status_entry::lengthReturned), 1204, 4},
                  {vx8_packet::statusEntries.at(1, vx8_packet::status_entry::bufferStatus), 1216, 1},
                  {vx8_packet::descriptors.at(0, vx8_packet::descriptor::pointer), 1488, 8},
                  {vx8_packet::descriptors.at(1, vx8_packet::descriptor::length), 1520, 4},
                  {vx8_packet::descriptor::direction, 12, 4},
                  {vx8_init_reply::count, 2, 2},
                  {vx8_ctrl_list::count, 2, 2},
                  {vx8_ctrl_list::countCovered, 4, 2},
                  {vx8_ctrl_list::entrySize, 6, 2},
                  {vx8_ctrl_list::entry::mode, 0, 4},
                  {vx8_ctrl_list::entry::controllerId, 4, 4},
                  {vx8_event_seq::newest, 8, 4},
                  {vx8_event_seq::lowestHeld, 16, 4},
                  {vx8_registration_reply::registrationId, 8, 4},
                  {vx8_array_header::count, 2, 2},
                  {vx8_array_header::countCopy, 4, 2},
                  {vx8_array_header::elementSize, 6, 2},
                  {qx8_ctrl_static_info::reference, 8, 4},
                  {qx8_ctrl_static_info::sasAddress, 64, 8},
                  {qx8_encl_reference::count, 4, 2},
                  {qx8_encl_reference::reference, 8, 4}});
}

// Declares the status block again with offsets from its own start, for a reader that is given the
// block alone. The packet's offsets are these plus 160, and the last entries of the test tie the
// two views together.
TEST(RecordLayouts, Gen8StatusBlockAsTheFailureReportReadsIt)
{
    // Has to equal the status block size in the packet test, since both describe the same bytes.
    expectSizes({{"status block", vx8_status_block::SIZE, 1328}});
    // From byte 24 on the views overlap. If bytes 24 to 27 are 01 00 05 02, word24 is 0x02050001,
    // the extended status 0x0001, half26 0x0205, byte26 0x05 and byte27 0x02. The parameter and
    // command views read the same bytes as something else. In the packet view the firmware status
    // is at 160 + 32 = 192 and the reason code at 160 + 26 = 186.
    expectPlaces({{vx8_status_block::returnCode, 0, 4},
                  {vx8_status_block::osError, 4, 4},
                  {vx8_status_block::kind, 8, 4},
                  {vx8_status_block::iocStatus, 18, 2},
                  {vx8_status_block::iocLogInfo, 20, 4},
                  {vx8_status_block::fwStatus, 32, 2},
                  {vx8_status_block::scsiState, 56, 2},
                  {vx8_status_block::scsiStatus, 58, 2},
                  {vx8_status_block::senseLength, 60, 4},
                  {vx8_status_block::senseData, 64, 88},
                  {vx8_status_block::nvmeErrorCount, 152, 2},
                  {vx8_status_block::dcmd::extendedStatus, 24, 2},
                  {vx8_status_block::dcmd::word24, 24, 4},
                  {vx8_status_block::dcmd::half26, 26, 2},
                  {vx8_status_block::dcmd::byte26, 26, 1},
                  {vx8_status_block::dcmd::byte27, 27, 1},
                  {vx8_status_block::dcmd::half28, 28, 2},
                  {vx8_status_block::dcmd::word28, 28, 4},
                  {vx8_status_block::dcmd::byte28, 28, 1},
                  {vx8_status_block::dcmd::byte30, 30, 1},
                  {vx8_status_block::invalid_parameter::offset, 24, 4},
                  {vx8_status_block::invalid_parameter::length, 28, 2},
                  {vx8_status_block::invalid_parameter::location, 30, 1},
                  {vx8_status_block::command_detail::opcode, 24, 1},
                  {vx8_status_block::command_detail::pelLogStatus, 24, 2},
                  {vx8_status_block::command_detail::cacheDirty, 25, 1},
                  {vx8_status_block::command_detail::pendingCount, 26, 1},
                  // The packet's view of the same fields.
                  {vx8_status::dcmdFirmwareStatus, 192, 2},
                  {vx8_status::extendedStatus, 184, 2},
                  {vx8_status::reasonCode, 186, 1}});
    // The page values begin at 32, where the firmware status is in the general view, so a report
    // of this kind must not read both from one block.
    EXPECT_EQ(vx8_status_block::config_page::values.offset, 32u);
}

// Two small records that are read by later-generation code, checked apart from the earlier ones
// because their fields have moved.
TEST(RecordLayouts, Gen8EnergyPackStatusAndEnclosureEntry)
{
    // The status is full to the end, with the attention mask in its last four bytes, 28 to 31.
    expectSizes({{"QX8_ENERGY_PACK_STATUS", qx8_energy_pack_status::SIZE, 32},
                 {"enclosure list entry", qx8_encl_entry::SIZE, 40}});
    // The firmware status and its two masks are four-byte values in a row, at 20, 24 and 28, so an
    // AND of status and mask works without shifting. Here the type is at 8, not at 0 as in the
    // earlier energy-pack status.
    expectPlaces({{qx8_energy_pack_status::type, 8, 1},
                  {qx8_energy_pack_status::subType, 9, 1},
                  {qx8_energy_pack_status::voltage, 16, 2},
                  {qx8_energy_pack_status::temperature, 18, 2},
                  {qx8_energy_pack_status::fwStatus, 20, 4},
                  {qx8_energy_pack_status::criticalMask, 24, 4},
                  {qx8_energy_pack_status::attentionMask, 28, 4},
                  {qx8_encl_entry::persistentId, 16, 2},
                  {qx8_encl_entry::virtualMarker, 18, 2},
                  {qx8_encl_entry::type, 20, 1},
                  {qx8_encl_entry::fault, 23, 1}});
}

// Capacitor and battery VPD records are equally long but arranged differently, and so are some of
// the link records. Length cannot tell them apart; the kind has to come from elsewhere.
TEST(RecordLayouts, Gen8TopologyRecords)
{
    // Both VPD records have 120 bytes, and phy and lane entries have 32 each.
    expectSizes({{"QX8_ENERGY_PACK_DETAILED_STATUS", qx8_energy_pack_detailed_status::SIZE, 40},
                 {"QX8_SUPERCAP_VPD_INFO", qx8_supercap_vpd::SIZE, 120},
                 {"QX8_BATTERY_VPD_INFO", qx8_battery_vpd::SIZE, 120},
                 {"phy entry", qx8_phy_entry::SIZE, 32},
                 {"lane entry", qx8_lane_entry::SIZE, 32},
                 {"receptacle entry", qx8_ctrl_connector::SIZE, 24},
                 {"speed change", qx8_speed_change::SIZE, 16}});
    // The date is at 16 for a capacitor and at 10 for a battery, the voltage at 66 and at 14. Phy
    // and lane entries agree on the maximum speed at 3 and the attached address at 8, but byte 26
    // is a port in one and a link in the other, and the speed mask at 24 is one byte for a phy and
    // two for a lane. The requested speed is at 10 for a phy change and at 9 for a lane change.
    expectPlaces({{qx8_energy_pack_detailed_status::gasGauge, 10, 2},
                  {qx8_energy_pack_detailed_status::charger, 12, 2},
                  {qx8_energy_pack_detailed_status::relativeCharge, 14, 1},
                  {qx8_energy_pack_detailed_status::remainingCapacity, 16, 2},
                  {qx8_energy_pack_detailed_status::fullChargeCapacity, 18, 2},
                  {qx8_energy_pack_detailed_status::current, 34, 2},
                  {qx8_energy_pack_props::autoLearnMode, 11, 1},
                  {qx8_energy_pack_props::learnDelay, 12, 1},
                  {qx8_energy_pack_props::intervalApplies, 20, 1},
                  {qx8_energy_pack_props::learnInterval, 22, 2},
                  {qx8_supercap_vpd::serial, 14, 2},
                  {qx8_supercap_vpd::date, 16, 2},
                  {qx8_supercap_vpd::capacity, 18, 2},
                  {qx8_supercap_vpd::vendor, 20, 11},
                  {qx8_supercap_vpd::chemistry, 34, 5},
                  {qx8_supercap_vpd::pcbAssembly, 39, 11},
                  {qx8_supercap_vpd::packAssembly, 50, 11},
                  {qx8_supercap_vpd::voltage, 66, 2},
                  {qx8_supercap_vpd::deviceName, 68, 8},
                  {qx8_supercap_vpd::moduleVersion, 76, 8},
                  {qx8_supercap_vpd::vendorInfo, 88, 32},
                  {qx8_battery_vpd::date, 10, 2},
                  {qx8_battery_vpd::capacity, 12, 2},
                  {qx8_battery_vpd::voltage, 14, 2},
                  {qx8_battery_vpd::serial, 18, 2},
                  {qx8_battery_vpd::vendor, 22, 10},
                  {qx8_battery_vpd::deviceName, 32, 8},
                  {qx8_battery_vpd::chemistry, 40, 5},
                  {qx8_battery_vpd::moduleVersion, 54, 8},
                  {qx8_battery_vpd::vendorInfo, 64, 32},
                  {qx8_phy_entry::currentSpeed, 1, 1},
                  {qx8_phy_entry::carried, 2, 1},
                  {qx8_phy_entry::maxSpeed, 3, 1},
                  {qx8_phy_entry::connector, 4, 1},
                  {qx8_phy_entry::attached, 8, 8},
                  {qx8_phy_entry::acceptedSpeeds, 24, 1},
                  {qx8_phy_entry::sasPort, 26, 1},
                  {qx8_lane_entry::maxSpeed, 3, 1},
                  {qx8_lane_entry::attached, 8, 8},
                  {qx8_lane_entry::supportedSpeeds, 24, 2},
                  {qx8_lane_entry::link, 26, 1},
                  {qx8_ctrl_connector::routeIndex, 19, 1},
                  {qx8_speed_change::id, 8, 1},
                  {qx8_speed_change::speed, 10, 1},
                  {qx8_lane_speed_change::speed, 9, 1},
                  {qx8_encl_slot_map::deviceId, 4, 2},
                  {qx8_encl_entry::logicalId, 8, 8}});
}

// Gathers the fields that describe the state of controller, drives and logical drives. Several of
// them share bytes 172 and 173 of the dynamic record, which is why bit checks follow the
// positions.
TEST(RecordLayouts, Gen8HealthFields)
{
    // The path array and one of its entries are listed separately: 1024 bytes for the whole and 16
    // for an entry.
    expectSizes({{"QX8_CTRL_DYNAMIC_INFO", qx8_ctrl_dynamic_info::SIZE, 216},
                 {"QX8_CTRL_PROPERTIES", qx8_ctrl_properties::SIZE, 152},
                 {"QX8_PD_STATIC_INFO", qx8_pd_static_info::SIZE, 56},
                 {"drive capability record", qx8_pd_capabilities::SIZE, 16},
                 {"QX8_PD_PATH_INFO_ARRAY", qx8_pd_path_info::SIZE, 1024},
                 {"QX8_PD_PATH_INFO entry", qx8_pd_path_info::entry::SIZE, 16},
                 {"QX8_PD_AU_INFO", qx8_pd_au_info::entry::SIZE, 88},
                 {"QX8_LD_PARAMETERS", qx8_ld_parameters::SIZE, 72}});
    // Some bytes have two names. The recovery codes at 50 are the error in byte 50 and the
    // sub-code in byte 51, so error 0x12 with sub-code 0x03 reads as 0x0312. The slot and the
    // populated-slot field are the same two bytes. Fields under entry are relative to one entry
    // and need its start added.
    expectPlaces({{qx8_ctrl_static_info::supportEnergyPack, 130, 1},
                  {qx8_ctrl_static_info::supportNVMeRecover, 132, 1},
                  {qx8_ctrl_static_info::maxLds, 218, 2},
                  {qx8_ctrl_dynamic_info::presentVdCount, 22, 2},
                  {qx8_ctrl_dynamic_info::memUncorrectableErrors, 40, 2},
                  {qx8_ctrl_dynamic_info::cachePinned, 172, 1},
                  {qx8_ctrl_dynamic_info::safeModeBoot, 172, 1},
                  {qx8_ctrl_dynamic_info::systemRebootRequired, 173, 1},
                  {qx8_ctrl_dynamic_info::systemShutdownRequired, 173, 1},
                  {qx8_ctrl_dynamic_info::lockKeyRekeyPending, 173, 1},
                  {qx8_ctrl_properties::allowBootWithPinnedCache, 13, 1},
                  {qx8_pd_dynamic_info::usable, 16, 1},
                  {qx8_pd_dynamic_info::needsAttention, 17, 1},
                  {qx8_pd_dynamic_info::foreign, 28, 1},
                  {qx8_pd_dynamic_info::initFail, 34, 1},
                  {qx8_pd_dynamic_info::recoverPossible, 48, 1},
                  {qx8_pd_dynamic_info::recoverCodes, 50, 2},
                  {qx8_pd_dynamic_info::recoverError, 50, 1},
                  {qx8_pd_dynamic_info::recoverSubCode, 51, 1},
                  {qx8_pd_static_info::slot, 20, 2},
                  {qx8_pd_static_info::deviceType, 17, 1},
                  {qx8_pd_static_info::mediaType, 18, 1},
                  {qx8_pd_static_info::deviceMaxSpeed, 22, 1},
                  {qx8_pd_static_info::interfaceType, 24, 1},
                  {qx8_pd_static_info::rotationRate, 26, 2},
                  {qx8_pd_static_info::pciChipRevision, 40, 1},
                  {qx8_pd_dynamic_info::powerState, 26, 1},
                  {qx8_pd_dynamic_info::lunCount, 33, 1},
                  {qx8_pd_dynamic_info::temperature, 36, 2},
                  {qx8_pd_dynamic_info::lastDiagnostics, 40, 8},
                  {qx8_pd_dynamic_info::ssdPowerOnHours, 56, 4},
                  {qx8_pd_dynamic_info::ssdPercentUsed, 60, 1},
                  {qx8_pd_path_info::entry::sasAddress, 0, 8},
                  {qx8_pd_path_info::entry::linkSpeed, 11, 1},
                  {qx8_pd_path_info::entry::linkWidth, 13, 1},
                  {qx8_pd_au_info::entry::mediaErrors, 32, 4},
                  {qx8_pd_au_info::entry::blockSize, 44, 2},
                  {qx8_pd_au_info::entry::coercedSize, 64, 8},
                  {qx8_pd_static_info::slotPopulated, 20, 2},
                  {qx8_pd_capabilities::unmapSingleR0, 12, 1},
                  {qx8_pd_capabilities::foreign, 12, 1},
                  {qx8_pd_path_info::count, 2, 2},
                  {qx8_pd_path_info::entrySize, 6, 2},
                  {qx8_pd_path_info::entry::valid, 10, 1},
                  {qx8_pd_path_info::entry::enclosure, 14, 2},
                  {qx8_pd_au_info::count, 4, 4},
                  {qx8_pd_au_info::entrySize, 6, 2},
                  {qx8_pd_au_info::lunLocked, 58, 1},
                  {qx8_pd_au_info::entry::state, 72, 2},
                  {qx8_ld_parameters::targetId, 8, 2},
                  {qx8_ld_parameters::state, 35, 1},
                  {qx8_ld_parameters::accessPolicy, 41, 1},
                  {qx8_config::span_element::arrayId, 0, 2},
                  {qx8_config::span_element::targetId, 4, 2}});
    // The bits, where one byte holds several.
    EXPECT_EQ(qx8_ctrl_static_info::supportEnergyPack.bitLow, 5);
    // The pinned-cache flag and the safe-mode flag are both in byte 172, at bits 3 and 5, so masks
    // 0x08 and 0x20 separate them.
    EXPECT_EQ(qx8_ctrl_dynamic_info::cachePinned.bitLow, 3);
    EXPECT_EQ(qx8_ctrl_dynamic_info::safeModeBoot.bitLow, 5);
    // In byte 173 shutdown is bit 1 and the pending key change is bit 4; a nonzero byte alone does
    // not say which of them applies.
    EXPECT_EQ(qx8_ctrl_dynamic_info::systemShutdownRequired.bitLow, 1);
    EXPECT_EQ(qx8_ctrl_dynamic_info::lockKeyRekeyPending.bitLow, 4);
    EXPECT_EQ(qx8_ctrl_properties::allowBootWithPinnedCache.bitLow, 6);
    EXPECT_EQ(qx8_pd_dynamic_info::needsAttention.bitLow, 3);
    // Bits 3 and 4 of the capability record are unrelated facts side by side, so a mask that is
    // off by one would report a foreign drive for a supported unmap.
    EXPECT_EQ(qx8_pd_capabilities::unmapR0.bitLow, 3);
    EXPECT_EQ(qx8_pd_capabilities::foreign.bitLow, 4);
    EXPECT_EQ(qx8_pd_path_info::entry::throughEnclosure.bitLow, 1);
    // Two bits, 1 and 2, so the value runs from 0 to 3 and is not a plain flag.
    EXPECT_EQ(qx8_pd_path_info::entry::throughEnclosure.bitCount, 2);
    // The locked state and the state of not being able to lock are neighbours, at bits 2 and 3,
    // and can be set independently of each other.
    EXPECT_EQ(qx8_pd_au_info::lunLocked.bitLow, 2);
    EXPECT_EQ(qx8_pd_au_info::lunLockBlocked.bitLow, 3);
}

// Covers requests with an embedded command, the enclosure configuration page, the key records and
// the element sizes of the configuration arrays.
TEST(RecordLayouts, Gen8ConfigurationEnclosurePagesAndEventLog)
{
    // The configuration elements have sizes of 32, 16, 24, 8, 16 and 8 bytes. Two arrays with
    // equal element size still hold different fields, so stepping correctly through an array does
    // not prove that it is the right one.
    expectSizes({{"SCSI request", vx8_scsi_request::SIZE, 56},
                 {"enclosure configuration page read", encl_config::PAGE_READ, 4080},
                 {"spare record", qx8_spare_record::SIZE, 16},
                 {"lock-key record", qx8_lock_key_record::SIZE, 1568},
                 {"lock-key verification record", qx8_lock_key_verification::SIZE, 520},
                 {"unlock key record", qx8_unlock_key::SIZE, 1040},
                 {"unlocked-drive bitmap", qx8_unlocked_drives::SIZE, 132},
                 {"SID ownership", qx8_sid_ownership::SIZE, 16},
                 {"event range", qx8_event_range::SIZE, 16},
                 {"QX8_QXARRAY_ARRAY element", qx8_config::array_element::SIZE, 32},
                 {"QX8_QXARRAY_PD_MAP_ARRAY element", qx8_config::drive_map_element::SIZE, 16},
                 {"QX8_LD_INFO_ARRAY element", qx8_config::ld_element::SIZE, 24},
                 {"QX8_SPAN_ARRAY element", qx8_config::span_element::SIZE, 8},
                 {"QX8_SPARE_ARRAY element", qx8_config::spare_element::SIZE, 16},
                 {"QX8_SPARE_QXARRAY_MAP_ARRAY element", qx8_config::spare_array_element::SIZE, 8}});
    // The command bytes start at 24 and have room for 16; the length that goes with them is the
    // single byte just before, at 23. The page words are lengths in bytes, four bytes each, from 0
    // to 19.
    expectPlaces({{vx8_scsi_request::reserved8, 8, 8},
                  {vx8_scsi_request::targetId, 20, 2},
                  {vx8_scsi_request::kind, 22, 1},
                  {vx8_scsi_request::cdbLength, 23, 1},
                  {vx8_scsi_request::cdb, 24, 16},
                  {encl_config::pageLength, 0, 4},
                  {encl_config::descriptorsLength, 4, 4},
                  {encl_config::primaryHeadersBytes, 8, 4},
                  {encl_config::primaryTextLength, 12, 4},
                  {encl_config::allHeaders, 16, 4}});
    // The page itself follows the five four-byte words, and 5 * 4 is 20. Adding a word in front
    // would move it.
    EXPECT_EQ(encl_config::PAGE, 20u);
}

// Covers controller functions, their properties and the profiles that assign them. Flags of the
// same name are at different bits in the information and the property record, so a byte cannot be
// copied from one to the other.
TEST(RecordLayouts, Gen8ControllerFunctions)
{
    // The information record ends with its serial number: 64 + 32 is 96.
    expectSizes({{"QX8_CTRL_FUNC_INFO", qx8_ctrl_func_info::SIZE, 96},
                 {"QX8_CTRL_FUNC_PROPERTIES", qx8_ctrl_func_properties::SIZE, 56}});
    // Device and function share byte 15, and three support flags share byte 134; the table below
    // tells them apart. In the device map the device is at 8 in an assigned entry but at 0 in an
    // unassigned one, so the kind of entry decides where to look.
    expectPlaces({{vx8_ctrl_list::entry::state, 8, 1},
                  {qx8_ld_info::mapReference, 8, 4},
                  {qx8_pd_lun_list::firstReference, 8, 4},
                  {qx8_ctrl_static_info::supportMultiFunction, 134, 1},
                  {qx8_ctrl_static_info::supportFactoryRepurpose, 134, 1},
                  {qx8_ctrl_static_info::supportFunctionProfile, 134, 1},
                  {qx8_function_profile::isCurrent, 8, 1},
                  {qx8_function_profile::id, 12, 1},
                  {qx8_function_profile::dmhi, 13, 1},
                  {qx8_function_profile::groups.at(1, qx8_function_profile::group::functionType), 38, 1},
                  {qx8_function_profile::group::queues, 4, 2},
                  {qx8_function_profile::group::vector, 6, 2},
                  {qx8_function_profile::group::startCtrlFuncId, 8, 1},
                  {qx8_ctrl_func_info::functionId, 8, 1},
                  {qx8_ctrl_func_info::pciSegment, 12, 2},
                  {qx8_ctrl_func_info::bus, 14, 1},
                  {qx8_ctrl_func_info::device, 15, 1},
                  {qx8_ctrl_func_info::function, 15, 1},
                  {qx8_ctrl_func_info::baseClassCode, 16, 1},
                  {qx8_ctrl_func_info::subClassCode, 17, 1},
                  {qx8_ctrl_func_info::programmingInterface, 18, 1},
                  {qx8_ctrl_func_info::functionType, 19, 1},
                  {qx8_ctrl_func_info::isCurrentCtrlFunc, 24, 1},
                  {qx8_ctrl_func_info::maxQueues, 28, 2},
                  {qx8_ctrl_func_info::maxMsixVectors, 30, 2},
                  {qx8_ctrl_func_info::name, 32, 32},
                  {qx8_ctrl_func_info::serialNumber, 64, 32},
                  {qx8_ctrl_func_properties::selector, 8, 4},
                  {qx8_ctrl_func_properties::isEnabled, 16, 1},
                  {qx8_ctrl_func_properties::name, 20, 32},
                  {qx8_ctrl_func_properties::firstDevicePersistentId, 52, 2},
                  {qx8_func_device_map::assigned::functionId, 0, 1},
                  {qx8_func_device_map::assigned::isAssigned, 4, 1},
                  {qx8_func_device_map::assigned::device, 8, 2},
                  {qx8_func_device_map::unassigned::device, 0, 2}});
    // The bits: {field, lowest bit, bit count}.
    const struct {
        Field field;
        unsigned low;
        unsigned count;
    } bitFields[] = {{qx8_ctrl_static_info::supportMultiFunction, 1, 1},
                     {qx8_ctrl_static_info::supportFactoryRepurpose, 6, 1},
                     {qx8_ctrl_static_info::supportFunctionProfile, 2, 1},
                     {qx8_function_profile::isCurrent, 2, 1},
                     {qx8_function_profile::isDefault, 4, 1},
                     {qx8_ctrl_func_info::device, 0, 5},
                     {qx8_ctrl_func_info::function, 5, 3},
                     {qx8_func_device_map::assigned::isAssigned, 0, 1},
                     {qx8_ctrl_func_info::isCurrentCtrlFunc, 0, 1},
                     {qx8_ctrl_func_info::isSupervisor, 1, 1},
                     {qx8_ctrl_func_info::isEnabled, 2, 1},
                     {qx8_ctrl_func_info::isIOCapable, 3, 1},
                     {qx8_ctrl_func_info::supportAUAssignment, 4, 1},
                     {qx8_ctrl_func_properties::isEnabled, 0, 1},
                     {qx8_ctrl_func_properties::isIOCapable, 1, 1}};
    // Runs after the position list, so a field that fails in both places has moved by byte and by
    // bit.
    for (const auto& b : bitFields) {
        EXPECT_EQ(b.field.bitLow, b.low) << b.field.name;
        EXPECT_EQ(b.field.bitCount, b.count) << b.field.name;
    }
}

}  // namespace

// From here on the tests are outside the unnamed namespace. The helpers, the Place and Size types
// and the names from records are still found, because an unnamed namespace is visible in the scope
// around it, its using directive included. The test classes now have external linkage, so a suite
// and test name pair has to be unique across the whole program.
TEST(RecordLayouts, Gen8ControllerInformationFields)
{
    // A component entry has 248 bytes and an image component 256, though name, version and
    // security version are at the same offsets in both. Stepping through one list with the other's
    // size goes wrong from the second entry. The library version's 20 bytes equal five texts of 4.
    expectSizes({{"QX8_PSOC_INFO", qx8_psoc_info::SIZE, 56},
                 {"manufacturing page 0", qx8_mfg_page0::SIZE, 256},
                 {"IO Unit page 10", qx8_io_unit_page10::SIZE, 36},
                 {"host information", qx8_host_info::SIZE, 56},
                 {"personality entry", qx8_personality_entry::SIZE, 48},
                 {"snapshot-dump properties", qx8_snapdump_properties::SIZE, 16},
                 {"lock-key id", qx8_lock_key_id::SIZE, 512},
                 {"component entry", qx8_component_versions::entry::SIZE, 248},
                 {"image component entry", vx8_image_component::SIZE, 256},
                 {"component version", vx8_component_version::SIZE, 8},
                 {"driver information", qx8_driver_info::SIZE, 72},
                 {"library version", qx8_library_version::SIZE, 20},
                 {"library version text", qx8_library_version::texts.stride, 4},
                 {"schedule record", qx8_schedule::SIZE, 40}});
    namespace si = qx8_ctrl_static_info;
    namespace di = qx8_ctrl_dynamic_info;
    namespace cp = qx8_ctrl_properties;
    // A component version is stored with its least significant part first. Read as one eight-byte
    // number, generation 8.1, phase 2.3, second 0 and build 5 become 0x0801020300000005, so the
    // parts are in order of weight from the top byte down. Product name and manufacturing page end
    // together at 256, since 192 + 64 is 256.
    expectPlaces({{si::vendorId, 12, 2},          {si::subDeviceId, 18, 2},       {si::busNumber, 22, 1},
                  {si::hostMaxLinkSpeed, 45, 1},  {si::pciLinkSpeed, 56, 2},      {si::sasLinkSpeed, 58, 1},
                  {si::nvramSize, 98, 2},         {si::memorySize, 100, 4},       {si::flashSize, 106, 2},
                  {si::cacheMemorySize, 108, 4},  {si::ddfSize, 114, 2},          {si::maxPhysicalDevices, 220, 2},
                  {si::maxArrays, 226, 2},        {si::maxVdsPerArray, 236, 2},
                  {si::maxDedicatedHotSpareAssignments, 239, 1},
                  {si::maxHostDrives, 240, 2},    {si::maxConfigurablePds, 244, 2}, {si::subOemId, 283, 1},
                  {si::serialNumber, 298, 32},    {di::rocTemperature, 14, 2},    {di::ctrlTemperature, 16, 2},
                  {di::lockKeyBinding, 18, 1},    {di::hostNegotiatedLinkSpeed, 176, 1},
                  {cp::smartPollExternal, 24, 2}, {cp::rebuildRate, 28, 1},       {cp::coercionMode, 33, 1},
                  {cp::rebuildOperatingMode, 37, 1}, {cp::spinDownTime, 38, 2},   {cp::biosBootMode, 93, 1},
                  {cp::firstDevicePersistentId, 128, 2}, {cp::smartPollNVMe, 144, 2}, {cp::commandTimeout, 146, 2},
                  {qx8_psoc_info::partNumber, 20, 32}, {qx8_psoc_populated::filled, 4, 4},
                  {qx8_mfg_page0::mfgYear, 162, 2}, {qx8_mfg_page0::reworkYear, 166, 2},
                  {qx8_mfg_page0::productName, 192, 64}, {qx8_mfg_page5::sasAddress, 16, 8},
                  {qx8_io_unit_page0::nvdataVersion, 20, 4}, {qx8_host_info::pciSlot, 12, 2},
                  {qx8_personality_entry::id, 12, 1}, {qx8_personality_entry::name, 13, 32},
                  {qx8_function_profile::id, 12, 1}, {qx8_function_profile::group::vector, 6, 2},
                  {qx8_ctrl_func_info::pciSegment, 12, 2}, {qx8_ctrl_func_info::functionType, 19, 1},
                  {qx8_ctrl_func_info::maxMsixVectors, 30, 2}, {qx8_auto_config::secondaryMode, 16, 4},
                  {qx8_auto_assign::option, 12, 1}, {qx8_snapdump_properties::bootPersistenceCount, 13, 1},
                  {qx8_component_versions::count, 142, 2}, {qx8_component_versions::entrySize, 146, 2},
                  {qx8_component_versions::entry::imageBuild, 112, 132},
                  {qx8_component_versions::entry::securityVersion, 244, 4}, {qx8_driver_info::version, 20, 32},
                  {qx8_component_versions::entry::imageName, 8, 32}, {qx8_component_versions::entry::version, 40, 8},
                  {qx8_component_versions::packageComponentVersion, 132, 8},
                  {vx8_component_version::buildNum, 0, 2}, {vx8_component_version::second, 2, 2},
                  {vx8_component_version::phaseMinor, 4, 1}, {vx8_component_version::phaseMajor, 5, 1},
                  {vx8_component_version::genMinor, 6, 1}, {vx8_component_version::genMajor, 7, 1},
                  {vx8_image_component::name, 8, 32}, {vx8_image_component::version, 40, 8},
                  {vx8_image_component::buildDate, 48, 32}, {vx8_image_component::buildTime, 80, 32},
                  {vx8_image_component::versionText, 112, 132}, {vx8_image_component::securityVersion, 244, 4},
                  {qx8_schedule::startTime, 16, 8}, {qx8_schedule::interval, 26, 2},
                  {qx8_schedule::frequencyGate, 24, 1}, {qx8_schedule::frequencyKind, 25, 1},
                  {qx8_schedule::intervalKind, 29, 1}, {qx8_schedule::intervalCount, 30, 2},
                  {qx8_schedule::maxFrequencyUnit, 33, 1}, {qx8_schedule::maxFrequency, 34, 2},
                  {qx8_background_status::state, 18, 1},
                  {qx8_pd_static_info::deviceType, 17, 1}, {qx8_pd_au_info::entry::blockSize, 44, 2},
                  {qx8_pd_au_info::entry::coercedSize, 64, 8}, {qx8_pd_au_progress::operation, 24, 1},
                  {qx8_config::drive_map_element::memberState, 12, 2}, {vx8_pci_info::domain, 88, 4}});
    // Bits: the byte, the lowest bit and how many.
    const struct {
        records::Field field;
        // Unlike the bit tables before, this one carries the byte as well, so a flag is fully
        // placed by a single entry and needs no second one in a position list.
        std::uint32_t offset;
        // Low and count in that order. The entry at 152 with 15 and 2 covers bits 15 and 16 and so
        // crosses a byte boundary; the next flag follows at bit 17. The holder there has to be
        // read as a whole, not byte by byte.
        unsigned low, count;
    } bits[] = {
        {si::pciFunction, 23, 5, 3},       {si::memoryPresent, 88, 3, 1},        {si::ctrlSensorPresent, 89, 1, 1},
        {si::sizesInBase10, 120, 1, 1},    {si::hideMemorySizes, 120, 2, 1},     {si::supportLKM, 125, 6, 2},
        {si::supportEKM, 126, 0, 2},       {si::supportShieldState, 126, 7, 1},  {si::supportEmergencySpare, 127, 2, 1},
        {si::supportPersonalityFull, 128, 4, 1}, {si::supportHostInfo, 129, 7, 1}, {si::supportSnapDump, 130, 3, 1},
        {si::supportMultiFunction, 134, 1, 1}, {si::supportAutoAssign, 134, 7, 1}, {si::supportPSoCUpdate, 136, 1, 1},
        {si::supportManualPDPowerState, 152, 15, 2}, {si::supportNVMeReconfigure, 152, 17, 1},
        {si::wsUnmapNotCapable, 288, 2, 1}, {di::biosNotDetected, 172, 2, 1},
        {di::functionProfileChangePending, 173, 7, 1}, {cp::onlineResetAll, 13, 5, 1},
        {cp::sesAssociationTargetPort, 14, 7, 1}, {cp::captureSODPLLogs, 16, 5, 1},
        {qx8_personality_entry::requested, 8, 3, 1}, {qx8_ctrl_func_info::supportAUAssignment, 24, 4, 1},
        {qx8_schedule::weekly, 25, 3, 1},  {qx8_pd_allowed_ops::importForeign, 15, 2, 1},
        {si::supportSuspendResumeBGops, 127, 1, 1}, {si::supportPatrolRead, 127, 6, 1},
        {si::supportSsdPatrolRead, 127, 7, 1}, {si::supportEnhancedScheduling, 131, 7, 1},
        {qx8_pd_allowed_ops::startRecovery, 16, 0, 1}, {qx8_pd_allowed_ops::stopRecovery, 16, 1, 1},
        {qx8_pd_dynamic_info::transportReady, 16, 1, 1}, {qx8_io_unit_page10::psocPresent, 8, 0, 1},
    };
    // The width is not compared here; the maintenance test below shows 4 for the holder at 152.
    for (const auto& b : bits) {
        EXPECT_EQ(b.field.offset, b.offset) << b.field.name;
        EXPECT_EQ(b.field.bitLow, b.low) << b.field.name;
        EXPECT_EQ(b.field.bitCount, b.count) << b.field.name;
    }
}

// The drive maintenance records: the firmware's offsets, widths and bits.
TEST(RecordLayouts, Gen8DriveMaintenanceFieldsSitWhereTheFirmwarePutsThem)
{
    // These entries give the complete declaration apart from the name: byte, width, lowest bit and
    // count. A pair of zeros at the end marks a field that is read whole.
    const struct {
        records::Field field;
        std::uint32_t offset, width;
        // The import error covers bits 2 to 9 of a two-byte holder, so it crosses into the second
        // byte: 0x01A8 gives (0x01A8 >> 2) & 0xFF = 0x6A. Bits 0 and 1 below it are left to other
        // flags. In the erase entry one byte holds the pass count in bits 0 to 4 and the invert
        // flag in bit 5, so 0x23 is three passes with inversion.
        unsigned low, count;
    } fields[] = {
        {qx8_ctrl_static_info::supportPDSecureErase, 152, 4, 10, 1},
        {qx8_ctrl_static_info::reportsUnitWriteCache, 152, 4, 8, 1},
        {qx8_pd_dynamic_info::jbodReference, 8, 4, 0, 0},
        {qx8_pd_dynamic_info::foreignImportError, 16, 2, 2, 8},
        {qx8_pd_dynamic_info::makersAuthority, 28, 1, 4, 1},
        {qx8_pd_static_info::maxDataTransferSize, 23, 1, 0, 0},
        {qx8_pd_static_info::t10PowerModes, 13, 1, 4, 1},
        {qx8_pd_capabilities::inVirtualDrive, 12, 1, 1, 1},
        {qx8_pd_allowed_ops::startSecureErase, 14, 1, 6, 1},
        {qx8_pd_allowed_ops::stopSecureErase, 14, 1, 7, 1},
        {qx8_pd_allowed_ops::enableSecurity, 15, 1, 4, 1},
        {qx8_pd_allowed_ops::reprovision, 15, 1, 5, 1},
        {qx8_pd_allowed_ops::reprovisionByPsid, 17, 1, 0, 1},
        {qx8_pd_erase_info::entry::method, 12, 1, 0, 0},
        {qx8_pd_erase_info::entry::uninterrupted, 15, 1, 0, 0},
        {qx8_pd_erase_info::entry::passCount, 18, 1, 0, 5},
        {qx8_pd_erase_info::entry::invert, 18, 1, 5, 1},
        {qx8_pd_erase_start::driveReference, 8, 4, 0, 0},
        {qx8_pd_erase_start::deleteAfterErase, 16, 1, 0, 0},
        {qx8_pd_erase_start::overwrite, 18, 1, 0, 0},
        {qx8_psid_key::length, 0, 2, 0, 0},
        {qx8_psid_key::text, 2, 510, 0, 0},
    };
    // All four numbers are compared for every entry, so a field that was widened together with its
    // bits is noticed even when the value it yields in a round trip stays the same.
    for (const auto& f : fields) {
        EXPECT_EQ(f.field.offset, f.offset) << f.field.name;
        EXPECT_EQ(f.field.width, f.width) << f.field.name;
        EXPECT_EQ(f.field.bitLow, f.low) << f.field.name;
        EXPECT_EQ(f.field.bitCount, f.count) << f.field.name;
    }
    // The last field in the table, the overwrite byte at 18, is well inside these 24 bytes; the
    // size has to be kept as it stands and not trimmed to the fields in use.
    EXPECT_EQ(qx8_pd_erase_start::SIZE, 24u);
    // A two-byte length and 510 bytes of text make 512, so a length above 510 would point past the
    // record.
    EXPECT_EQ(qx8_psid_key::SIZE, 512u);
}

// Pins the permission bits for changing a drive's state. Together with the erase, security and
// recovery bits in the two tests before, no bit of bytes 12 to 17 is given to two operations; a
// new operation needs a free one.
TEST(RecordLayouts, Gen8DriveStateFieldsSitWhereTheFirmwarePutsThem)
{
    namespace ao = qx8_pd_allowed_ops;
    // There is no column for width or count, because the loop expects 1 for both. A wider field
    // does not belong in this table.
    const struct {
        records::Field field;
        std::uint32_t offset;
        unsigned low;
    } bits[] = {
        {ao::makeOnline, 12, 0},       {ao::makeForceOnline, 12, 1},  {ao::makeOffline, 12, 2},
        {ao::makeFailed, 12, 3},       {ao::makeBad, 12, 4},          {ao::makeGood, 12, 5},
        {ao::makeHost, 12, 6},         {ao::makeAdvHost, 12, 7},      {ao::makeUnconfigured, 13, 0},
        {ao::makeSpare, 13, 1},        {ao::removeSpare, 13, 2},      {ao::markMissing, 13, 3},
        {ao::startRebuild, 13, 4},     {ao::stopRebuild, 13, 5},      {ao::suspendRebuild, 13, 6},
        {ao::resumeRebuild, 13, 7},    {ao::startCopyBack, 14, 0},    {ao::stopCopyBack, 14, 1},
        {ao::suspendCopyback, 14, 2},  {ao::resumeCopyback, 14, 3},   {ao::startClear, 14, 4},
        {ao::stopClear, 14, 5},        {ao::locate, 17, 1},           {ao::prepareForRemoval, 17, 2},
        {ao::undoPrepareForRemoval, 17, 3}, {ao::replaceMissing, 17, 4},
        {qx8_ctrl_static_info::supportR6IndividualPDSuspendResume, 129, 4},
    };
    // Bit numbers here are within one byte. Making a drive good is bit 5 of byte 12, mask 0x20,
    // while the first bit of byte 13 is again 0 and not 8. The earlier generation numbers its
    // operations through one wider holder, so those bit numbers cannot be reused.
    for (const auto& b : bits) {
        EXPECT_EQ(b.field.offset, b.offset) << b.field.name;
        // The one-byte holder is what limits the bit numbers to 0 to 7.
        EXPECT_EQ(b.field.width, 1u) << b.field.name;
        EXPECT_EQ(b.field.bitLow, b.low) << b.field.name;
        EXPECT_EQ(b.field.bitCount, 1u) << b.field.name;
    }
    // The second field is the upper half of the first. A reference of 0x00050003 is stored as 03
    // 00 05 00 from byte 8, and the two bytes at 10 read as 5.
    expectPlaces({{ao::reference, 8, 4}, {ao::referenceHigh, 10, 2}});
}

// Collects configuration limits and diagnostic settings. Some names contain the byte they
// describe, such as adapterOperations124 at 124 and ldOperations144 at 144, so a moved offset
// makes the name misleading too.
TEST(RecordLayouts, Gen8ConfigurationAndDiagnosticsFields)
{
    // The record is 16 bytes long and its operation bits begin at 12.
    expectSizes({{"Gen8 allowed configuration operations", qx8_config_allowed_ops::SIZE, 16}});
    // The stripe size and bypass mode per medium are computed by functions that return a field for
    // the medium, and one medium is tried for each. Their order in the property record matters:
    // renumbering the media would move the result away from 60 or 80.
    expectPlaces({{qx8_config_allowed_ops::addConfig, 12, 1},
                  {qx8_ctrl_static_info::pciClassBase, 24, 1},
                  {qx8_ctrl_static_info::maxPersistentId, 72, 4},
                  {qx8_ctrl_static_info::maxEscrowKeys, 82, 1},
                  {qx8_ctrl_static_info::maxDataTransferSize, 92, 4},
                  {qx8_ctrl_static_info::ddrWidth, 104, 2},
                  {qx8_ctrl_static_info::raidLevels, 116, 2},
                  {qx8_ctrl_static_info::adapterOperations124, 124, 1},
                  {qx8_ctrl_static_info::adapterOperations136, 136, 1},
                  {qx8_ctrl_static_info::ldOperations144, 144, 1},
                  {qx8_ctrl_static_info::ldCacheBypassIoSize, 178, 2},
                  {qx8_ctrl_static_info::pdsForRaid0, 184, 2},
                  {qx8_ctrl_static_info::pdsForRaid00, 204, 2},
                  {qx8_ctrl_static_info::maxReplicateIoDataLength, 258, 2},
                  {qx8_ctrl_static_info::nvmeReconfigureTypes, 297, 1},
                  {qx8_ctrl_static_info::ircMemorySize, 330, 2},
                  {qx8_ctrl_dynamic_info::cacheMemorySize, 12, 2},
                  {qx8_ctrl_dynamic_info::configuredArrayCount, 36, 2},
                  {qx8_ctrl_dynamic_info::negotiatedPortWidth, 177, 1},
                  {qx8_ctrl_dynamic_info::escrowKeyCount, 208, 1},
                  {qx8_ctrl_properties::mediaStripeSize(qx8_ctrl_properties::MEDIA_SSD), 60, 1},
                  {qx8_ctrl_properties::mediaBypassMode(qx8_ctrl_properties::MEDIA_NVME), 80, 1},
                  {qx8_ctrl_properties::driveErrorHandling, 92, 1},
                  {qx8_ctrl_properties::spinDownConfiguredAtShutdown, 142, 2}});
    // Clearing has its own bit apart from adding, so permission for one is not permission for the
    // other.
    EXPECT_EQ(qx8_config_allowed_ops::clearConfig.bitLow, 1);
    // This is the last byte of the 216-byte dynamic record, so a reply that is even one byte short
    // does not contain it.
    EXPECT_EQ(qx8_ctrl_dynamic_info::deviceMgmtFwOnly.offset, 215u);
    EXPECT_EQ(qx8_ctrl_static_info::secretKeyProvider.bitLow, 3);
}

// Three records describe one logical drive: parameters as created, properties that can be set, and
// the operations allowed. The cache policy is at 39 in the first and at 28 in the second.
TEST(RecordLayouts, Gen8LogicalDriveRecords)
{
    // The information record ends with its eight-byte size in blocks, 16 + 8 being 24.
    expectSizes({{"QX8_LD_PROPERTIES", qx8_ld_properties::SIZE, 40},
                 {"QX8_LD_ALLOWED_OPS", qx8_ld_allowed_ops::SIZE, 16},
                 {"QX8_LD_INFO", qx8_ld_info::SIZE, 24}});
    // The block count in the parameters and the size in the information record are both eight
    // bytes wide. Four bytes would stop at 2^32 blocks, which is 2 TiB with blocks of 512 bytes.
    expectPlaces({{qx8_ld_info::mapReference, 8, 4},
                  {qx8_ld_info::blockSize, 14, 2},
                  {qx8_ld_info::sizeInBlocks, 16, 8},
                  {qx8_ld_parameters::primaryRaidLevel, 12, 1},
                  {qx8_ld_parameters::raidLevelQualifier, 13, 1},
                  {qx8_ld_parameters::stripeSize, 15, 1},
                  {qx8_ld_parameters::numBlocks, 24, 8},
                  {qx8_ld_parameters::numDrives, 32, 2},
                  {qx8_ld_parameters::spanDepth, 34, 1},
                  {qx8_ld_parameters::currentCachePolicy, 39, 1},
                  {qx8_ld_parameters::accessPolicyStatus, 42, 2},
                  {qx8_ld_parameters::controllerFunctionId, 53, 1},
                  {qx8_ld_parameters::hostNsid, 56, 4},
                  {qx8_ld_properties::name, 12, 16},
                  {qx8_ld_properties::cachePolicy, 28, 1},
                  {qx8_ld_properties::noBGI, 31, 1},
                  {qx8_ld_properties::wsUnmapEnabled, 36, 1},
                  {qx8_ld_allowed_ops::ldRef, 8, 4},
                  {qx8_ld_allowed_ops::suspendCC, 12, 1},
                  {qx8_ld_allowed_ops::locate, 13, 1},
                  {qx8_ld_allowed_ops::resumeBGI, 14, 1},
                  {qx8_ctrl_static_info::supportSuspendResumeBGops, 127, 1},
                  {qx8_ctrl_static_info::pdsForRaid60, 198, 2}});
    // The bits, where one byte holds several.
    EXPECT_EQ(qx8_ld_parameters::notReady.bitLow, 6);
    // Bit 3 for unmap and, on the next line, bit 4 for the drive type are declared in the
    // parameter record. In the property record unmap has a field of its own at 36.
    EXPECT_EQ(qx8_ld_parameters::scsiWsUnmapEnabled.bitLow, 3);
    EXPECT_EQ(qx8_ld_parameters::pdSglType.bitLow, 4);
    // The permission to delete is bit 1, and its mask is 0x02; permissions are read one by one, as
    // the record has no combined value.
    EXPECT_EQ(qx8_ld_allowed_ops::deleteLd.bitLow, 1);
    EXPECT_EQ(qx8_ld_allowed_ops::startErase.bitLow, 3);
    EXPECT_EQ(qx8_ld_allowed_ops::startOceAddDrives.bitLow, 1);
    // This flag comes from the progress record, not from the permission record: it tells that a
    // task is suspended, whereas the permissions tell whether it may be.
    EXPECT_EQ(vx8_ld_progress::suspended.bitLow, 2);
}

// Gives byte and bit together for flags whose byte also appears as a plain field elsewhere: 264 is
// the active byte of the progress block, 368 the first permission byte and 52 a flag byte of the
// configuration.
TEST(RecordLayouts, BackgroundTaskBitsOfDrivesAndLogicalDrives)
{
    // Patrol read shows how the progress record works: bit 1 of byte 0 says that it is active and
    // bit 1 of byte 16 that it is paused. The bit number is the same, the byte decides. In the
    // drive information the active bit is at 260 + 0.
    const struct {
        records::Field field;
        std::uint32_t offset;
        unsigned low;
    } cases[] = {
        {qx_ctrl_info::supportSsdPatrolRead, 1957, 6}, {qx_ld_info::progressRecon, 264, 3},
        {qx_ld_info::mayStartCc, 368, 2},              {qx_pd_info::progressPatrolActive, 260, 1},
        {qx_pd_progress::patrolActive, 0, 1},          {qx_pd_progress::patrolPaused, 16, 1},
        {qx_ld_config::isEPD, 52, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.field.offset, c.offset) << c.field.name;
        EXPECT_EQ(c.field.bitLow, c.low) << c.field.name;
        // Expects single bits throughout; a field of more bits needs a table with a count column.
        EXPECT_EQ(c.field.bitCount, 1u) << c.field.name;
    }
}

// The drive-security records and the settings the factory-defaults
// document reads: each field at its byte, each flag at its bit.
TEST(RecordLayouts, Gen8SecurityRecordsAndFactorySettings)
{
    namespace lk = qx8_lock_key_record;
    namespace cp = qx8_ctrl_properties;
    namespace si = qx8_ctrl_static_info;
    // Texts are stored as a two-byte length followed by 510 bytes, 512 in all. The key id has its
    // length at 16 and ends at 528, the key runs from 538 to 1048, and the passphrase from 1058 to
    // 1568, the record size. In the unlock record the id block from 8 ends at 520, where the apply
    // byte is. A length above 510 would reach into the following fields.
    expectPlaces({{lk::reference, 8, 4},           {lk::controllerId, 10, 2},        {lk::keyIdLength, 16, 2},
                  {lk::keyId, 18, 510},            {lk::binding, 528, 1},            {lk::portable, 529, 1},
                  {lk::keyLength, 536, 2},         {lk::key, 538, 510},              {lk::passphraseLength, 1056, 2},
                  {lk::passphrase, 1058, 510},     {qx8_lock_key_verification::length, 8, 2},
                  {qx8_lock_key_verification::text, 10, 510}, {qx8_unlock_key::keyIdLength, 8, 2},
                  {qx8_unlock_key::apply, 520, 1}, {qx8_unlock_key::length, 528, 2}, {qx8_unlock_key::key, 530, 510},
                  {qx8_sid_ownership::current, 12, 1}, {qx8_sid_ownership::fallback, 15, 1},
                  {si::unlockWithKey, 124, 1},     {si::portableLockKey, 125, 1},    {si::escrowKeyClear, 134, 1},
                  {si::sidCredentials, 135, 1},    {cp::baseEnclosureLevelOne, 15, 1}, {cp::headlessBootMode, 15, 1},
                  {cp::driveErrorThreshold, 92, 1}, {cp::eccBucketLeakRate, 34, 2}, {cp::cacheOffloadEncryptType, 126, 1}});
    // Detection type, corrective action and error threshold take bits 0 to 1, bit 2 and bits 4 to
    // 5, leaving bit 3 between them. Read as one byte, 0x25 means detection type 1, corrective
    // action on and threshold 2. Writing one of these must keep the others, which put does for a
    // field with a bit count.
    const struct {
        Field field;
        unsigned low, count;
    } flags[] = {{lk::keyIdTaken, 0, 1},       {lk::keyTaken, 1, 1},         {lk::passphraseTaken, 2, 1},
                 {si::nonPrintablePassphrase, 2, 1}, {si::sidCredentials, 4, 1}, {qx8_sid_ownership::fwSupported, 2, 1},
                 {cp::autoOnlineResetOff, 4, 1}, {cp::jbodSesManagement, 6, 1}, {cp::driveDetectionType, 0, 2},
                 {cp::driveCorrectiveAction, 2, 1}, {cp::driveErrorThreshold, 4, 2}};
    // The flags' bit numbers are compared here; some of their bytes, such as 135 for the SID
    // credentials and 92 for the threshold, come from the list above.
    for (const auto& f : flags) {
        EXPECT_EQ(f.field.bitLow, f.low) << f.field.name;
        EXPECT_EQ(f.field.bitCount, f.count) << f.field.name;
    }
}
