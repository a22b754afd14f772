#pragma once
// Live reads looked at once per answer, on one thread.
//
// Some reads go to the controller every time they are asked, because no
// event follows what they read: what a drive's first blocks hold, the
// controller's clock. Yet one answer may ask the same of them several
// times: an operations list asks the deletion, the erasure and the
// initialisation of each virtual drive whether it holds the host's system.
// While a SameLooks lives on a thread, a repeated live read of that thread
// is given what the first look saw, so that one answer agrees with itself
// and looks once; once the scope ends, every read looks again. The scopes
// nest, and the looks belong to the outermost.
//
// It lives here, below both the plugins and the command layer, for the
// reason FreshReads does: the command layer is loaded at run time and the
// plugins reach it only through its tables.

#include <string>

namespace utils {

class SameLooks {
public:
    SameLooks();
    ~SameLooks();

    SameLooks(const SameLooks&) = delete;
    SameLooks& operator=(const SameLooks&) = delete;

    // What the first look of `key` saw, when a scope lives on the calling
    // thread and one was taken in it.
    static bool find(const std::string& key, std::string& seen);
    // Keeps what a look saw, when a scope lives on the calling thread.
    static void keep(const std::string& key, const std::string& seen);
};

}  // namespace utils
