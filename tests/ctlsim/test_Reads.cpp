// Reads answer the records the command layer reads, from the model, on the
// DCMD path and on the library-command path alike.

#include "SimHarness.h"
#include "libctlstore/Opcodes.h"

namespace simtest {
namespace {

using namespace records;

using Reads = SimTest;

TEST_F(Reads, ControllerInformationCarriesTheTopologysIdentity)
{
    // The fields are checked one by one in this copy only. The library read below is compared with
    // it byte for byte, so these checks hold for both paths.
    const auto info = dcmd(0x01010000, qx_ctrl_info::SIZE);
    EXPECT_EQ(textAt(info, qx_ctrl_info::productName), "TEST-QX");
    EXPECT_EQ(textAt(info, qx_ctrl_info::serialNumber), "TQX1");
    EXPECT_EQ(textAt(info, qx_ctrl_info::packageVersion), "9.9.9-1");
    EXPECT_EQ(at(info, qx_ctrl_info::sasAddress), 0x50000000000000a1u);
    EXPECT_EQ(at(info, qx_ctrl_info::alarmEnable), 1u);
    // Both paths give the same record.
    EXPECT_EQ(read(h.qx, QX_ID, 1, 0, qx_ctrl_info::SIZE), info);
    // A second record carries the same SAS address and must agree with the first.
    EXPECT_EQ(at(dcmd(0x010E0201, qx_mfc_defaults::SIZE), qx_mfc_defaults::sasAddress), 0x50000000000000a1u);
}

TEST_F(Reads, TheControllersEventLabelAndConnectorNamesComeFromTheTopology)
{
    EXPECT_EQ(at(dcmd(opcodes::GET_CTRL_PCI_OEM_INFO, qx_pci_oem_info::SIZE), qx_pci_oem_info::oemType), 3u);
    EXPECT_EQ(at(dcmd(opcodes::GET_HOST_INFO, qx_host_info::SIZE), qx_host_info::slot), 7u);
    const auto connectors = dcmd(opcodes::GET_SAS_CONNECTORS, qx_sas_connectors::SIZE);
    namespace C = qx_sas_connectors;
    EXPECT_EQ(textAt(connectors, C::entries.at(0, C::entry::name)), "P0");
    EXPECT_EQ(textAt(connectors, C::entries.at(1, C::entry::name)), "P1");
}

TEST_F(Reads, DriveListReportsItsFullSizeToAShortFirstRead)
{
    // The total size has to lie within the first four bytes, as this read fetches no more than
    // that.
    const auto head = dcmd(0x02010000, 4);
    const std::uint32_t size = std::uint32_t(get(head.data(), qx_pd_list::totalSize));
    // entryOffset(8) is where a ninth entry would start, so it equals the header plus eight
    // entries: the length of the whole list, not of the part that was returned.
    EXPECT_EQ(size, qx_pd_list::entryOffset(8));
    const auto library = read(h.qx, QX_ID, 1, 4, 32);
    EXPECT_EQ(at(library, qx_pd_list::count), 8u);
    EXPECT_EQ(at(library, qx_pd_list::totalSize), size);

    // The second read takes its length from the first answer, the way a caller sizes its buffer.
    // The ids are compared as an ordered vector, so a changed order fails as well as a missing
    // drive.
    const auto list = dcmd(0x02010000, size);
    std::vector<std::uint64_t> ids;
    for (std::uint32_t i = 0; i < 8; ++i)
        ids.push_back(get(list.data() + qx_pd_list::entryOffset(i), qx_pd_list::entry::deviceId));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(get(list.data() + qx_pd_list::entryOffset(0), qx_pd_list::entry::enclDeviceId), 252u);
}

TEST_F(Reads, DriveInformationFollowsTheDrivesPlaceAndRole)
{
    // One row for each role a drive can have here: array member, global spare, free, and foreign.
    // Drives 14 and 16 share one state, so only the foreign flag tells them apart.
    struct Case {
        std::uint16_t deviceId;
        std::uint16_t state;
        bool inVd, globalSpare, foreign;
    };
    const Case cases[] = {
        {10, ctlsim::pd_state::ONLINE, true, false, false},
        {13, ctlsim::pd_state::HOT_SPARE, false, true, false},
        {14, ctlsim::pd_state::UNCONFIGURED_GOOD, false, false, false},
        {16, ctlsim::pd_state::UNCONFIGURED_GOOD, false, false, true},
    };
    for (const Case& c : cases) {
        const auto info = dcmd(0x02020000, qx_pd_info::SIZE, c.deviceId);
        EXPECT_EQ(at(info, qx_pd_info::deviceId), c.deviceId);
        EXPECT_EQ(at(info, qx_pd_info::fwState), c.state) << c.deviceId;
        // The expected bool turns into 0 or 1 in the comparison, so a flag has to read exactly 1,
        // not just nonzero.
        EXPECT_EQ(at(info, qx_pd_info::ddfInVD), c.inVd) << c.deviceId;
        EXPECT_EQ(at(info, qx_pd_info::ddfGlobalSpare), c.globalSpare) << c.deviceId;
        EXPECT_EQ(at(info, qx_pd_info::ddfForeign), c.foreign) << c.deviceId;
        EXPECT_EQ(at(info, qx_pd_info::enclDeviceId), 252u);
        // Slots follow the ids in this topology: drive 13 sits in slot 13 - 10 = 3.
        EXPECT_EQ(at(info, qx_pd_info::slotNumber), c.deviceId - 10u);
        EXPECT_EQ(at(info, qx_pd_info::userDataBlockSize), 512u);
        // The library form takes the device id at packet offset 8.
        std::vector<unsigned char> viaLibrary(qx_pd_info::SIZE);
        Packet p(2, 0, QX_ID);
        p.set(vx_packet::word8, c.deviceId).data(viaLibrary.data(), qx_pd_info::SIZE);
        ASSERT_EQ(h.qx(p.bytes), 0u);
        EXPECT_EQ(viaLibrary, info);
    }
    // Byte 402 is the drive's temperature.
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 10), qx_pd_info::temperature), 41u);
    // A second drive with another value shows that the temperature belongs to the drive and is not
    // one constant for all.
    EXPECT_EQ(at(dcmd(0x02020000, qx_pd_info::SIZE, 14), qx_pd_info::temperature), 32u);
    std::uint32_t status = 0;
    // Id 99 lies outside the topology's 10 to 17. The status is what counts here, so the returned
    // bytes are dropped.
    dcmd(0x02020000, qx_pd_info::SIZE, 99, &status);
    EXPECT_EQ(status, ctlsim::sim_status::INVALID_PARAMETER);
}

TEST_F(Reads, LogicalDrivesAreListedAndDescribed)
{
    const auto list = dcmd(0x03010000, qx_ld_list::SIZE);
    // This stops the test if the count is wrong, because entry 1 is read next.
    ASSERT_EQ(at(list, qx_ld_list::count), 2u);
    EXPECT_EQ(at(list, qx_ld_list::entries.at(1, qx_ld_list::entry::targetId)), 1u);

    const auto first = dcmd(0x03020000, qx_ld_info::SIZE, 0);
    EXPECT_EQ(at(first, qx_ld_config::primaryRaidLevel), 5u);
    EXPECT_EQ(at(first, qx_ld_config::state), ctlsim::ld_state::OPTIMAL);
    EXPECT_EQ(at(first, qx_ld_config::spanDepth), 1u);
    EXPECT_EQ(at(first, qx_ld_config::numDrives), 3u);
    EXPECT_EQ(textAt(first, qx_ld_config::name), "first");
    // RAID 5 over three drives keeps one drive's worth for parity. With 1000000 blocks taken on
    // each member, 3 - 1 = 2 shares hold data, which gives 2000000.
    EXPECT_EQ(at(first, qx_ld_info::blocks), 2u * 1000000u);
    // The second drive starts where the first ends and takes the rest.
    const auto second = read(h.qx, QX_ID, 3, 0, qx_ld_info::SIZE);  // target id 0 at byte 10
    EXPECT_EQ(second, first);
    const auto other = dcmd(0x03020000, qx_ld_info::SIZE, 1);
    // Span positions count blocks on each member, not blocks of the logical drive. The first drive
    // holds 2000000 blocks but uses 1000000 per member, so the second starts at 1000000 and has
    // 1953523712 - 1000000 = 1952523712 left.
    EXPECT_EQ(at(other, qx_ld_config::spans.at(0, qx_ld_config::span::startBlock)), 1000000u);
    EXPECT_EQ(at(other, qx_ld_config::spans.at(0, qx_ld_config::span::numBlocks)), 1953523712u - 1000000u);
}

TEST_F(Reads, ConfigurationRecordHoldsArraysLogicalDrivesAndSpares)
{
    const auto head = dcmd(0x04010000, 4);
    const std::uint32_t size = std::uint32_t(get(head.data(), qx_config_data::totalSize));
    // The record is packed by what it holds: header, one array, two logical drives and one spare
    // of 40 bytes. Adding anything to the topology's configuration changes this sum.
    EXPECT_EQ(size, qx_config_data::HEADER_SIZE + qx_array::SIZE + 2 * qx_ld_config::SIZE + 40);
    const auto config = dcmd(0x04010000, size);
    ConfigDataView view(config.data(), config.size());
    // The validity and the counts are asserted before array(0) and ld(1) are read through
    // pointers.
    ASSERT_TRUE(view.valid());
    EXPECT_FALSE(view.extended());
    ASSERT_EQ(view.arrayCount(), 1u);
    ASSERT_EQ(view.ldCount(), 2u);
    EXPECT_EQ(get(view.array(0), qx_array::driveCount), 3u);
    EXPECT_EQ(get(view.array(0) + qx_array::drives.entry(2), qx_array::drive::deviceId), 12u);
    // The row after the last member reads 0xFFFF rather than 0, so an unused row can't be taken
    // for a drive with id 0.
    EXPECT_EQ(get(view.array(0) + qx_array::drives.entry(3), qx_array::drive::deviceId), 0xFFFFu);
    // The array is as large as its members report themselves, so that a
    // free drive of the same make fits it as a spare or a replacement.
    const auto member = dcmd(0x02020000, qx_pd_info::SIZE, 12);
    EXPECT_LT(at(member, qx_pd_info::coercedBlocks), at(member, qx_pd_info::rawBlocks));
    EXPECT_EQ(get(view.array(0), qx_array::perDriveSize), at(member, qx_pd_info::coercedBlocks));
    EXPECT_EQ(get(view.ld(1), qx_ld_config::targetId), 1u);
    EXPECT_EQ(at(config, qx_config_data::spareCount), 1u);
    // Spares come last, so with a single spare its record is the final 40 bytes.
    const unsigned char* spare = config.data() + size - 40;
    EXPECT_EQ(get(spare, qx_spare::deviceId), 13u);

    // Mailbox byte 0 = 2 asks for the extended array layout.
    std::vector<unsigned char> ext(2048);
    Dcmd d(QX_ID, 0x04010000, ext.data(), std::uint32_t(ext.size()));
    d.mailbox(0, 2);
    ASSERT_EQ(d.send(h.qx), 0u);
    ConfigDataView extView(ext.data(), ext.size());
    // The view gets no hint about the layout, only bytes and a length, so it has to recognise the
    // extended form from the record itself. The array is then read with qx_array_ext, not
    // qx_array.
    EXPECT_TRUE(extView.extended());
    EXPECT_EQ(get(extView.array(0), qx_array_ext::driveCount), 3u);
}

TEST_F(Reads, ForeignConfigurationIsFoundAndPreviewed)
{
    EXPECT_EQ(at(dcmd(0x04060100, qx_foreign_scan::SIZE), qx_foreign_scan::count), 1u);
    std::vector<unsigned char> preview(4096);
    Dcmd d(QX_ID, 0x04060300, preview.data(), std::uint32_t(preview.size()));
    d.mailbox(0, 0);
    ASSERT_EQ(d.send(h.qx), 0u);
    ConfigDataView view(preview.data(), preview.size());
    // The controller's own configuration has one array and two logical drives. The preview counts
    // one more of each, so it shows both configurations together, not the foreign one alone.
    EXPECT_EQ(view.arrayCount(), 2u);
    EXPECT_EQ(view.ldCount(), 3u);
}

TEST_F(Reads, ListsWithoutEntriesStillCarryValidHeaders)
{
    // The field is described on the spot, by offset and name. The temporary vector lives until the
    // end of the full expression, so its data pointer is still good inside get.
    EXPECT_EQ(get(dcmd(0x010F0500, 8).data(), u32(0, "size")), 8u);
    // The profile list's first short read already gives the profile size.
    EXPECT_EQ(get(dcmd(0x011C0300, 16).data(), u16(4, "size")), 64u);
    std::vector<unsigned char> ext(8);
    Dcmd d(QX_ID, 0x09010000, ext.data(), 8);
    // Mailbox byte 0 = 1 selects the extended list. With the topology's one enclosure its full
    // size is 8 + 32 * 1 = 40, although the buffer takes only 8 bytes.
    d.mailbox(0, 1);
    ASSERT_EQ(d.send(h.qx), 0u);
    // A first read of the header alone already sees the full size.
    EXPECT_EQ(get(ext.data(), qx_encl_list::extTotalSize), 8 + 32 * get(ext.data(), qx_encl_list::extCount));
    // A known opcode without a record of its own answers zeros.
    const auto zeros = dcmd(0x01070100, 16);
    EXPECT_EQ(zeros, std::vector<unsigned char>(16, 0));
}

TEST_F(Reads, ScsiInquiryAndTemperatureOfADriveComeFromTheModel)
{
    // `at` counts from the start of the returned data, not of the frame, and the length of
    // `expected` sets how many bytes are compared.
    struct Case {
        std::uint8_t evpd, page;
        std::size_t at;
        std::string expected;
    };
    // Standard inquiry data has the vendor at byte 8, padded with spaces to eight characters. Page
    // 0x80, the unit serial number, has its text from byte 4, after the page header.
    const Case cases[] = {
        {0, 0, 8, "SIMVEND "},
        {1, 0x80, 4, "PD10"},
    };
    // LOG SENSE of the temperature page (page control 01): SAS layout.
    {
        // One buffer carries both ways: the header with the CDB goes in, and the drive's answer
        // comes back behind it, at byte 64.
        std::vector<unsigned char> frame(scsi_frame::HEADER_SIZE + 32, 0);
        put(frame.data(), scsi_frame::target, 10);
        put(frame.data(), scsi_frame::kind, 1);
        put(frame.data(), scsi_frame::cdbLength, 10);
        // Byte 2 joins page control 01 in the top two bits with page 0x0D: 0x40 | 0x0D = 0x4D.
        // Bytes 7 and 8 ask for 0x0020 = 32 bytes, the same as the transfer length set below.
        const unsigned char cdb[10] = {0x4D, 0, 0x4D, 0, 0, 0, 0, 0, 0x20, 0};
        std::memcpy(frame.data() + scsi_frame::cdb.offset, cdb, sizeof cdb);
        put(frame.data(), scsi_frame::transferLength, 32);
        Packet p(6, 0, QX_ID);
        p.data(frame.data(), std::uint32_t(frame.size()));
        ASSERT_EQ(h.qx(p.bytes), 0u);
        // The answer names the page without the page control bits, so 0x0D comes back and not
        // 0x4D.
        EXPECT_EQ(frame[64], 0x0D);
        EXPECT_EQ(get(frame.data() + 64, log_sense_temperature_scsi::temperature), 41u);
    }
    for (const Case& c : cases) {
        // The data area is filled with 0xEE and only the header is cleared, so any byte the
        // simulator writes can be told from an untouched one.
        std::vector<unsigned char> frame(scsi_frame::HEADER_SIZE + 64, 0xEE);
        std::memset(frame.data(), 0, scsi_frame::HEADER_SIZE);
        put(frame.data(), scsi_frame::target, 10);
        put(frame.data(), scsi_frame::kind, 1);
        put(frame.data(), scsi_frame::cdbLength, 6);
        // The CDB allows 0x40 = 64 bytes while the frame's transfer length is 32, so the smaller
        // transfer length has to limit what is written.
        const unsigned char cdb[6] = {0x12, c.evpd, c.page, 0, 0x40, 0};
        std::memcpy(frame.data() + scsi_frame::cdb.offset, cdb, sizeof cdb);
        put(frame.data(), scsi_frame::transferLength, 32);
        Packet p(6, 0, QX_ID);
        p.data(frame.data(), std::uint32_t(frame.size()));
        ASSERT_EQ(h.qx(p.bytes), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.data() + 64 + c.at), c.expected.size()), c.expected);
        EXPECT_EQ(frame[64 + 32], 0xEE) << "beyond the transfer length";
    }
}

TEST_F(Reads, EnclosuresEnergyPackAndEventSequence)
{
    const auto enclosures = dcmd(0x09010000, qx_encl_list::SIZE);
    ASSERT_EQ(at(enclosures, qx_encl_list::count), 1u);
    EXPECT_EQ(at(enclosures, qx_encl_list::entries.at(0, qx_encl_list::entry::deviceId)), 252u);
    EXPECT_EQ(at(enclosures, qx_encl_list::entries.at(0, qx_encl_list::entry::slotCount)), 8u);
    // Eight disks in eight slots: the enclosure counts all the drives 10 to 17.
    EXPECT_EQ(at(enclosures, qx_encl_list::entries.at(0, qx_encl_list::entry::physicalDiskCount)), 8u);

    EXPECT_EQ(at(dcmd(0x05010000, qx_bbu_status::SIZE), qx_bbu_status::packType), 6u);
    std::uint32_t status = 0;
    // The same read sent to the controller SWR_ID has to fail with a status, not answer with a
    // zeroed record.
    read(h.qx, SWR_ID, 5, 0, qx_bbu_status::SIZE, &status);
    EXPECT_EQ(status, ctlsim::sim_status::NO_SUCH_DEVICE);

    const auto seq = read(h.qx, QX_ID, 7, 0, qx_evt_seq_info::SIZE);
    EXPECT_EQ(at(seq, qx_evt_seq_info::newest), 100u);
}

}  // namespace
}  // namespace simtest
