// Enclosure, phy, lane and energy-pack commands of the older libraries.

#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/qx/Parameters.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;
using namespace opcodes;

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
    return r.data == nullptr || r.length < pd_records::NVME_RECOVERY ? sim_status::INVALID_PARAMETER : 0;
}

}  // namespace

const std::vector<CommandRow>& enclosureCommands()
{
    static const std::vector<CommandRow> rows = {
        read(GET_BBU_STATUS, energyPackStatus).as(lib::BBU_STATUS),
        read(GET_BBU_CAPACITY).as(lib::BBU_CAPACITY),
        read(GET_BBU_DESIGN_INFO).as(lib::BBU_DESIGN),
        write(START_BBU_LEARN),
        read(GET_BBU_PROPS).as(lib::BBU_PROPS),
        writeData(SET_BBU_PROPS),
        write(SET_BBU_SLEEP).as(lib::BBU_SLEEP),
        read(GET_BBU_MODES),
        read(GET_BBU_VPD_INFO),
        libraryWrite(lib::BBU_LEARN_OR_SET_PROPS, learnOrSetProperties),
        read(GET_SAS_PHY_LIST).alsoIr(),
        read(GET_SAS_MUX_MODE_LIST),
        read(GET_SAS_CONNECTORS).alsoIr(),
        read(SAS_CATALOGUED_0400).alsoIr(),
        writeData(SET_CTRL_PHY_LINK_SPEED),
        read(GET_ENCL_LIST, enclosureList).as(lib::CTRL_ENCL_LISTS, param::selector),
        write(SET_ENCL_SLOT_POWER, nullptr, Direction::Both),
        read(GET_LANE_CONNECTIONS).alsoIr(),
        read(GET_LINK_CONFIG),
        writeData(SET_LANE_SPEED),
        read(GET_FAILED_NVME_LIST, failedNvmeList),
        writeData(RECOVER_FAILED_NVME_DRIVE, recoverNvme),
        libraryRead(lib::ENCL_STATUS),
        libraryRead(lib::ENCL_EXT_STATUS),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
