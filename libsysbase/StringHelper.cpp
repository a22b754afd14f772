/*
 * Works on text byte by byte, with no state kept between calls. Trimming and case changes follow
 * the global C++ locale, while the printable checks and SetFolderName() accept only ASCII, so a
 * byte from 0x80 up can count in one group and not in the other. The two methods that fill a list
 * differ: split() clears it first, split_first_occurance() adds to what is there.
 */
#include "libsysbase/StringHelper.h"

#include <boost/asio/ip/address.hpp>

#include <cctype>
#include <locale>
#include <sstream>

namespace utils {

namespace {

// Bytes from 0x80 up count as neither printable nor graphic, whatever C
// locale the process runs with.
bool isPrintableByte(char c)
{
    // std::isprint takes only the values of an unsigned char or EOF, and a plain char from 0x80 up
    // may be negative.
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x80 && std::isprint(byte);
}

bool isGraphicByte(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x80 && std::isgraph(byte);
}

}  // namespace

StringHelper::~StringHelper() = default;

// The character class facet of the process's locale, looked up once per
// call rather than once per byte: each std::tolower(c, locale) looks the
// facet up again, and that lookup cost more than the conversion.
namespace {
// The facet belongs to the locale, so the caller's `loc` must live as long as the reference is
// used.
const std::ctype<char>& charClasses(const std::locale& loc) { return std::use_facet<std::ctype<char>>(loc); }
}  // namespace

void StringHelper::trim(std::string& text)
{
    const std::locale loc;
    const std::ctype<char>& classes = charClasses(loc);
    // The end is cut first, so the second erase moves fewer bytes; text of only white space is
    // already empty by then.
    std::string::size_type end = text.size();
    while (end > 0 && classes.is(std::ctype_base::space, text[end - 1])) --end;
    text.erase(end);
    std::string::size_type start = 0;
    while (start < text.size() && classes.is(std::ctype_base::space, text[start])) ++start;
    text.erase(0, start);
}

void StringHelper::to_lower(std::string& text)
{
    const std::locale loc;
    if (!text.empty()) charClasses(loc).tolower(&text[0], &text[0] + text.size());
}

void StringHelper::to_upper(std::string& text)
{
    const std::locale loc;
    if (!text.empty()) charClasses(loc).toupper(&text[0], &text[0] + text.size());
}

bool StringHelper::compare_ignore_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    const std::locale loc;
    const std::ctype<char>& classes = charClasses(loc);
    for (std::string::size_type i = 0; i < a.size(); ++i) {
        if (classes.toupper(a[i]) != classes.toupper(b[i])) return false;
    }
    return true;
}

bool StringHelper::starts_with(const std::string& text, const std::string& prefix)
{
    return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool StringHelper::ends_with(const std::string& text, const std::string& suffix)
{
    // The size test must come first: with a longer suffix the unsigned difference would wrap and
    // compare() would throw.
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void StringHelper::split(std::vector<std::string>& pieces, const std::string& text, const std::string& delimiters)
{
    pieces.clear();
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type cut = text.find_first_of(delimiters, start);
        // "a,,b" cut at "," gives "a", "", "b". A delimiter at the very end leaves start equal to
        // the size, where substr() still gives an empty last piece, and empty text gives one empty
        // piece.
        if (cut == std::string::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
}

void StringHelper::split_first_occurance(std::vector<std::string>& pieces, const std::string& text,
                                         const std::string& delimiters)
{
    const std::string::size_type cut = text.find_first_of(delimiters);
    if (cut == std::string::npos) {
        pieces.push_back(text);
        return;
    }
    pieces.push_back(text.substr(0, cut));
    pieces.push_back(text.substr(cut + 1));
}

void StringHelper::replace(std::string& text, const std::string& search, const std::string& replacement)
{
    // An empty search text would match everywhere without advancing.
    if (search.empty()) return;
    std::string::size_type at = 0;
    while ((at = text.find(search, at)) != std::string::npos) {
        text.replace(at, search.size(), replacement);
        // Steps over the inserted text, so replacing "a" by "aa" ends instead of finding its own
        // result again.
        at += replacement.size();
    }
}

void StringHelper::replacePrintableChar(std::string& text, const std::string& replacement)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (isPrintableByte(c))
            result += c;
        else
            result += replacement;
    }
    text.swap(result);
}

// A space is not graphic, so "a b" fails here and passes isValidRangeForPassword(); empty text
// passes both.
bool StringHelper::isValidRangeForDisplay(std::string& text)
{
    for (char c : text) {
        if (!isGraphicByte(c)) return false;
    }
    return true;
}

bool StringHelper::isValidRangeForPassword(std::string& text)
{
    for (char c : text) {
        if (!isPrintableByte(c)) return false;
    }
    return true;
}

int StringHelper::getValidCharCount(const unsigned char* bytes, int length)
{
    if (bytes == nullptr || length <= 0) return 0;
    int count = 0;
    for (int i = 0; i < length; ++i) {
        // Zero bytes are skipped, not taken as the end: the bytes 41 00 42 count as 2.
        if (bytes[i] != 0) ++count;
    }
    return count;
}

std::string StringHelper::SetFolderName(std::string text)
{
    std::string result;
    for (char c : text) {
        // "Disk 0-A" becomes "disk0a"; names that differ only in case or punctuation give the same
        // result.
        if (c >= 'A' && c <= 'Z')
            result += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            result += c;
    }
    return result;
}

int StringHelper::to_int(std::string text)
{
    // Stream extraction already gives 0 for no number and the nearest limit
    // on overflow.
    std::istringstream in(text);
    int value = 0;
    in >> value;
    return value;
}

bool StringHelper::validateIPAddtess(std::string text, bool& isIPv4, bool& isIPv6)
{
    boost::system::error_code error;
    const boost::asio::ip::address address = boost::asio::ip::make_address(text, error);
    if (error || address.is_unspecified()) return false;
    isIPv4 = address.is_v4();
    isIPv6 = address.is_v6();
    return true;
}

std::uint64_t StringHelper::getStringArrayHashCode(std::string text)
{
    const std::uint64_t m = 0xc6a4a7935bd1e995ULL;
    std::uint64_t h = 0;
    for (char c : text) {
        // Through signed char first, so that the result does not depend on whether plain char is
        // signed: byte 0xE9 widens to 0xFFFFFFFFFFFFFFE9 everywhere.
        std::uint64_t k = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
        k *= m;
        k ^= k >> 47;
        k *= m;
        h ^= k;
        h *= m;
        h += 0xe6546b64ULL;
    }
    return h;
}

}  // namespace utils
