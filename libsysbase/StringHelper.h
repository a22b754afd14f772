#pragma once
// Byte-wise text operations shared across the system. Nothing here knows
// about multi-byte encodings: device strings are not always UTF-8.

#include <cstdint>
#include <string>
#include <vector>

namespace utils {

class StringHelper {
public:
    StringHelper() = default;
    virtual ~StringHelper();

    static void trim(std::string& text);
    static void to_lower(std::string& text);
    static void to_upper(std::string& text);
    static bool compare_ignore_case(const std::string& a, const std::string& b);
    static bool starts_with(const std::string& text, const std::string& prefix);
    static bool ends_with(const std::string& text, const std::string& suffix);

    // Cuts at every byte that occurs in delimiters; empty pieces stay.
    static void split(std::vector<std::string>& pieces, const std::string& text, const std::string& delimiters);
    // Appends the text before and after the first delimiter byte, or the
    // whole text when there is none.
    static void split_first_occurance(std::vector<std::string>& pieces, const std::string& text,
                                      const std::string& delimiters);

    static void replace(std::string& text, const std::string& search, const std::string& replacement);
    // Device strings keep their length: each unprintable byte becomes the
    // replacement.
    static void replacePrintableChar(std::string& text, const std::string& replacement);

    static bool isValidRangeForDisplay(std::string& text);
    static bool isValidRangeForPassword(std::string& text);
    static int getValidCharCount(const unsigned char* bytes, int length);

    // Keeps digits and letters, lower-cased; drops every other byte.
    static std::string SetFolderName(std::string text);
    // Decimal stream extraction; 0 without a number, clamped to the int range.
    static int to_int(std::string text);

    // True for a specified IPv4 or IPv6 address; the flags are set only then.
    static bool validateIPAddtess(std::string text, bool& isIPv4, bool& isIPv6);

    // Stored as the checksum of the encrypted-store files: the value must
    // never change between versions.
    static std::uint64_t getStringArrayHashCode(std::string text);
};

}  // namespace utils
