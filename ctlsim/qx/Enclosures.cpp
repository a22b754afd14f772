// Enclosure, phy and lane commands of the older libraries.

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
