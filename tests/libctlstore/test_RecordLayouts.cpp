// The record headers against the firmware's layouts, as literal numbers.
// The command layer and the simulated libraries share the headers, so a
// wrong offset passes every round trip; only this comparison shows it.

#include <gtest/gtest.h>

#include <cstdint>

#include "libctlstore/Records.h"

namespace {

using namespace records;

struct Place {
    Field field;
    std::uint32_t offset;
    std::uint32_t width;
};

struct Size {
    const char* record;
    std::uint32_t declared;
    std::uint32_t expected;
};

void expectPlaces(std::initializer_list<Place> places)
{
    for (const Place& place : places) {
        EXPECT_EQ(place.field.offset, place.offset) << place.field.name;
        EXPECT_EQ(place.field.width, place.width) << place.field.name;
    }
}

void expectSizes(std::initializer_list<Size> sizes)
{
    for (const Size& size : sizes) EXPECT_EQ(size.declared, size.expected) << size.record;
}

TEST(RecordLayouts, PacketsAndFrames)
{
    expectSizes({{"VX packet", vx_packet::SIZE, 40},
                 {"DCMD frame", dcmd_frame::SIZE, 36},
                 {"SCSI frame header", scsi_frame::HEADER_SIZE, 64},
                 {"initialise reply", vx_init_reply::SIZE, 260},
                 {"event registration", vx_event_registration::SIZE, 780}});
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
    EXPECT_EQ(vx_init_reply::ids.offset, 4u);
}

TEST(RecordLayouts, Controller)
{
    expectSizes({{"_QX_CTRL_INFO", qx_ctrl_info::SIZE, 2488},
                 {"_QX_CTRL_PROP", qx_ctrl_prop::SIZE, 64},
                 {"extended properties", qx_ctrl_prop::EXT_SIZE, 128},
                 {"_QX_MFC_DEFAULTS", qx_mfc_defaults::SIZE, 80},
                 {"PCI information", qx_pci_info::SIZE, 112},
                 {"_QX_TIME_STAMP", qx_time_stamp::SIZE, 8}});
    expectPlaces({{qx_ctrl_info::sasAddress, 40, 8},
                  {qx_ctrl_info::maxLdsPerArray, 1343, 1},
                  {qx_ctrl_info::productName, 1344, 80},
                  {qx_ctrl_info::alarmEnable, 1554, 1},
                  {qx_ctrl_info::packageVersion, 1600, 96},
                  {qx_ctrl_info::adapterOperations4, 2044, 1},
                  {qx_ctrl_info::adapterOperations5, 2120, 1},
                  {qx_ctrl_prop::alarmEnable, 18, 1},
                  {qx_mfc_defaults::sasAddress, 0, 8},
                  {qx_pci_info::bus, 0, 4},
                  {qx_pci_info::device, 4, 1},
                  {qx_pci_info::function, 5, 1},
                  {qx_image_components::totalSize, 0, 4},
                  {qx_profile_list::profileSize, 4, 2},
                  {qx_profile_list::profileCount, 6, 2}});
    EXPECT_EQ(qx_ctrl_info::ctrlInfoExtSupported.bitLow, 0);
    EXPECT_EQ(qx_ctrl_info::qxConfigExt2Supported.bitLow, 0);
}

TEST(RecordLayouts, Drives)
{
    expectSizes({{"_QX_PD_INFO", qx_pd_info::SIZE, 512},
                 {"_QX_PD_PROGRESS", qx_pd_progress::SIZE, 32},
                 {"drive list entry", qx_pd_list::ENTRY_SIZE, 24},
                 {"drive list header", qx_pd_list::HEADER_SIZE, 8},
                 {"progress block in the drive information", qx_pd_info::PROGRESS_OFFSET, 260}});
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

TEST(RecordLayouts, LogicalDrives)
{
    expectSizes({{"_QX_LD_INFO", qx_ld_info::SIZE, 384},
                 {"_QX_LD_PROGRESS", qx_ld_progress::SIZE, 36},
                 {"_QX_LD_LIST", qx_ld_list::SIZE, 4104},
                 {"_QX_LD_CONFIG", qx_ld_config::SIZE, 256},
                 {"progress block in the logical-drive information", qx_ld_info::PROGRESS_OFFSET, 264}});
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
                  {qx_ld_config::spans.at(1, qx_ld_config::span::arrayRef), 104, 2}});
    EXPECT_EQ(qx_ld_list::entries.offset, 8u);
    EXPECT_EQ(qx_ld_list::entries.stride, 16u);
}

TEST(RecordLayouts, Configuration)
{
    expectSizes({{"_QX_CONFIG_DATA header", qx_config_data::HEADER_SIZE, 32},
                 {"_QX_ARRAY", qx_array::SIZE, 288},
                 {"_QX_ARRAY_EXT", qx_array_ext::SIZE, 544},
                 {"_QX_SPARE", qx_spare::SIZE, 40},
                 {"foreign scan", qx_foreign_scan::SIZE, 196},
                 {"_VX_ARRAY_INFO_T", ARRAY_INFO_LAYOUT.size, 6976},
                 {"_VX_ARRAY_INFO_EXT_T", ARRAY_INFO_EXT_LAYOUT.size, 7232}});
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
                  {qx_spare::arrayCount, 7, 1}});
    EXPECT_EQ(qx_config_data::ARRAYS_OFFSET, 32u);
}

TEST(RecordLayouts, EnclosuresAndEnergyPacks)
{
    expectSizes({{"_QX_ENCL_LIST", qx_encl_list::SIZE, 4616},
                 {"enclosure list entry", qx_encl_list::entries.stride, 144},
                 {"_QX_BBU_STATUS", qx_bbu_status::SIZE, 64}});
    expectPlaces({{qx_encl_list::count, 0, 4},
                  {qx_encl_list::extTotalSize, 0, 4},
                  {qx_encl_list::extCount, 4, 4},
                  {qx_encl_list::entries.at(0, qx_encl_list::entry::deviceId), 8, 2},
                  {qx_encl_list::entry::slotCount, 3, 1},
                  {qx_bbu_status::packType, 0, 1},
                  {qx_bbu_status::voltage, 2, 2},
                  {qx_bbu_status::temperature, 6, 2}});
}

TEST(RecordLayouts, Events)
{
    expectSizes({{"_QX_EVT_DETAIL", qx_evt_detail::SIZE, 256},
                 {"_VX_EVENT_DETAIL_T", vx_event_detail::SIZE, 268},
                 {"sequence information", qx_evt_seq_info::SIZE, 20},
                 {"argument area", qx_evt_detail::ARGS_SIZE, 96}});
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
    EXPECT_EQ(vx_event_detail::DETAIL_OFFSET, 12u);
}

TEST(RecordLayouts, Gen8)
{
    expectSizes({{"packet header", vx8_packet::HEADER_SIZE, 1488},
                 {"status block", vx8_packet::STATUS_BLOCK_SIZE, 1328},
                 {"descriptor", vx8_packet::descriptors.stride, 24},
                 {"QX8_CTRL_STATIC_INFO", qx8_ctrl_static_info::SIZE, 336},
                 {"controller list entry", vx8_ctrl_list::ENTRY_SIZE, 32},
                 {"event sequence numbers", vx8_event_seq::SIZE, 32},
                 {"registration reply", vx8_registration_reply::SIZE, 16}});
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

TEST(RecordLayouts, Gen8ConfigurationEnclosurePagesAndEventLog)
{
    expectSizes({{"SCSI request", vx8_scsi_request::SIZE, 56},
                 {"enclosure configuration page read", encl_config::PAGE_READ, 4080},
                 {"spare record", qx8_spare_record::SIZE, 16},
                 {"lock-key block", qx8_lock_key_block::SIZE, 1568},
                 {"lock-key change block", qx8_lock_key_change::SIZE, 520},
                 {"event range", qx8_event_range::SIZE, 16},
                 {"QX8_QXARRAY_ARRAY element", qx8_config::array_element::SIZE, 32},
                 {"QX8_QXARRAY_PD_MAP_ARRAY element", qx8_config::drive_map_element::SIZE, 16},
                 {"QX8_LD_INFO_ARRAY element", qx8_config::ld_element::SIZE, 24},
                 {"QX8_SPAN_ARRAY element", qx8_config::span_element::SIZE, 8},
                 {"QX8_SPARE_ARRAY element", qx8_config::spare_element::SIZE, 16},
                 {"QX8_SPARE_QXARRAY_MAP_ARRAY element", qx8_config::spare_array_element::SIZE, 8}});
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
    EXPECT_EQ(encl_config::PAGE, 20u);
}

}  // namespace
