#pragma once
// A session identifier: the canonical text of a version-4 UUID. Ids read
// from cookies are normalised first, so that an id a client sends in upper
// case or in braces finds its session.

#include <string>

namespace http {

class SessionID {
public:
    // A new random id.
    SessionID();
    // The text normalised as a UUID; a text that is not one becomes an id
    // that no generated session can carry.
    explicit SessionID(const std::string& text);

    operator std::string() const;

    bool operator==(const SessionID& other) const;
    bool operator!=(const SessionID& other) const { return !(*this == other); }
    bool operator<(const SessionID& other) const;

    // The id a text that is not a UUID maps to; generated ids are version 4,
    // so none equals it.
    static const char* const INVALID_ID;

private:
    std::string m_id;
};

}  // namespace http
