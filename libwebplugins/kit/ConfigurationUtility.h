#pragma once
// Virtual-drive property texts of the REST API ("WRITE-BACK", "READ-ONLY",
// "FORCED-4K" ...) and the controllers' numeric codes, both ways, for one
// controller kind; stripe-size codes and sizes; and a few helpers for
// configuration planning (free target ids, possible span depths).
//
// Each table is unique on both sides and compares exactly. A code or text
// that a table lacks throws std::out_of_range ("bimap<>: invalid key").
// Stripe code n stands for 2^(n-1) KB; code 0 for nothing.

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"

#include <boost/bimap.hpp>

#include <string>
#include <vector>

namespace plugins {

class ConfigurationUtility {
public:
    using StringMap = boost::bimap<unsigned char, std::string>;

    // Only the kind "IR" selects the reduced tables.
    explicit ConfigurationUtility(std::string controllerKind);
    ~ConfigurationUtility();

    // Text to code. The empty text gives the table's default code or 255
    // as each function says; cluster access and emulation have no empty case.
    void convertInitStringToNumber(unsigned char& code, std::string& text);
    void convertProtectionStringToNumber(unsigned char& code, std::string& text);
    void convertEncryptionStringToNumber(unsigned char& code, std::string& text);
    void convertReadPolicyStringToNumber(unsigned char& code, std::string& text);
    // With exact false, "FORCED-WRITE-BACK" in any case is looked up with a
    // trailing blank, which names code 17.
    void convertWritePolicyStringToNumber(unsigned char& code, std::string& text, bool exact);
    void convertIOCachePolicyStringToNumber(unsigned char& code, std::string& text);
    void convertDiskCachePolicyStringToNumber(unsigned char& code, std::string& text);
    void convertAccessPolicyStringToNumber(unsigned char& code, std::string& text);
    void convertClusterAccessStringToNumber(unsigned char& code, std::string& text);
    void convertEmulationStringToNumber(unsigned char& code, std::string& text);
    // The empty text gives 255, as no policy.
    void convertPowerSavingPolicyStringToNumber(unsigned char& code, std::string& text);
    void convertScsiUnmapSettingStringTONumber(unsigned char& code, std::string& text);
    void convertWriteSameUnmapSettingStringTONumber(unsigned char& code, std::string& text);

    // Code to text.
    void convertNumberToInitString(unsigned char code, std::string& text);
    void convertNumberToProtectionString(unsigned char code, std::string& text);
    void convertNumberToEncryptionString(unsigned char code, std::string& text);
    void convertNumberToReadPolicyString(unsigned char code, std::string& text);
    // Trimmed: codes 3 and 17 read alike.
    void convertNumberToWritePolicyString(unsigned char code, std::string& text);
    void convertNumberToIOCachePolicyString(unsigned char code, std::string& text);
    void convertNumberToDiskCachePolicyString(unsigned char code, std::string& text);
    void convertNumberToAccessPolicyString(unsigned char code, std::string& text);
    void convertNumberToClusterAccessString(unsigned char code, std::string& text);
    void convertNumberToEmulationString(unsigned char code, std::string& text);
    void convertNumberToPowerSavingPolicyString(unsigned char code, std::string& text);
    void convertNumberToScsiUnmapSettingString(unsigned char code, std::string& text);
    void convertNumberToWriteSameUnmapSettingString(unsigned char code, std::string& text);

    unsigned int getInitStringMapLength();
    unsigned int getProtectionStringMapLength();
    unsigned int getEncryptionStringMapLength();
    unsigned int getReadPolicyStringMapLength();
    unsigned int getWritePolicyStringMapLength();
    unsigned int getIOCachePolicyStringMapLength();
    unsigned int getDiskCachePolicyStringMapLength();
    unsigned int getAccessPolicyStringMapLength();
    unsigned int getClusterAccessStringMapLength();
    unsigned int getEmulationStringMapLength();
    unsigned int getPowerSavingPolicyStringMapLength();
    unsigned int getScsiUnmapSettingStringMapLength();
    unsigned int getWriteSameUnmapSettingStringMapLength();

    StringMap getPowerSavingPolicyStringMap();

    void convertNumberToStripSize(unsigned char code, unsigned short& size, std::string& unit, bool binaryNames,
                                  unsigned short base);
    // As convertNumberToStripSize with base 2, a size of 1 shown as 1024.
    void convertStripeNumToSizeInKb(unsigned char code, unsigned short& size, std::string& unit, bool binaryNames);
    // 0 for a size that is not a power of two in KB; the third argument has
    // no effect.
    int convertStripSizeToNumber(unsigned short& size, std::string& unit, unsigned short unused, bool flag,
                                 unsigned short base);

    // ids holds 0 .. limit - 1; every target id in use is marked 0xFFFF.
    // Target ids above the limit take slots from the top down.
    void getFreeTargetIds(const _QX_LD_CONFIG* configs, unsigned short count, std::vector<unsigned short>& ids,
                          unsigned char limit);

    // Tries odd divisors only: meant for odd n.
    bool isPrime(int n);

    // Allowed drive counts up to maxDrives and, for each, the span depths
    // (2 to 8) the level allows: result["allowedPDCount"] and
    // result["spanDepthPerPDCount"], position for position.
    void populateRaid00Matrix(unsigned short maxDrives, json::Object& result);
    void populateRaid10Matrix(unsigned short maxDrives, json::Object& result);
    void populateRaid1E0Matrix(unsigned short maxDrives, json::Object& result);
    void populateRaid50Matrix(unsigned short maxDrives, json::Object& result);
    void populateRaid60Matrix(unsigned short maxDrives, json::Object& result);
    // RAID 60 with the controller's fewest drives per RAID 6 span; without
    // it a span takes three or more, as a RAID 50 span does.
    void populateRaid60Matrix(unsigned short maxDrives, json::Object& result, unsigned char minPerSpan);
    // [{"count", "possibleSpanCount"}] from a matrix; throws json::Exception
    // when the matrix lacks either array.
    void wrapSpanMatrix(const json::Object& matrix, json::Array& result);
    // The drives of drives["values"] that are unconfigured-good and not
    // foreign.
    void filterOutConfiguredDrives(json::Object drives, json::Array& result);

    unsigned char m_initDefault;
    unsigned char m_protectionDefault;
    unsigned char m_encryptionDefault;
    unsigned char m_readPolicyDefault;
    unsigned char m_writePolicyDefault;
    unsigned char m_ioCachePolicyDefault;
    unsigned char m_diskCachePolicyDefault;
    unsigned char m_accessPolicyDefault;
    unsigned char m_scsiUnmapDefault;
    unsigned char m_writeSameUnmapDefault;

    StringMap m_initMap;
    StringMap m_protectionMap;
    StringMap m_encryptionMap;
    StringMap m_readPolicyMap;
    StringMap m_writePolicyMap;
    StringMap m_ioCachePolicyMap;
    StringMap m_diskCachePolicyMap;
    StringMap m_accessPolicyMap;
    StringMap m_clusterAccessMap;
    StringMap m_emulationMap;
    StringMap m_powerSavingPolicyMap;
    StringMap m_scsiUnmapMap;
    StringMap m_writeSameUnmapMap;
};

}  // namespace plugins
