/*
 * Remembers live read results in a thread-local map that the outermost scope creates and deletes.
 * Nested scopes only change the depth counter, so what they keep remains until the outermost ends.
 */
#include "libsysbase/SameLooks.h"

#include <map>

namespace {
thread_local int tDepth = 0;
thread_local std::map<std::string, std::string>* tLooks = nullptr;
}  // namespace

namespace utils {

SameLooks::SameLooks()
{
    if (tDepth++ == 0) tLooks = new std::map<std::string, std::string>;
}

SameLooks::~SameLooks()
{
    if (--tDepth == 0) {
        delete tLooks;
        tLooks = nullptr;
    }
}

bool SameLooks::find(const std::string& key, std::string& seen)
{
    if (tLooks == nullptr) return false;
    const auto found = tLooks->find(key);
    if (found == tLooks->end()) return false;
    seen = found->second;
    return true;
}

void SameLooks::keep(const std::string& key, const std::string& seen)
{
    // Keeping the same key again replaces its value.
    if (tLooks != nullptr) (*tLooks)[key] = seen;
}

}  // namespace utils
