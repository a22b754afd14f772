#include "libwebplugins/kit/RecordLock.h"

#include <cstring>
#include <map>
#include <memory>

#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

std::mutex& recordLock(Generation generation, const std::string& serverId, std::uint32_t controllerId,
                       std::uint32_t kind, std::uint32_t element)
{
    static std::mutex guard;
    // Never destroyed: a request thread may still hold one at exit.
    static auto& locks = *new std::map<std::string, std::unique_ptr<std::mutex>>;
    const std::string key = std::string(generation == Generation::GEN8 ? "8/" : "/") + serverKey(serverId) + "/" +
                            std::to_string(controllerId) + "/" + std::to_string(kind) + "/" +
                            std::to_string(element);
    std::lock_guard<std::mutex> held(guard);
    std::unique_ptr<std::mutex>& lock = locks[key];
    if (!lock) lock.reset(new std::mutex);
    return *lock;
}

namespace gen8 {

FreshRead::FreshRead(const _COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block,
                     const std::function<int()>& read)
    : m_table(table), m_block(block)
{
    // A pointer left from a cached read is the cache's: never given back here.
    for (void*& result : block.results) result = nullptr;
    const std::uint8_t bypass = block.bypassCache;
    block.bypassCache = 1;
    m_status = read();
    block.bypassCache = bypass;
    std::memcpy(m_results, block.results, sizeof m_results);
}

FreshRead::~FreshRead()
{
    releaseResults(m_table, m_results);
    for (std::size_t i = 0; i < 16; ++i)
        if (m_block.results[i] == m_results[i]) m_block.results[i] = nullptr;
}

}  // namespace gen8
}  // namespace plugins
