// The reads of one Gen8 controller answer that its health and its device
// counts share: the scope that keeps them on the answer's thread, and the
// read that asks the scope or, without one, the command table itself.

#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"

#include <algorithm>
#include <cstring>

namespace plugins {
namespace gen8 {

namespace {

const std::uint8_t ALL_DRIVES = 16;
const std::uint8_t ALL_LOGICAL_DRIVES = 64;
const int NO_SLOT = -1;
const std::size_t USUAL_READS = 32;

thread_local AnswerReads* tServing = nullptr;

void clearResults(_COMMAND_HELPER_8_PARAMETERS& block)
{
    for (void*& result : block.results) result = nullptr;
}

bool sameRequest(const _COMMAND_HELPER_8_PARAMETERS& a, const _COMMAND_HELPER_8_PARAMETERS& b)
{
    return a.controllerId == b.controllerId && std::strncmp(a.serverId, b.serverId, sizeof a.serverId) == 0 &&
           std::strncmp(a.session, b.session, sizeof a.session) == 0;
}

}  // namespace

void releaseResults(const _COMMAND_HELPER_INFO_8& table, void* const* results)
{
    if (table.freeGen8HelperMem == nullptr) return;
    // Most slots are empty: only a filled one is looked for among those
    // before it.
    for (std::size_t i = 0; i < 16; ++i)
        if (results[i] != nullptr && std::find(results, results + i, results[i]) == results + i)
            table.freeGen8HelperMem(results[i]);
}

AnswerReads::AnswerReads(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request)
    : m_table(table), m_outer(tServing)
{
    fillLike(m_request, request);
    fillLike(m_block, request);
    m_entries.reserve(USUAL_READS);
    tServing = this;
}

AnswerReads::~AnswerReads()
{
    tServing = m_outer;
    for (const Entry& entry : m_entries) releaseResults(m_table, entry.record.results);
}

AnswerReads* AnswerReads::serving(const _COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request)
{
    AnswerReads* scope = tServing;
    return scope != nullptr && &scope->m_table == &table && sameRequest(scope->m_request, request) ? scope : nullptr;
}

int AnswerReads::call(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, Kind kind, std::uint32_t id)
{
    clearResults(block);
    block.secondId = id;
    int status = NO_SLOT;
    switch (kind) {
    case DRIVE_LIST:
        if (table.getGen8PhysicalDrivesList != nullptr) status = table.getGen8PhysicalDrivesList(&block, ALL_DRIVES, 0);
        break;
    case DRIVE_INFO:
        if (table.getGen8PhysicalDriveInfo != nullptr) status = table.getGen8PhysicalDriveInfo(&block);
        break;
    case DRIVE_UNITS:
        if (table.getGen8PhysicalDriveLunsInfo != nullptr) status = table.getGen8PhysicalDriveLunsInfo(&block);
        // Result 2 is the request the command hands back beside its answers.
        block.results[2] = nullptr;
        break;
    case LOGICAL_DRIVE_LIST:
        if (table.getGen8LogicalDriveList != nullptr)
            status = table.getGen8LogicalDriveList(&block, ALL_LOGICAL_DRIVES, 0);
        break;
    case LOGICAL_DRIVE_INFO:
        if (table.getGen8LogicalDriveInfo != nullptr) status = table.getGen8LogicalDriveInfo(&block);
        break;
    case ENCLOSURE_LIST:
        if (table.genGen8EnclosureList != nullptr) status = table.genGen8EnclosureList(&block);
        break;
    case CONTROLLER_INFO:
        if (table.getGen8ControllerInfo != nullptr) status = table.getGen8ControllerInfo(&block);
        break;
    case CONTROLLER_PROPERTIES:
        if (table.getGen8ControllerProp != nullptr) status = table.getGen8ControllerProp(&block);
        break;
    }
    return status;
}

const AnswerReads::Record& AnswerReads::read(Kind kind, std::uint32_t id)
{
    const std::size_t n = m_entries.size();
    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t at = (m_next + step) % n;
        if (m_entries[at].kind == kind && m_entries[at].id == id) {
            m_next = at + 1;
            return m_entries[at].record;
        }
    }
    m_entries.push_back(Entry{kind, id, Record()});
    m_next = 0;
    Record& record = m_entries.back().record;
    record.status = call(m_table, m_block, kind, id);
    std::copy(m_block.results, m_block.results + 16, record.results);
    clearResults(m_block);
    if (record.status != 0) {
        record.failure.reset(new _COMMAND_HELPER_8_PARAMETERS(m_block));
        // A call that does not succeed leaves its status words behind: the
        // next one starts from a block of the request's ids alone, as a
        // call of its own would.
        fillLike(m_block, m_request);
    }
    return record;
}

DeviceRead::DeviceRead(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                       AnswerReads::Kind kind, std::uint32_t id)
    : m_table(table)
{
    if (AnswerReads* scope = AnswerReads::serving(table, request)) {
        const AnswerReads::Record& record = scope->read(kind, id);
        m_kept = true;
        m_status = record.status;
        // The scope's records move as it grows: the results are copied.
        std::copy(record.results, record.results + 16, m_keptResults);
        m_results = m_keptResults;
        m_failure = record.failure.get();
        return;
    }
    fillLike(m_own, request);
    m_status = AnswerReads::call(table, m_own, kind, id);
    m_results = m_own.results;
    m_failure = &m_own;
}

DeviceRead::~DeviceRead()
{
    if (!m_kept) releaseResults(m_table, m_results);
}

}  // namespace gen8
}  // namespace plugins
