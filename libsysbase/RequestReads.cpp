#include "libsysbase/RequestReads.h"

#include <map>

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
    if (tReads == nullptr) return false;
    const auto found = tReads->find(key);
    if (found == tReads->end()) return false;
    seen = found->second;
    return true;
}

void RequestReads::keep(const std::string& key, const std::string& seen)
{
    if (tReads != nullptr) (*tReads)[key] = seen;
}

void RequestReads::written()
{
    if (tReads != nullptr) tReads->clear();
}

}  // namespace utils
