#pragma once
// The fresh reads of one write request, made once, on one thread.
//
// Before an operation's handler runs, the route frame reads the
// operation's descriptor fresh (FreshReads) to judge the body by it; the
// handler then reads much of the same again, fresh as well, to decide and
// to build what it sends. While a RequestReads lives on a thread, a fresh
// read that thread already made in the scope is given what that read saw
// (the answer kept here, or the cache entry the read refreshed while no
// event has marked it since), and a live look is given the first look's
// answer, so that nothing is read twice for one request. The thread's
// first write ends that: once the command layer sends one (or holds one
// back), every read looks again, so that what a handler reads after its
// write is what the controller holds then. Other threads read as before.
// The scopes nest, and the reads belong to the outermost.
//
// It lives here, below both the plugins and the command layer, for the
// reason FreshReads does: the command layer is loaded at run time and the
// plugins reach it only through its tables.

#include <string>

namespace utils {

class RequestReads {
public:
    RequestReads();
    ~RequestReads();

    RequestReads(const RequestReads&) = delete;
    RequestReads& operator=(const RequestReads&) = delete;

    // Whether a scope lives on the calling thread.
    static bool active();
    // What the scope kept of `key` since the thread's last write, when a
    // scope lives on the calling thread.
    static bool find(const std::string& key, std::string& seen);
    // The same, in place: null where nothing is kept. It stays as it is
    // until the thread's next keep, write or end of its outermost scope.
    static const std::string* look(const std::string& key);
    // Keeps what a read of `key` saw, when a scope lives on the calling thread.
    static void keep(const std::string& key, const std::string& seen);
    static void keep(const std::string& key, std::string&& seen);
    // For the command layer, about to send a write: forgets what the
    // scope kept.
    static void written();
};

}  // namespace utils
