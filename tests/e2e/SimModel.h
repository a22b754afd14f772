#pragma once
// The simulator's model as end-to-end tests compare it across a request:
// what a request can change, without what the simulator's clock changes on
// its own, and the places at which two models differ.
//
// The default topology runs operations on the simulator's clock (gen8/1's
// expansion raises a progress event every ten seconds), so a test that
// checks what a request changed, or that it changed nothing, compares
// clockFree() models: every controller stays in them, so a request that
// reaches another controller than the one it names still shows.

#include <string>
#include <vector>

namespace e2e {

// An element of the simulator's dump without how far its running
// operations got: the clock moves progress and elapsed time on its own,
// while which operations run, paused or not, is what a write changes.
template <typename Json>
Json withoutProgress(Json element)
{
    if (element.is_array()) {
        for (Json& e : element) e = withoutProgress(e);
        return element;
    }
    if (!element.is_object()) return element;
    if (element.contains("operations"))
        for (Json& op : element["operations"]) {
            op.erase("progress");
            op.erase("elapsed");
        }
    if (element.contains("reconfiguration")) {
        element["reconfiguration"].erase("progress");
        element["reconfiguration"].erase("elapsed");
    }
    return element;
}

// The simulator's controllers, from its dump, as a request could change
// them: for every controller, its event count and newest event number are
// left out (the clock's progress events move them), and every drive and
// virtual drive is without how far its running operations got.
template <typename Json>
Json clockFree(const Json& dump)
{
    Json controllers = dump.contains("controllers") ? dump["controllers"] : Json::array();
    for (Json& c : controllers) {
        c.erase("events");
        c.erase("newestSequence");
        for (const char* kind : {"drives", "virtualDrives"})
            if (c.contains(kind)) c[kind] = withoutProgress(c[kind]);
    }
    return controllers;
}

// The JSON pointers at which two documents differ ("/3/drives/5/state"),
// at most `most` of them: what a test that expects nothing changed shows
// when something did.
template <typename Json>
std::vector<std::string> differences(const Json& a, const Json& b, std::size_t most = 8,
                                     const std::string& at = std::string())
{
    std::vector<std::string> out;
    if (a.type() != b.type() || (!a.is_object() && !a.is_array())) {
        if (a != b) out.push_back(at.empty() ? "/" : at);
        return out;
    }
    const auto take = [&](const std::vector<std::string>& found) {
        for (const std::string& f : found)
            if (out.size() < most) out.push_back(f);
    };
    if (a.is_array()) {
        if (a.size() != b.size()) return {at + " (length)"};
        for (std::size_t i = 0; i < a.size() && out.size() < most; ++i)
            take(differences(a[i], b[i], most, at + "/" + std::to_string(i)));
        return out;
    }
    for (auto it = a.begin(); it != a.end() && out.size() < most; ++it) {
        if (!b.contains(it.key())) {
            out.push_back(at + "/" + it.key() + " (gone)");
            continue;
        }
        take(differences(it.value(), b[it.key()], most, at + "/" + it.key()));
    }
    for (auto it = b.begin(); it != b.end() && out.size() < most; ++it)
        if (!a.contains(it.key())) out.push_back(at + "/" + it.key() + " (new)");
    return out;
}

}  // namespace e2e
