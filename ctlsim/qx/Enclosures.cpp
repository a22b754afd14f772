// Enclosure, phy, lane and energy-pack commands of the older libraries.

#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/qx/Parameters.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;

namespace {

std::uint32_t enclosureList(const Request& r, Bytes& record)
{
    record = r.mailbox[0] == 0 ? buildEnclosureList(*r.controller, r.overclaim) : buildEnclosureListExt(*r.controller);
    return 0;
}

std::uint32_t energyPackStatus(const Request& r, Bytes& record)
{
    if (!r.controller->energyPack.present) return sim_status::WRONG_STATE;
    record = buildBbuStatus(*r.controller);
    return 0;
}

// The library's one command for a learn cycle (no data) and for setting
// the properties (32 bytes): neither is modelled yet.
std::uint32_t learnOrSetProperties(Simulator&, Request& r)
{
    return r.controller->energyPack.present ? sim_status::NOT_MODELLED : sim_status::WRONG_STATE;
}

// No NVMe drive of the model fails its initialisation: an empty list.
std::uint32_t failedNvmeList(const Request&, Bytes& record)
{
    record.assign(qx_failed_nvme_list::FIRST_READ, 0);
    put(record.data(), qx_failed_nvme_list::totalSize, 4);
    return 0;
}

// With no failed NVMe drive there is nothing to recover.
std::uint32_t recoverNvme(Simulator&, Request& r)
{
    return r.data == nullptr || r.length < pd_records::NVME_RECOVERY ? sim_status::INVALID_PARAMETER
                                                                     : 0;
}

}  // namespace

const std::vector<CommandRow>& enclosureCommands()
{
    static const std::vector<CommandRow> rows = {
        read(0x05010000, energyPackStatus).as(5, 0),
        read(0x05020000).as(5, 1),  // capacity
        read(0x05030000).as(5, 2),  // design information
        write(0x05040000),          // start a learn cycle
        read(0x05050100).as(5, 4),  // properties
        writeData(0x05050200),      // set properties
        write(0x05060100).as(5, 6),  // sleep
        read(0x05070100),           // modes
        read(0x05070200),           // VPD
        libraryWrite(5, 5, learnOrSetProperties),
        read(0x07010000).alsoIr(),  // phys
        read(0x07020100),           // SAS multiplexer modes
        read(0x07030000).alsoIr(),  // connectors
        read(0x07040000).alsoIr(),
        writeData(0x07050000),      // phy link speed
        read(0x09010000, enclosureList).as(1, 5, param::selector),
        writeData(0x09050000),      // slot power
        read(0x0C010000).alsoIr(),  // lane connections
        read(0x0C020000),           // link configuration
        writeData(0x0C040000),      // lane speed
        read(0x0C050000, failedNvmeList),
        writeData(0x0C060000, recoverNvme),
        libraryRead(8, 1),          // enclosure status
        libraryRead(8, 5),          // extended enclosure status
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
