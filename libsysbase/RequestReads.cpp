/*
 * Keeps a per-thread map of read results that exists while at least one scope object lives on that
 * thread. A depth counter lets the first constructor create it and the last destructor delete it;
 * without it, lookups find nothing and keeps are ignored.
 */
#include "libsysbase/RequestReads.h"

#include <map>
#include <utility>

namespace {
thread_local int tDepth = 0;
thread_local std::map<std::string, std::string>* tReads = nullptr;
}  // namespace

namespace utils {

RequestReads::RequestReads()
{
    if (tDepth++ == 0) tReads = new std::map<std::string, std::string>;
}

RequestReads::~RequestReads()
{
    if (--tDepth == 0) {
        delete tReads;
        tReads = nullptr;
    }
}

bool RequestReads::active() { return tReads != nullptr; }

bool RequestReads::find(const std::string& key, std::string& seen)
{
    const std::string* kept = look(key);
    if (kept == nullptr) return false;
    seen = *kept;
    return true;
}

const std::string* RequestReads::look(const std::string& key)
{
    if (tReads == nullptr) return nullptr;
    const auto found = tReads->find(key);
    return found == tReads->end() ? nullptr : &found->second;
}

void RequestReads::keep(const std::string& key, const std::string& seen)
{
    if (tReads != nullptr) (*tReads)[key] = seen;
}

void RequestReads::keep(const std::string& key, std::string&& seen)
{
    if (tReads != nullptr) (*tReads)[key] = std::move(seen);
}

void RequestReads::written()
{
    // Empties the map but leaves it in place, so active() stays true and later reads can be kept
    // again.
    if (tReads != nullptr) tReads->clear();
}

}  // namespace utils
