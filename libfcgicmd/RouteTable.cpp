#include "libfcgicmd/RouteTable.h"

#include "libfcgicmd/PathSegments.h"

#include <algorithm>

namespace http {

namespace {

bool literalBefore(const std::pair<std::string, std::uint32_t>& entry, std::string_view segment)
{
    return path::compareLower(entry.first, segment) < 0;
}

}  // namespace

RouteIndex::RouteIndex() : m_maxSegments(0)
{
    for (std::uint32_t& root : m_roots) root = NO_NODE;
}

void RouteIndex::clear()
{
    m_nodes.clear();
    for (std::uint32_t& root : m_roots) root = NO_NODE;
    m_maxSegments = 0;
}

std::uint32_t RouteIndex::findLiteral(const Node& node, std::string_view segment) const
{
    const auto at = std::lower_bound(node.literals.begin(), node.literals.end(), segment, literalBefore);
    if (at != node.literals.end() && path::compareLower(at->first, segment) == 0) return at->second;
    return NO_NODE;
}

std::uint32_t RouteIndex::child(std::uint32_t node, std::string_view segment, bool create)
{
    if (path::isVariable(segment)) {
        if (m_nodes[node].variable == NO_NODE && create) {
            const std::uint32_t made = static_cast<std::uint32_t>(m_nodes.size());
            m_nodes.emplace_back();
            m_nodes[node].variable = made;
        }
        return m_nodes[node].variable;
    }
    const std::uint32_t found = findLiteral(m_nodes[node], segment);
    if (found != NO_NODE || !create) return found;

    const std::uint32_t made = static_cast<std::uint32_t>(m_nodes.size());
    m_nodes.emplace_back();
    std::string key(segment);
    for (char& c : key) c = static_cast<char>(path::lower(c));
    auto& literals = m_nodes[node].literals;
    const auto at = std::lower_bound(literals.begin(), literals.end(), segment, literalBefore);
    literals.insert(at, std::make_pair(std::move(key), made));
    return made;
}

std::size_t RouteIndex::insert(const RestApi& pattern, std::size_t id)
{
    const RestApi::RestVerb_ verb = pattern.get_verb();
    if (verb < 0 || verb >= RestApi::VERB_COUNT) return NONE;

    std::uint32_t& root = m_roots[verb];
    if (root == NO_NODE) {
        root = static_cast<std::uint32_t>(m_nodes.size());
        m_nodes.emplace_back();
    }
    std::uint32_t node = root;
    std::size_t count = 0;
    path::SegmentCursor cursor(pattern.m_uri);
    std::string_view segment;
    while (cursor.next(segment)) {
        node = child(node, segment, true);
        ++count;
    }
    if (m_nodes[node].id != NONE) return m_nodes[node].id;
    m_nodes[node].id = id;
    if (count > m_maxSegments) m_maxSegments = count;
    return NONE;
}

std::size_t RouteIndex::walk(std::uint32_t node, const std::string_view* segments, std::size_t count) const
{
    const Node& here = m_nodes[node];
    if (count == 0) return here.id;

    const std::string_view segment = segments[0];
    if (path::isVariable(segment)) return NONE;

    const std::uint32_t literal = findLiteral(here, segment);
    if (literal != NO_NODE) {
        const std::size_t found = walk(literal, segments + 1, count - 1);
        if (found != NONE) return found;
    }
    if (here.variable != NO_NODE) return walk(here.variable, segments + 1, count - 1);
    return NONE;
}

std::size_t RouteIndex::match(const RestApi& request) const
{
    const RestApi::RestVerb_ verb = request.get_verb();
    if (verb < 0 || verb >= RestApi::VERB_COUNT || m_roots[verb] == NO_NODE) return NONE;

    // Most requests fit on the stack; anything longer than the longest
    // pattern cannot match, so the heap is never needed for a real route.
    static const std::size_t STACK_SEGMENTS = 32;
    std::string_view onStack[STACK_SEGMENTS];
    std::vector<std::string_view> onHeap;
    std::string_view* segments = onStack;
    std::size_t capacity = STACK_SEGMENTS;
    if (m_maxSegments > STACK_SEGMENTS) {
        onHeap.resize(m_maxSegments);
        segments = onHeap.data();
        capacity = m_maxSegments;
    }

    std::size_t count = 0;
    path::SegmentCursor cursor(request.m_uri);
    std::string_view segment;
    while (cursor.next(segment)) {
        if (count == capacity || count == m_maxSegments) return NONE;
        segments[count++] = segment;
    }
    return walk(m_roots[verb], segments, count);
}

}  // namespace http
