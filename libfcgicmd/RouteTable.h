#pragma once
// Routes keyed by their pattern, and the lookup that finds the pattern
// serving a request.
//
// A request matches a pattern of its verb with the same number of segments
// when every literal segment is equal after trimming and lower-casing and
// every braced segment meets some request segment (an empty one included).
// When several patterns match, the one with a literal at the first position
// where they differ wins, which is the first of them in route order: so
// "/1.0/servers/{server_id}/controllers/gen8" serves its own path although
// "/1.0/servers/{server_id}/controllers/{controller_id}" matches it too. A request segment that is itself in
// braces matches no braced pattern segment: a client cannot name a
// variable. Patterns that would serve exactly the same requests are
// equivalent under RestApi::operator< and only the first is kept.
//
// Iteration is in RestApi::operator< order. The table is meant to be
// filled at start-up and read afterwards; lookups of a table that no one
// changes may run on any number of threads.

#include "libfcgicmd/RestApi.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// The lookup structure: one tree per verb, one level per segment.
class RouteIndex {
public:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    RouteIndex();

    // Enters a pattern under an id; answers the id already stored for an
    // equivalent pattern, or NONE when the pattern is new.
    std::size_t insert(const RestApi& pattern, std::size_t id);
    // The id of the pattern serving the request, or NONE.
    std::size_t match(const RestApi& request) const;
    void clear();

private:
    struct Node {
        std::vector<std::pair<std::string, std::uint32_t>> literals;  // lower-cased, sorted
        std::uint32_t variable = NO_NODE;
        std::size_t id = NONE;
    };
    static constexpr std::uint32_t NO_NODE = static_cast<std::uint32_t>(-1);

    std::uint32_t child(std::uint32_t node, std::string_view segment, bool create);
    std::uint32_t findLiteral(const Node& node, std::string_view segment) const;
    std::size_t walk(std::uint32_t node, const std::string_view* segments, std::size_t count) const;

    std::vector<Node> m_nodes;
    std::uint32_t m_roots[RestApi::VERB_COUNT];
    std::size_t m_maxSegments;
};

template <typename T>
class RouteTable {
public:
    using Map = std::map<RestApi, T>;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    RouteTable() = default;
    RouteTable(const RouteTable& other) { assign(other); }
    RouteTable& operator=(const RouteTable& other)
    {
        if (this != &other) assign(other);
        return *this;
    }

    // Keeps the first of two equivalent patterns: the answer's flag is
    // false and its iterator names the route already present.
    std::pair<iterator, bool> insert(const RestApi& route, const T& value)
    {
        std::pair<iterator, bool> result = m_routes.insert(std::make_pair(route, value));
        if (result.second) {
            m_index.insert(route, m_slots.size());
            m_slots.push_back(result.first);
        }
        return result;
    }

    iterator find(const RestApi& request)
    {
        const std::size_t id = m_index.match(request);
        return id == RouteIndex::NONE ? m_routes.end() : m_slots[id];
    }

    const_iterator find(const RestApi& request) const
    {
        const std::size_t id = m_index.match(request);
        return id == RouteIndex::NONE ? m_routes.end() : const_iterator(m_slots[id]);
    }

    iterator begin() { return m_routes.begin(); }
    iterator end() { return m_routes.end(); }
    const_iterator begin() const { return m_routes.begin(); }
    const_iterator end() const { return m_routes.end(); }
    std::size_t size() const { return m_routes.size(); }
    bool empty() const { return m_routes.empty(); }
    const Map& routes() const { return m_routes; }

    void clear()
    {
        m_index.clear();
        m_slots.clear();
        m_routes.clear();
    }

private:
    void assign(const RouteTable& other)
    {
        clear();
        for (const auto& entry : other.m_routes) insert(entry.first, entry.second);
    }

    Map m_routes;
    std::vector<iterator> m_slots;
    RouteIndex m_index;
};

}  // namespace http
