// The multipart reading's state machine. A byte that breaks the framing
// ends the call at that byte and leaves the parser as the call found it;
// the data is copied when the second "-" of the closing delimiter arrives,
// from the first byte after the part's headers up to the CR LF that opens
// the closing delimiter.

#include "libwebplugins/storage/MultipartParser.h"

#include <algorithm>
#include <cstring>

namespace {

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

MultipartParser::MultipartParser() { reset(); }

MultipartParser::~MultipartParser()
{
    if (sinkFile != nullptr) std::fclose(sinkFile);
}

void MultipartParser::reset()
{
    state = Idle;
    delimiter.clear();
    std::memset(boundaryBytes, 0, sizeof boundaryBytes);
    flags = 0;
    matchPos = 0;
    delimiterStart = 0;
    m_written = false;
}

void MultipartParser::setBoundary(const std::string& boundary)
{
    reset();
    delimiter = "\r\n--" + boundary;
    for (unsigned char c : delimiter) boundaryBytes[c] = true;
    state = Begin;
}

std::size_t MultipartParser::feed(const char* buffer, std::size_t length)
{
    if (length == 0 || state == Idle || buffer == nullptr) return 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer);
    const std::size_t L = delimiter.size();
    State s = state;
    int f = flags;
    std::size_t m = matchPos;
    std::size_t dataStart = 0;
    std::size_t i = 0;
    while (i < length) {
        unsigned char c = bytes[i];
        switch (s) {
        case Idle:
            return 0;
        case Begin:
            m = 0;
            s = FirstBoundary;
            continue;
        case FirstBoundary:
            // The body opens with "--", the boundary and CR LF: no preamble.
            if (m == L - 2) {
                if (c != '\r') return i;
                m = L - 1;
            } else if (m == L - 1) {
                if (c != '\n') return i;
                m = 0;
                s = HeaderLineStart;
            } else {
                if (c != static_cast<unsigned char>(delimiter[m + 2])) return i;
                ++m;
            }
            ++i;
            break;
        case HeaderLineStart:
            m = 0;
            s = HeaderName;
            continue;
        case HeaderName:
            // A CR where a name would begin is the blank line after the headers.
            if (c == '\r') {
                s = HeadersEnd;
            } else {
                ++m;
                if (c == ':') {
                    if (m == 1) return i;
                    s = HeaderValueStart;
                } else if (c != '-' && !isLetter(c)) {
                    return i;
                }
            }
            ++i;
            break;
        case HeaderValueStart:
            if (c != ' ') s = c == '\r' ? HeaderLineEnd : HeaderValue;
            ++i;
            break;
        case HeaderValue:
            if (c == '\r') s = HeaderLineEnd;
            ++i;
            break;
        case HeaderLineEnd:
            if (c != '\n') return i;
            s = HeaderLineStart;
            ++i;
            break;
        case HeadersEnd:
            if (c != '\n') return i;
            s = BodyStart;
            ++i;
            break;
        case BodyStart:
            dataStart = i;
            if (length >= TAIL) i = std::max(i, length - TAIL);
            m = 0;
            s = Body;
            continue;
        case Body: {
            if (m == 0) {
                // Only a window whose last byte can end a delimiter may hold one.
                while (i + L <= length && !boundaryBytes[bytes[i + L - 1]]) ++i;
                if (i >= length) break;
                c = bytes[i];
            }
            bool matched = false;
            if (m < L) {
                if (c == static_cast<unsigned char>(delimiter[m])) {
                    if (m == 0) delimiterStart = i;
                    ++m;
                    matched = true;
                }
            } else if (m == L) {
                // What follows a delimiter tells a next part from the end.
                if (c == '\r' || c == '-') {
                    f = c == '\r' ? CrAfterDelimiter : DashAfterDelimiter;
                    ++m;
                    matched = true;
                }
            } else if ((f & CrAfterDelimiter) != 0) {
                if (c == '\n') {
                    f = 0;
                    m = 0;
                    s = HeaderLineStart;
                    matched = true;
                }
            } else if ((f & DashAfterDelimiter) != 0 && c == '-') {
                s = Closing;
                matched = true;
            }
            if (matched) {
                ++i;
            } else if (m > 0) {
                // The same byte may open a new match.
                m = 0;
            } else {
                ++i;
            }
            break;
        }
        case Closing:
        case Done:
            break;
        }
        if (s == Closing) {
            // The closing delimiter is whole: the part's data is known.
            // An ending split over two calls can only copy what this
            // buffer holds.
            if (sinkFile != nullptr && delimiterStart >= dataStart && delimiterStart <= length) {
                const std::size_t size = delimiterStart - dataStart;
                m_written = std::fwrite(bytes + dataStart, 1, size, sinkFile) == size;
            }
            state = Done;
            flags = f;
            matchPos = 0;
            return i;
        }
    }
    state = s;
    flags = f;
    matchPos = m;
    return length;
}
