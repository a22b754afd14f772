#include "ctlsim/Builders.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "libctlstore/Records.h"

namespace ctlsim {

using namespace records;

namespace {

void putText(Bytes& record, const Field& field, const std::string& text)
{
    // Texts stay NUL-terminated inside their field.
    const std::size_t n = std::min<std::size_t>(text.size(), field.width - 1);
    std::memcpy(record.data() + field.offset, text.data(), n);
}

void putBlanked(Bytes& record, const Field& field, const std::string& text)
{
    // Inquiry texts are blank-padded to the whole field.
    std::memset(record.data() + field.offset, ' ', field.width);
    std::memcpy(record.data() + field.offset, text.data(), std::min<std::size_t>(text.size(), field.width));
}

std::uint8_t enclosureIndex(const Controller& c, std::uint16_t enclosure)
{
    for (std::size_t i = 0; i < c.enclosures.size(); ++i)
        if (c.enclosures[i].deviceId == enclosure) return static_cast<std::uint8_t>(i);
    return 0xFF;
}

std::uint32_t word(const Progress& p)
{
    return (p.progress & 0xFFFF) | (std::uint32_t(p.elapsed & 0xFFFF) << 16);
}

// Writes a progress block (active byte, words, paused byte) at `block`.
template <typename Op>
void putProgress(Bytes& record, std::uint32_t block, std::uint32_t pausedOffset,
                 const std::map<Op, Progress>& operations)
{
    std::uint8_t active = 0;
    std::uint8_t paused = 0;
    for (const auto& op : operations) {
        const ProgressPlace place = progressPlace(op.first);
        active |= place.bit;
        if (op.second.paused) paused |= place.bit;
        put(record.data(), u32(block + place.word, "word"), word(op.second));
    }
    record[block] = active;
    record[block + pausedOffset] = paused;
}

bool isMember(const Controller& c, std::uint16_t deviceId)
{
    for (const Array& a : c.arrays)
        if (std::find(a.drives.begin(), a.drives.end(), deviceId) != a.drives.end()) return true;
    return false;
}

}  // namespace

ProgressPlace progressPlace(PdOp op)
{
    switch (op) {
    case PdOp::Rebuild: return {0x01, 4};
    case PdOp::Patrol: return {0x02, 8};
    case PdOp::Clear: return {0x04, 12};
    case PdOp::Copyback: return {0x08, 4};
    case PdOp::Erase: return {0x10, 12};
    case PdOp::Sanitize: return {0x40, 12};
    }
    return {0, 4};
}

ProgressPlace progressPlace(LdOp op)
{
    switch (op) {
    case LdOp::CC: return {0x01, 4};
    case LdOp::BGI: return {0x02, 8};
    case LdOp::Init: return {0x04, 12};
    case LdOp::Recon: return {0x08, 16};
    case LdOp::Erase: return {0x10, 4};
    }
    return {0, 4};
}

void putDriveReference(unsigned char* args, const Controller& c, const Drive& d)
{
    put(args, u16(0, "deviceId"), d.deviceId);
    args[2] = enclosureIndex(c, d.enclosure);
    args[3] = d.slot;
}

Bytes buildControllerInfo(const Controller& c)
{
    Bytes r(qx_ctrl_info::SIZE, 0);
    put(r.data(), qx_ctrl_info::vendorId, c.vendorId);
    put(r.data(), qx_ctrl_info::subVendorId, c.subVendorId);
    put(r.data(), qx_ctrl_info::sasAddress, c.sasAddress);
    put(r.data(), qx_ctrl_info::maxLdsPerArray, c.maxLdsPerArray);
    putText(r, qx_ctrl_info::productName, c.product);
    putText(r, qx_ctrl_info::serialNumber, c.serial);
    put(r.data(), qx_ctrl_info::alarmEnable, c.alarmEnabled ? 1 : 0);
    putText(r, qx_ctrl_info::packageVersion, c.package);
    put(r.data(), qx_ctrl_info::ctrlInfoExtSupported, c.extendedConfig ? 1 : 0);
    put(r.data(), qx_ctrl_info::qxConfigExt2Supported, c.extendedConfig ? 1 : 0);
    return r;
}

Bytes buildControllerProperties(const Controller& c, bool extended)
{
    Bytes r(extended ? qx_ctrl_prop::EXT_SIZE : qx_ctrl_prop::SIZE, 0);
    std::memcpy(r.data(), c.properties.data(), r.size());
    put(r.data(), qx_ctrl_prop::alarmEnable, c.alarmEnabled ? 1 : 0);
    return r;
}

Bytes buildMfcDefaults(const Controller& c)
{
    Bytes r(qx_mfc_defaults::SIZE, 0);
    put(r.data(), qx_mfc_defaults::sasAddress, c.sasAddress);
    return r;
}

Bytes buildPciInfo(const Controller& c)
{
    Bytes r(qx_pci_info::SIZE, 0);
    put(r.data(), qx_pci_info::bus, c.pciBus);
    put(r.data(), qx_pci_info::device, c.pciDevice);
    put(r.data(), qx_pci_info::function, c.pciFunction);
    return r;
}

Bytes buildPdList(const Controller& c, bool overclaim)
{
    std::vector<const Drive*> present;
    for (const Drive& d : c.drives)
        if (d.present) present.push_back(&d);
    const std::uint32_t n = static_cast<std::uint32_t>(present.size());
    Bytes r(qx_pd_list::entryOffset(n), 0);
    put(r.data(), qx_pd_list::totalSize, r.size());
    put(r.data(), qx_pd_list::count, overclaim ? n + 1000 : n);
    for (std::uint32_t i = 0; i < n; ++i) {
        unsigned char* e = r.data() + qx_pd_list::entryOffset(i);
        put(e, qx_pd_list::entry::deviceId, present[i]->deviceId);
        put(e, qx_pd_list::entry::enclDeviceId, present[i]->enclosure);
        put(e, qx_pd_list::entry::enclConnectorIndex, present[i]->slot);
        put(e, qx_pd_list::entry::deviceType, 0);
        put(e, qx_pd_list::entry::sasAddress, present[i]->sasAddress);
    }
    return r;
}

Bytes buildPdInfo(const Controller& c, const Drive& d)
{
    Bytes r(qx_pd_info::SIZE, 0);
    using namespace qx_pd_info;
    put(r.data(), deviceId, d.deviceId);
    put(r.data(), sequenceNumber, d.sequence);
    putBlanked(r, vendorId, d.vendor);
    putBlanked(r, productId, d.product);
    putBlanked(r, productRevLevel, d.revision);
    putBlanked(r, serialNumber, d.serial);
    put(r.data(), deviceType, 0);
    put(r.data(), mediaErrorCount, d.mediaErrors);
    put(r.data(), otherErrorCount, d.otherErrors);
    put(r.data(), predictiveFailCount, d.predictiveFailures);
    put(r.data(), fwState, d.state);
    put(r.data(), ddfInVD, isMember(c, d.deviceId) ? 1 : 0);
    const Spare* spare = nullptr;
    for (const Spare& s : c.spares)
        if (s.deviceId == d.deviceId) spare = &s;
    put(r.data(), ddfGlobalSpare, spare && !spare->dedicated ? 1 : 0);
    put(r.data(), ddfSpare, spare && spare->dedicated ? 1 : 0);
    put(r.data(), ddfForeign, d.foreign ? 1 : 0);
    const unsigned kind = d.interface == "NVMe" ? 5 : d.interface == "SATA" ? 3 : 2;
    put(r.data(), ddfInterface, kind);
    put(r.data(), pathCount, 1);
    put(r.data(), sasAddress0, d.sasAddress);
    put(r.data(), rawBlocks, d.blocks);
    put(r.data(), nonCoercedBlocks, d.blocks);
    put(r.data(), coercedBlocks, d.blocks & ~std::uint64_t(0x7FF));
    put(r.data(), enclDeviceId, d.enclosure);
    put(r.data(), enclIndex, enclosureIndex(c, d.enclosure));
    put(r.data(), slotNumber, d.slot);
    putProgress(r, PROGRESS_OFFSET, qx_pd_progress::paused.offset, d.operations);
    put(r.data(), powerState, d.powerState);
    put(r.data(), temperature, d.temperature);
    put(r.data(), userDataBlockSize, d.blockSize);
    return r;
}

Bytes buildPdProgress(const Drive& d)
{
    Bytes r(qx_pd_progress::SIZE, 0);
    putProgress(r, 0, qx_pd_progress::paused.offset, d.operations);
    return r;
}

Bytes buildLdList(const Controller& c, bool overclaim)
{
    Bytes r(qx_ld_list::SIZE, 0);
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(c.virtualDrives.size(), qx_ld_list::MAX_LDS));
    put(r.data(), qx_ld_list::count, overclaim ? qx_ld_list::MAX_LDS + 44 : n);
    for (std::uint32_t i = 0; i < n; ++i)
        put(r.data(), qx_ld_list::entries.at(i, qx_ld_list::entry::targetId), c.virtualDrives[i].targetId);
    return r;
}

// The _QX_LD_CONFIG of one logical drive; its spans start where the
// drives before it on the same arrays end.
static void putLdConfig(unsigned char* out, const std::vector<VirtualDrive>& vds, const VirtualDrive& vd,
                        const std::vector<Array>& arrays)
{
    using namespace qx_ld_config;
    put(out, targetId, vd.targetId);
    put(out, sequenceNumber, vd.sequence);
    std::memcpy(out + name.offset, vd.name.data(), std::min<std::size_t>(vd.name.size(), name.width - 1));
    put(out, qx_ld_config::primaryRaidLevel, ctlsim::primaryRaidLevel(vd.raid));
    put(out, stripeSize, vd.stripe);
    unsigned perSpan = 0;
    for (const Array& a : arrays)
        if (!vd.arrays.empty() && a.ref == vd.arrays.front()) perSpan = unsigned(a.drives.size());
    put(out, numDrives, perSpan);
    put(out, spanDepth, vd.arrays.size());
    put(out, state, vd.state);
    for (std::size_t s = 0; s < vd.arrays.size() && s < spans.count; ++s) {
        std::uint64_t start = 0;
        for (const VirtualDrive& before : vds) {
            if (&before == &vd) break;
            if (std::find(before.arrays.begin(), before.arrays.end(), vd.arrays[s]) != before.arrays.end())
                start += before.blocksPerDrive;
        }
        put(out, spans.at(std::uint32_t(s), span::startBlock), start);
        put(out, spans.at(std::uint32_t(s), span::numBlocks), vd.blocksPerDrive);
        put(out, spans.at(std::uint32_t(s), span::arrayRef), vd.arrays[s]);
    }
}

static std::uint64_t ldBlocks(const std::vector<Array>& arrays, const VirtualDrive& vd)
{
    std::uint64_t total = 0;
    for (std::uint16_t ref : vd.arrays)
        for (const Array& a : arrays)
            if (a.ref == ref) total += vd.blocksPerDrive * dataDrivesPerSpan(vd.raid, unsigned(a.drives.size()));
    return total;
}

Bytes buildLdInfo(const Controller& c, const VirtualDrive& vd)
{
    Bytes r(qx_ld_info::SIZE, 0);
    putLdConfig(r.data(), c.virtualDrives, vd, c.arrays);
    put(r.data(), qx_ld_info::blocks, ldBlocks(c.arrays, vd));
    putProgress(r, qx_ld_info::PROGRESS_OFFSET, qx_ld_progress::paused.offset, vd.operations);
    return r;
}

Bytes buildLdProgress(const VirtualDrive& vd)
{
    Bytes r(qx_ld_progress::SIZE, 0);
    putProgress(r, 0, qx_ld_progress::paused.offset, vd.operations);
    return r;
}

Bytes buildConfig(const Controller& c, bool extended, bool overclaim)
{
    return buildConfig(c, c.arrays, c.virtualDrives, c.spares, extended, overclaim);
}

Bytes buildConfig(const Controller& c, const std::vector<Array>& arrays, const std::vector<VirtualDrive>& vds,
                  const std::vector<Spare>& spares, bool extended, bool overclaim)
{
    const ArrayLayout& layout = extended ? ARRAY_EXT_LAYOUT : ARRAY_LAYOUT;
    const std::uint32_t total = qx_config_data::HEADER_SIZE + layout.size * std::uint32_t(arrays.size()) +
                                qx_ld_config::SIZE * std::uint32_t(vds.size()) +
                                qx_spare::SIZE * std::uint32_t(spares.size());
    Bytes r(total, 0);
    put(r.data(), qx_config_data::totalSize, total);
    put(r.data(), qx_config_data::arrayCount, arrays.size() + (overclaim ? 100 : 0));
    put(r.data(), qx_config_data::arraySize, layout.size);
    put(r.data(), qx_config_data::ldCount, vds.size() + (overclaim ? 100 : 0));
    put(r.data(), qx_config_data::ldSize, qx_ld_config::SIZE);
    put(r.data(), qx_config_data::spareCount, spares.size());
    put(r.data(), qx_config_data::spareSize, qx_spare::SIZE);
    std::uint32_t at = qx_config_data::ARRAYS_OFFSET;
    for (const Array& a : arrays) {
        unsigned char* out = r.data() + at;
        std::uint64_t smallest = UINT64_MAX;
        for (std::uint16_t id : a.drives)
            for (const Drive& d : c.drives)
                if (d.deviceId == id) smallest = std::min(smallest, d.blocks);
        put(out, layout.perDriveSize, smallest == UINT64_MAX ? 0 : smallest);
        put(out, layout.driveCount, a.drives.size());
        put(out, layout.arrayRef, a.ref);
        for (std::uint32_t i = 0; i < layout.drives.count; ++i) {
            const Drive* d = nullptr;
            if (i < a.drives.size())
                for (const Drive& candidate : c.drives)
                    if (candidate.deviceId == a.drives[i]) d = &candidate;
            const bool there = d != nullptr && d->present;
            unsigned char* entry = out + layout.drives.entry(i);
            put(entry, u16(0, "deviceId"), there ? d->deviceId : 0xFFFF);
            if (!there) continue;
            put(entry, u16(2, "seqNum"), d->sequence);
            put(entry, u16(4, "fwState"), d->state);
            if (extended) put(entry, qx_array_ext::drive::slotNumber, d->slot);
            else put(entry, qx_array::drive::slotNumber, d->slot);
        }
        at += layout.size;
    }
    for (const VirtualDrive& vd : vds) {
        putLdConfig(r.data() + at, vds, vd, arrays);
        at += qx_ld_config::SIZE;
    }
    for (const Spare& s : spares) {
        unsigned char* out = r.data() + at;
        put(out, qx_spare::deviceId, s.deviceId);
        for (const Drive& d : c.drives)
            if (d.deviceId == s.deviceId) put(out, qx_spare::sequenceNumber, d.sequence);
        put(out, qx_spare::dedicated, s.dedicated ? 1 : 0);
        const std::size_t n = std::min<std::size_t>(s.arrays.size(), qx_spare::arrayRefs.count);
        put(out, qx_spare::arrayCount, n);
        for (std::size_t k = 0; k < n; ++k)
            put(out, u16(qx_spare::arrayRefs.entry(std::uint32_t(k)), "arrayRef"), s.arrays[k]);
        at += qx_spare::SIZE;
    }
    return r;
}

Bytes buildEnclosureList(const Controller& c, bool overclaim)
{
    using namespace qx_encl_list;
    Bytes r(SIZE, 0);
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(c.enclosures.size(), MAX_ENCLOSURES));
    put(r.data(), count, overclaim ? MAX_ENCLOSURES + 10 : n);
    for (std::uint32_t i = 0; i < MAX_ENCLOSURES; ++i) {
        if (i >= n) {
            put(r.data(), entries.at(i, entry::deviceId), 0xFFFF);
            continue;
        }
        const Enclosure& e = c.enclosures[i];
        unsigned drives = 0;
        for (const Drive& d : c.drives)
            if (d.present && d.enclosure == e.deviceId) ++drives;
        put(r.data(), entries.at(i, entry::deviceId), e.deviceId);
        put(r.data(), entries.at(i, entry::slotCount), e.slots);
        put(r.data(), entries.at(i, entry::powerSupplyCount), e.powerSupplies);
        put(r.data(), entries.at(i, entry::fanCount), e.fans);
        put(r.data(), entries.at(i, entry::tempSensorCount), e.temperatureSensors);
        put(r.data(), entries.at(i, entry::type), 2);
        put(r.data(), entries.at(i, entry::position), e.position);
        put(r.data(), entries.at(i, entry::connectorIndex), e.connector);
        put(r.data(), entries.at(i, entry::physicalDiskCount), drives);
    }
    return r;
}

Bytes buildEnclosureListExt(const Controller& c)
{
    // The extended entries' layout is not fixed here: an empty list.
    Bytes r(8, 0);
    put(r.data(), qx_encl_list::extTotalSize, 8);
    put(r.data(), qx_encl_list::extCount, 0);
    return r;
}

Bytes buildBbuStatus(const Controller& c)
{
    Bytes r(qx_bbu_status::SIZE, 0);
    put(r.data(), qx_bbu_status::packType, c.energyPack.type);
    put(r.data(), qx_bbu_status::voltage, c.energyPack.voltage);
    put(r.data(), qx_bbu_status::temperature, c.energyPack.temperature);
    put(r.data(), qx_bbu_status::fwStatus, c.energyPack.fwStatus);
    return r;
}

Bytes buildForeignScan(const Controller& c)
{
    Bytes r(qx_foreign_scan::SIZE, 0);
    put(r.data(), qx_foreign_scan::count, c.foreign.size());
    return r;
}

Bytes buildEventSequenceInfo(const Controller& c)
{
    Bytes r(qx_evt_seq_info::SIZE, 0);
    put(r.data(), qx_evt_seq_info::newest, c.newestSequence());
    put(r.data(), qx_evt_seq_info::oldest, c.firstSequence);
    put(r.data(), qx_evt_seq_info::lastClear, c.lastClear);
    put(r.data(), qx_evt_seq_info::lastShutdown, c.lastShutdown);
    put(r.data(), qx_evt_seq_info::lastBoot, c.lastBoot);
    return r;
}

Bytes buildEventList(const Controller& c, std::uint32_t firstSequence, bool overclaim)
{
    std::vector<const std::array<std::uint8_t, 256>*> chosen;
    for (std::size_t i = 0; i < c.log.size(); ++i)
        if (c.firstSequence + i >= firstSequence) chosen.push_back(&c.log[i]);
    const std::uint32_t n = static_cast<std::uint32_t>(chosen.size());
    Bytes r(qx_evt_list::HEADER_SIZE + qx_evt_detail::SIZE * n, 0);
    put(r.data(), qx_evt_list::count, overclaim ? n + 1000 : n);
    for (std::uint32_t i = 0; i < n; ++i)
        std::memcpy(r.data() + qx_evt_list::HEADER_SIZE + qx_evt_detail::SIZE * i, chosen[i]->data(),
                    qx_evt_detail::SIZE);
    return r;
}

}  // namespace ctlsim
