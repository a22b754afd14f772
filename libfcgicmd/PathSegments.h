#pragma once
// Allocation-free walking of "/"-separated paths, shared by the route order
// and the route index. The rules are those of the string helpers: empty
// segments are kept (a leading "/" gives an empty first segment), a segment
// is trimmed of the C locale's white space, and literals are compared
// after ASCII lower-casing, so both agree with the helpers whatever the
// process locale.

#include <cstddef>
#include <string_view>

namespace http {
namespace path {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline unsigned char lower(char c)
{
    const unsigned char b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

inline std::string_view trim(std::string_view s)
{
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (end > begin && isSpace(s[end - 1])) --end;
    while (begin < end && isSpace(s[begin])) ++begin;
    return s.substr(begin, end - begin);
}

inline bool isVariable(std::string_view s) { return s.size() > 2 && s.front() == '{' && s.back() == '}'; }

// Byte order of the lower-cased texts: <0, 0, >0.
inline int compareLower(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = lower(a[i]);
        const unsigned char y = lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Yields the trimmed segments of a path in order; a path always has at
// least one segment (the empty path has one empty segment).
class SegmentCursor {
public:
    explicit SegmentCursor(std::string_view text) : m_text(text) {}

    bool next(std::string_view& segment)
    {
        if (m_done) return false;
        const std::size_t cut = m_text.find('/', m_pos);
        if (cut == std::string_view::npos) {
            segment = trim(m_text.substr(m_pos));
            m_done = true;
        } else {
            segment = trim(m_text.substr(m_pos, cut - m_pos));
            m_pos = cut + 1;
        }
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_done = false;
};

}  // namespace path
}  // namespace http
