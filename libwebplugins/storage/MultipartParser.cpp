// The multipart reading. A byte that breaks the framing ends the call at
// that byte; the file's data is copied when the closing delimiter is read,
// from the first byte after its part's headers up to the CR LF that opens
// the delimiter after it.

#include "libwebplugins/storage/MultipartParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

namespace {

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string lowered(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether a Content-Disposition value carries a file name parameter.
bool namesAFile(const std::string& value)
{
    const std::string text = lowered(value);
    for (std::size_t at = text.find("filename"); at != std::string::npos; at = text.find("filename", at + 1)) {
        if (at > 0 && text[at - 1] != ';' && text[at - 1] != ' ' && text[at - 1] != '\t') continue;
        std::size_t next = at + 8;
        if (next < text.size() && text[next] == '*') ++next;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
        if (next < text.size() && text[next] == '=') return true;
    }
    return false;
}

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
    m_fileFound = false;
    m_written = false;
}

void MultipartParser::setBoundary(const std::string& boundary)
{
    reset();
    delimiter = "\r\n--" + boundary;
    state = Begin;
}

std::size_t MultipartParser::feed(const char* buffer, std::size_t length)
{
    if (length == 0 || state != Begin || buffer == nullptr) return 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer);
    const std::size_t L = delimiter.size();

    // The body opens with "--", the boundary and CR LF: no preamble.
    std::size_t i = 0;
    for (std::size_t k = 2; k < L; ++k, ++i)
        if (i >= length || bytes[i] != static_cast<unsigned char>(delimiter[k])) return std::min(i, length);
    if (i >= length || bytes[i] != '\r') return std::min(i, length);
    if (++i >= length || bytes[i] != '\n') return std::min(i, length);
    ++i;

    const std::boyer_moore_horspool_searcher<const unsigned char*> search(
        reinterpret_cast<const unsigned char*>(delimiter.data()),
        reinterpret_cast<const unsigned char*>(delimiter.data()) + L);
    bool fileFound = false;
    std::size_t fileStart = 0, fileEnd = 0;
    for (;;) {
        // Header lines: a name of letters and dashes, a colon, a value up to
        // CR LF; a CR where a name would begin opens the blank line.
        bool fileHeader = false;
        for (;;) {
            if (i >= length) return length;
            if (bytes[i] == '\r') {
                if (i + 1 >= length) return length;
                if (bytes[i + 1] != '\n') return i + 1;
                i += 2;
                break;
            }
            const std::size_t nameStart = i;
            while (i < length && bytes[i] != ':') {
                if (bytes[i] != '-' && !isLetter(bytes[i])) return i;
                ++i;
            }
            if (i >= length) return length;
            if (i == nameStart) return i;
            const std::string name(buffer + nameStart, i - nameStart);
            ++i;
            while (i < length && bytes[i] == ' ') ++i;
            const std::size_t valueStart = i;
            while (i < length && bytes[i] != '\r') ++i;
            if (i + 1 >= length) return length;
            if (bytes[i + 1] != '\n') return i + 1;
            if (lowered(name) == "content-disposition" &&
                namesAFile(std::string(buffer + valueStart, i - valueStart)))
                fileHeader = true;
            i += 2;
        }

        // The part's data runs to the first delimiter that a next part or
        // the end follows; anything else after the boundary is data.
        const std::size_t dataStart = i;
        std::size_t from = dataStart;
        std::size_t at = 0;
        bool closing = false;
        for (;;) {
            const unsigned char* found = std::search(bytes + from, bytes + length, search);
            if (found == bytes + length) return length;
            at = std::size_t(found - bytes);
            std::size_t after = at + L;
            if (after + 2 > length) return length;
            if (bytes[after] == '-' && bytes[after + 1] == '-') {
                closing = true;
                i = after + 2;
                break;
            }
            while (after < length && (bytes[after] == ' ' || bytes[after] == '\t')) ++after;
            if (after + 2 <= length && bytes[after] == '\r' && bytes[after + 1] == '\n') {
                i = after + 2;
                break;
            }
            from = at + 1;
        }
        if (fileHeader && !fileFound) {
            fileFound = true;
            fileStart = dataStart;
            fileEnd = at;
        }
        if (closing) break;
    }
    if (fileFound && sinkFile != nullptr) {
        const std::size_t size = fileEnd - fileStart;
        m_written = std::fwrite(bytes + fileStart, 1, size, sinkFile) == size;
    }
    m_fileFound = fileFound;
    state = Done;
    return i;
}
