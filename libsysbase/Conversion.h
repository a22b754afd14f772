#pragma once
// The small conversions the whole system shares: numbers and hexadecimal
// text, controller byte arrays, Base64, the REST URI prefix, controller
// clock values, the build date, drive and array sizes with their display
// units, and the capacity arithmetic of RAID levels.
//
// Size functions with a type flag follow one rule for their divisor and
// unit names, read from the configured capacity base on every call:
//  - flag true: type 10 divides by 1000, type 2 by 1024, any other type by
//    the configured base; names come from the binary table for 1024 and
//    from the decimal table for 1000;
//  - flag false: steps of 1024 always; names from the decimal table when
//    the configured base is 1024 and from the binary table when it is 1000.
// Any other base leaves the unit output as it was.

#include <ctime>
#include <string>

namespace utils {

// Index n names base^n bytes.
extern std::string unitIndexToString[8];       // "B", "KiB", "MiB" ...
extern std::string unitIndexToString_1000[8];  // "B", "KB", "MB" ...

class Conversion {
public:
    Conversion() = delete;

    // strtol with base 0: "0x" hexadecimal, leading 0 octal, else decimal.
    static long hexStringto_int(const char* text);
    // Non-empty and decimal digits only: no sign, no blank.
    static bool is_numeric(const char* text);
    static bool to_bool(std::string text);
    static std::string to_string(unsigned long long value);
    static std::string U64ToHexString(unsigned long long value);
    static std::string U16ToHexString(unsigned short value);
    static std::string U8ArrayToHexString(const unsigned char* bytes, int count);
    static std::string toStringSasAddress(unsigned long long address);
    // Up to the first NUL or count characters, trimmed.
    static std::string S8ArrayToString(char* chars, int count);
    // As S8ArrayToString, with inner white space removed as well.
    static std::string U8ArrayToString(unsigned char* chars, int count);
    // Replaces the first occurrence only; returns a copy of the result.
    static std::string replaceString(std::string& text, std::string search, std::string replacement);
    static void encrypt(const std::string& in, std::string& out);
    static void decrypt(const std::string& in, std::string& out);

    // The path below the configured URI prefix (compared without case,
    // as requests are routed): false where the URI does not begin with the
    // prefix followed by "/", "?" or its end, so that a prefix of the right
    // length but other letters names no path of this server.
    static bool pathBelowPrefix(const std::string& uri, std::string& path);
    // The same, empty where the URI is not below the prefix.
    static std::string trimPrefixURI(std::string uri);

    static std::string encodeStringtoBase64(const std::string& bytes);
    // Stops at "=", at the end, or at the first character outside the
    // alphabet (white space included).
    static std::string decodeStringtoBase64(const std::string& text);
    // 1 to 3 input bytes to 4 characters, "=" where the count leaves none.
    static void encodeblock(unsigned char* in, unsigned char* out, int count);
    // Four alphabet positions to three bytes.
    static void decodeblock(unsigned char* in, unsigned char* out);

    // Older controllers count seconds from 2000-01-01 00:00:00 local time.
    // The result lives in storage private to the calling thread, valid
    // until its next call of a function returning such a pointer.
    static struct tm* rtcToTimePtr(long seconds);
    // Seconds since 1970 UTC; null when the C library cannot convert them.
    static struct tm* rtcToTimePtr1970(unsigned long long seconds);

    // From the compiler's build date ("Mmm dd yyyy") and time, with the
    // month number given by the caller: yyyy-MM-ddThh:mm:ss.
    static std::string convertANSIDateToZaltraDate(std::string& date, std::string& time, std::string& month);

    // Sizes in 512-byte blocks to a value in the largest unit below the base.
    static void convertSizeInBlocksToSuitableUnits(bool flag, unsigned short type, unsigned long long blocks,
                                                   double& value, std::string& unit);
    // Any block size; with the decimal switch and a configured base of 1000
    // (flag false) the drive makers' capacity figures are shown.
    static void convertSizeInBlocksToSuitableUnitsUsingBlocks(bool flag, unsigned short type, unsigned long long blocks,
                                                              double& value, std::string& unit, unsigned int blockSize,
                                                              bool decimalCapacity);
    static void convertSizeInBlocksToDisplayUnits(bool flag, unsigned short type, unsigned long long blocks,
                                                  unsigned long long& value, std::string& unit);
    static void convertSizeFromBytes(bool flag, unsigned short type, unsigned short bytes, unsigned short& value,
                                     std::string& unit);
    // A file's size in bytes: a report past 4 GiB is counted in full, not
    // wrapped to what is left above a 32-bit count.
    static void convertSizeFromBytes(unsigned long long bytes, unsigned short& value, std::string& unit);
    static void convertStripeSize(unsigned short sizeInKB, unsigned short& value, std::string& unit, bool binaryNames,
                                  unsigned short unused);
    static void convertSizeInMB(bool flag, unsigned short type, double size, std::string unit, double& megabytes);
    static void convertSizeFromMB(double megabytes, double& value, std::string& unit);
    static void convertSizeToBlocks(bool flag, unsigned short type, unsigned long long& blocks, double size,
                                    std::string unit, unsigned short blockSize);
    // Whether convertSizeToKB takes the unit, trimmed as it trims it.
    static bool takesSizeUnit(std::string unit);
    // Trims the caller's unit text in place.
    static void convertSizeToKB(double size, unsigned long long& kilobytes, std::string& unit, bool flag,
                                unsigned short type);

    static double processSizeForRaidLevel(double driveSize, unsigned char raidLevel, unsigned short driveCount);
    // All bits set for a RAID level it does not know.
    static unsigned long long calculateArraySizeInBlocks(unsigned long long driveBlocks, unsigned short driveCount,
                                                         unsigned char raidLevel);

    // Half away from zero; nothing below zero survives (negatives give 0).
    static double round(double value);
    static double my_round(double value, double digits);
};

// The time value of 2000-01-01 00:00:00 local time, DST decided by the
// C library.
void getY2kTime(long* out);
// Local time of *when, moved back by the DST offset while DST is in force;
// null when the C library cannot convert it. Thread-private storage as
// for rtcToTimePtr.
struct tm* getDstAdjustedLocalTime(long* when);

}  // namespace utils
