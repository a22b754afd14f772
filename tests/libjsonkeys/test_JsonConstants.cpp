/*
 * Pins the text of string constants from constants::JsonConstants and
 * kavrixConstants::JsonConstants, character by character. Tables of KeyCase rows feed one
 * parameterised test, which reads a constant through its address and compares it with the text
 * written out here; a table reaches that test only through its INSTANTIATE_TEST_SUITE_P. The plain
 * tests after the tables look at relations: texts that must differ, texts shared by separate
 * identifiers, names present in both namespaces, and symbols exported by the loaded library.
 * Changing a covered text in the library means changing its row here as well.
 */
#include "libjsonkeys/JsonConstants.h"
#include "libjsonkeys/KavrixJsonConstants.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

// Read-only pointers to literals need no constructor, so other libraries can
// use them during their own static initialisation; a std::string could not.
static_assert(std::is_same_v<decltype(constants::JsonConstants::STATUS), const char* const>);
// decltype yields the declared type, so the assertion fixes both consts: that of the characters
// and that of the pointer itself. One constant from each namespace is checked, and a std::string
// or an array in its place stops the build.
static_assert(std::is_same_v<decltype(kavrixConstants::JsonConstants::TYPE_TIDEWELL), const char* const>);

struct KeyCase {
    // Becomes the last part of the gtest case name, so it has to consist of letters, digits and
    // underscores and be unique within its table.
    const char* name;
    // The address of the constant, not its value: the text is read when the test runs, so filling
    // the table, itself done during static initialisation, does not depend on the constant being
    // set up already.
    const char* const* constant;
    const char* text;
};

// gtest prints a parameter with this operator; without it a failing case would show the raw bytes
// of three pointers. It must stay in the namespace of KeyCase to be found by argument-dependent
// lookup.
std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.name; }

// Passed as the last argument of each INSTANTIATE_TEST_SUITE_P below. Without it gtest numbers the
// cases, and a failure would name a position in the table instead of the constant.
std::string caseName(const testing::TestParamInfo<KeyCase>& info)
{
    // "_ERROR" becomes "u_ERROR", while "STATUS" passes unchanged. Only the reported name is
    // altered; the constant that is compared stays the same.
    std::string name = info.param.name;
    // gtest parameter names may not start with an underscore.
    return name[0] == '_' ? "u" + name : name;
}

// Carries no state; it ties the parameter type to the suite so that several tables can be run
// through the same test body.
class JsonConstantText : public testing::TestWithParam<KeyCase> {};

TEST_P(JsonConstantText, ReadsExactlyItsText)
{
    const KeyCase& c = GetParam();
    // A fatal check, since building a std::string from a null pointer is undefined behaviour.
    ASSERT_NE(*c.constant, nullptr);
    // Both sides become std::string so that the contents are compared; == on two const char* would
    // compare addresses, which may differ for equal literals in the library and in this program.
    EXPECT_EQ(std::string(*c.constant), std::string(c.text));
}

// DESC is the one whose text is not its name in lower case: it reads "description". The same three
// constants are looked up by symbol in the last test.
const std::vector<KeyCase> kStatusArrayKeys = {
    {"STATUS", &constants::JsonConstants::STATUS, "status"},
    {"CODE", &constants::JsonConstants::CODE, "code"},
    {"DESC", &constants::JsonConstants::DESC, "description"},
};
// The first argument starts the case name, as in
// StatusArrayKeys/JsonConstantText.ReadsExactlyItsText/CODE, and must differ between tables that
// share the suite. A table without such a line would compile but not be run.
INSTANTIATE_TEST_SUITE_P(StatusArrayKeys, JsonConstantText, testing::ValuesIn(kStatusArrayKeys), caseName);

// Every text with blanks: these reach clients as messages.
const std::vector<KeyCase> kMessages = {
    {"AUTHENTICATION_SESSION_INVALID", &constants::JsonConstants::AUTHENTICATION_SESSION_INVALID, "Invalid Session"},
    {"AUTHENTICATION_TYPE_NOTSPECIFIED", &constants::JsonConstants::AUTHENTICATION_TYPE_NOTSPECIFIED,
     "Malformed json - authentication type not specified"},
    {"AUTHENTICATION_TYPE_UNSUPPORTED", &constants::JsonConstants::AUTHENTICATION_TYPE_UNSUPPORTED,
     "Malformed json - authentication type unsupported"},
    {"AUTHENTICATION_USER_ALREADY_LOGGED_IN", &constants::JsonConstants::AUTHENTICATION_USER_ALREADY_LOGGED_IN,
     "An user is already Logged in"},
    {"AUTHENTICATION_USER_LIMIT_REACHED", &constants::JsonConstants::AUTHENTICATION_USER_LIMIT_REACHED,
     "Maximum allowed user login reached"},
    {"AUTHENTICATION_USER_NAME_EMPTY", &constants::JsonConstants::AUTHENTICATION_USER_NAME_EMPTY,
     "Username is invalid"},
    {"AUTO_ASSIGN_WRR", &constants::JsonConstants::AUTO_ASSIGN_WRR, "Weighted Round Robin"},
    {"BEHAVIOR_MODE_SECURE_JBOD", &constants::JsonConstants::BEHAVIOR_MODE_SECURE_JBOD, "Secure JBOD"},
    {"BEHAVIOR_MODE_SINGLE_DRIVE_R0", &constants::JsonConstants::BEHAVIOR_MODE_SINGLE_DRIVE_R0, "Single Drive RAID 0"},
    {"BEHAVIOR_MODE_SINGLE_DRIVE_R0_SECURE", &constants::JsonConstants::BEHAVIOR_MODE_SINGLE_DRIVE_R0_SECURE,
     "Secure Single Drive RAID 0"},
    {"BEHAVIOR_MODE_SINGLE_R0_ALL_PDS", &constants::JsonConstants::BEHAVIOR_MODE_SINGLE_R0_ALL_PDS,
     "Single R0 with all PDs"},
    {"BEHAVIOR_MODE_SINGLE_R0_WB", &constants::JsonConstants::BEHAVIOR_MODE_SINGLE_R0_WB, "Single Drive RAID 0 WB"},
    {"BEHAVIOR_MODE_SINGLE_R0_WB_SECURE", &constants::JsonConstants::BEHAVIOR_MODE_SINGLE_R0_WB_SECURE,
     "Secure Single Drive RAID 0 WB"},
    {"BEHAVIOR_MODE_SINGLE_SSC_R0", &constants::JsonConstants::BEHAVIOR_MODE_SINGLE_SSC_R0, "Single SSC R0"},
    {"BEHAVIOR_MODE_SSC_NONSSC_RO", &constants::JsonConstants::BEHAVIOR_MODE_SSC_NONSSC_RO, "SSC and non-SSC RO"},
    {"BEHAVIOR_MODE_UNCONFIGURED_GOOD", &constants::JsonConstants::BEHAVIOR_MODE_UNCONFIGURED_GOOD,
     "Unconfigured Good"},
    {"BEHAVIOR_MODE_USER_CONFIGURABLE", &constants::JsonConstants::BEHAVIOR_MODE_USER_CONFIGURABLE,
     "User Configurable"},
    {"DEGRADED_ATTENTION", &constants::JsonConstants::DEGRADED_ATTENTION, "Degraded (Needs Attention)"},
    {"DEGRADED_CHARGING", &constants::JsonConstants::DEGRADED_CHARGING, "Degraded (Charging)"},
    {"DEGRADED_FAILURE", &constants::JsonConstants::DEGRADED_FAILURE, "Degraded (Communication Failure)"},
    {"ENCL_TYPE_MANAGED_PCIE_SWITCH", &constants::JsonConstants::ENCL_TYPE_MANAGED_PCIE_SWITCH, "Managed PCIe Switch"},
    {"ENCL_TYPE_SAS", &constants::JsonConstants::ENCL_TYPE_SAS, "SAS Expander"},
    {"ENCL_TYPE_VIRTUAL", &constants::JsonConstants::ENCL_TYPE_VIRTUAL, "Virtual SES"},
    {"ENCRYPTION_TYPE_AES_XTS_256", &constants::JsonConstants::ENCRYPTION_TYPE_AES_XTS_256, "AES XTS 256"},
    {"INVALID_ACTION", &constants::JsonConstants::INVALID_ACTION, "Operation is either not allowed or not supported"},
    {"INVALID_CREDENTIALS", &constants::JsonConstants::INVALID_CREDENTIALS, "Invalid Credentials"},
    {"INVALID_NUMBER_OF_DGS", &constants::JsonConstants::INVALID_NUMBER_OF_DGS, "The Drive Group list is empty."},
    {"LOGIN_NOT_SUPPORTED", &constants::JsonConstants::LOGIN_NOT_SUPPORTED, "Login not supported"},
    {"LOGOUT_REQUIRED", &constants::JsonConstants::LOGOUT_REQUIRED,
     "Please Logout and Re-login to the destination server once reboot is complete."},
    {"LOGOUT_REQUIRED_POR", &constants::JsonConstants::LOGOUT_REQUIRED_POR,
     "Please Logout and Re-login to the destination server once Power on Reset is complete."},
    {"POOLING_ADVANCED", &constants::JsonConstants::POOLING_ADVANCED, "Advanced Pooling"},
    {"POOLING_SIMPLE", &constants::JsonConstants::POOLING_SIMPLE, "Simple Pooling"},
    {"PORT_TARGET", &constants::JsonConstants::PORT_TARGET, "Target Port"},
    {"REBOOT_REQUIRED", &constants::JsonConstants::REBOOT_REQUIRED, "Status ok but reboot is required to take effect."},
    {"STATE_FORCE_ONLINE", &constants::JsonConstants::STATE_FORCE_ONLINE, "Force ONLINE"},
};
// Capitals, blanks and full stops all count: REBOOT_REQUIRED ends in a full stop,
// LOGIN_NOT_SUPPORTED does not. "Single SSC R0" has the digit zero where "SSC and non-SSC RO" has
// the letter O, and the comparison tells the two apart.
INSTANTIATE_TEST_SUITE_P(Messages, JsonConstantText, testing::ValuesIn(kMessages), caseName);

// Every flag named by its group and member, joined with a dot.
const std::vector<KeyCase> kDottedPaths = {
    {"ADAPTER_STATUS_BIOS_NOT_DETECTED", &constants::JsonConstants::ADAPTER_STATUS_BIOS_NOT_DETECTED,
     "adapterStatus.biosNotDetected"},
    {"ADAPTER_STATUS_CTRL_RESET_REQUIRED", &constants::JsonConstants::ADAPTER_STATUS_CTRL_RESET_REQUIRED,
     "adapterStatus.ctrlResetRequired"},
    {"ADAPTER_STATUS_FIRST_DEVICE_ID_CHANGE_PENDING",
     &constants::JsonConstants::ADAPTER_STATUS_FIRST_DEVICE_ID_CHANGE_PENDING,
     "adapterStatus.firstDeviceIdChangePending"},
    {"ADAPTER_STATUS_FUNCTION_PROFILE_CHANGE_PENDING",
     &constants::JsonConstants::ADAPTER_STATUS_FUNCTION_PROFILE_CHANGE_PENDING,
     "adapterStatus.functionProfileChangePending"},
    {"ADAPTER_STATUS_IS_CACHE_PRESERVED", &constants::JsonConstants::ADAPTER_STATUS_IS_CACHE_PRESERVED,
     "adapterStatus.isCachePreserved"},
    {"ADAPTER_STATUS_LOCK_KEY_ASSIGNED", &constants::JsonConstants::ADAPTER_STATUS_LOCK_KEY_ASSIGNED,
     "adapterStatus.lockKeyAssigned"},
    {"ADAPTER_STATUS_LOCK_KEY_FAILED", &constants::JsonConstants::ADAPTER_STATUS_LOCK_KEY_FAILED,
     "adapterStatus.lockKeyFailed"},
    {"ADAPTER_STATUS_LOCK_KEY_REBOOT_REQUIRED", &constants::JsonConstants::ADAPTER_STATUS_LOCK_KEY_REBOOT_REQUIRED,
     "adapterStatus.lockKeyRebootRequired"},
    {"ADAPTER_STATUS_LOCK_KEY_REKEY_PENDING", &constants::JsonConstants::ADAPTER_STATUS_LOCK_KEY_REKEY_PENDING,
     "adapterStatus.lockKeyRekeyPending"},
    {"ADAPTER_STATUS_PERSONALITY_CHANGE_PENDING", &constants::JsonConstants::ADAPTER_STATUS_PERSONALITY_CHANGE_PENDING,
     "adapterStatus.personalityChangePending"},
    {"ADAPTER_STATUS_SAFE_MODE_BOOT", &constants::JsonConstants::ADAPTER_STATUS_SAFE_MODE_BOOT,
     "adapterStatus.safeModeBoot"},
    {"ADAPTER_STATUS_SID_CREDENTIAL_CHANGE_PENDING",
     &constants::JsonConstants::ADAPTER_STATUS_SID_CREDENTIAL_CHANGE_PENDING,
     "adapterStatus.SIDCredentialChangePending"},
    {"ADAPTER_STATUS_SNAPDUMP_PREPARE_READY", &constants::JsonConstants::ADAPTER_STATUS_SNAPDUMP_PREPARE_READY,
     "adapterStatus.snapdumpPrepareReady"},
    {"ADAPTER_STATUS_SYSTEM_REBOOT_REQUIRED", &constants::JsonConstants::ADAPTER_STATUS_SYSTEM_REBOOT_REQUIRED,
     "adapterStatus.systemRebootRequired"},
    {"ADAPTER_STATUS_SYSTEM_SHUTDOWN_REQUIRED", &constants::JsonConstants::ADAPTER_STATUS_SYSTEM_SHUTDOWN_REQUIRED,
     "adapterStatus.systemShutdownRequired"},
    {"ADAPTER_STATUS_UNSTABLE_PD_DETECTED", &constants::JsonConstants::ADAPTER_STATUS_UNSTABLE_PD_DETECTED,
     "adapterStatus.unstablePDDetected"},
    {"CTRL_FUNCS_DEVICE_MGMT_FW_ONLY", &constants::JsonConstants::CTRL_FUNCS_DEVICE_MGMT_FW_ONLY,
     "ctrlFuncs.deviceMgmtFwOnly"},
    {"HOST_INTERFACE_CURRENT_PCI_LINK_SPEED", &constants::JsonConstants::HOST_INTERFACE_CURRENT_PCI_LINK_SPEED,
     "hostInterface.currentPciLinkSpeed"},
    {"HOST_INTERFACE_CURRENT_PORT_WIDTH", &constants::JsonConstants::HOST_INTERFACE_CURRENT_PORT_WIDTH,
     "hostInterface.currentPortWidth"},
    {"MAX_HOST_PHYS", &constants::JsonConstants::MAX_HOST_PHYS, "supportedFWConfig.maxHostPhys"},
    {"MAX_PD_PARALLEL_FW_DOWNLOAD_PDS", &constants::JsonConstants::MAX_PD_PARALLEL_FW_DOWNLOAD_PDS,
     "supportedFWConfig.maxPdParallelFwDownloadPDs"},
    {"MAX_PD_REPLICATE_IO_DATA_LENGTH", &constants::JsonConstants::MAX_PD_REPLICATE_IO_DATA_LENGTH,
     "supportedFWConfig.maxPdReplicateIODataLength"},
    {"MAX_PD_REPLICATE_IO_PDS", &constants::JsonConstants::MAX_PD_REPLICATE_IO_PDS,
     "supportedFWConfig.maxPdReplicateIOPDs"},
    {"SUPPORT_LANE_STATE_CONTROL", &constants::JsonConstants::SUPPORT_LANE_STATE_CONTROL,
     "adapterOperations.supportLaneStateControl"},
    {"SUPPORT_MANAGED_PD", &constants::JsonConstants::SUPPORT_MANAGED_PD, "pdOperations.supportManagedPD"},
    {"SUPPORT_NON_PRINTABLE_LKM_KEY_ID", &constants::JsonConstants::SUPPORT_NON_PRINTABLE_LKM_KEY_ID,
     "supportNonPrintableLKM.keyId"},
    {"SUPPORT_NON_PRINTABLE_LKM_LOCK_KEY", &constants::JsonConstants::SUPPORT_NON_PRINTABLE_LKM_LOCK_KEY,
     "supportNonPrintableLKM.lockKey"},
    {"SUPPORT_NON_PRINTABLE_LKM_SECRET_KEY", &constants::JsonConstants::SUPPORT_NON_PRINTABLE_LKM_SECRET_KEY,
     "supportNonPrintableLKM.secretKey"},
    {"SUPPORT_PD_AU_CTRL_FUNC_ASSOCIATION", &constants::JsonConstants::SUPPORT_PD_AU_CTRL_FUNC_ASSOCIATION,
     "pdOperations.supportPdAuCtrlFuncAssociation"},
    {"SUPPORT_PD_FIPS_COMPLIANCE_DESCRIPTOR", &constants::JsonConstants::SUPPORT_PD_FIPS_COMPLIANCE_DESCRIPTOR,
     "pdOperations.supportPdFIPSComplianceDescriptor"},
    {"SUPPORT_SID_CREDENTIAL_MGMT", &constants::JsonConstants::SUPPORT_SID_CREDENTIAL_MGMT,
     "adapterOperations.supportSIDCredentialMgmt"},
    {"SUPPORT_SNAP_DUMP_EXT_ID", &constants::JsonConstants::SUPPORT_SNAP_DUMP_EXT_ID,
     "adapterOperations.supportSnapDumpExtId"},
    {"SUPP_DEBUG_STATE_INFO", &constants::JsonConstants::SUPP_DEBUG_STATE_INFO,
     "adapterOperations.supportDebugStateInfo"},
    {"SUPP_KEK_HMAC_KEY_MGMT", &constants::JsonConstants::SUPP_KEK_HMAC_KEY_MGMT,
     "adapterOperations.supportKekHmacKeyMgmt"},
};
// The group cannot be derived from the identifier. MAX_HOST_PHYS sits under "supportedFWConfig"
// without naming it, SUPPORT_MANAGED_PD under "pdOperations" and SUPPORT_LANE_STATE_CONTROL under
// "adapterOperations". Abbreviations vary as well: SUPP_DEBUG_STATE_INFO reads
// "supportDebugStateInfo", with "support" written out. Capitals inside a member count too, as in
// "SIDCredentialChangePending".
INSTANTIATE_TEST_SUITE_P(DottedPaths, JsonConstantText, testing::ValuesIn(kDottedPaths), caseName);

// Texts with punctuation, digits or route pieces, where a slip is easy.
const std::vector<KeyCase> kUnusualTexts = {
    {"ADD_DELETE_USER_EVT_NOTIFICATION", &constants::JsonConstants::ADD_DELETE_USER_EVT_NOTIFICATION, "user_"},
    {"PUSH_EVENT", &constants::JsonConstants::PUSH_EVENT, "event_"},
    {"CLUSTER_SCALEOUT", &constants::JsonConstants::CLUSTER_SCALEOUT, "Cluster/Scaleout"},
    {"GENERATION", &constants::JsonConstants::GENERATION, "_generation_"},
    {"I3C_PROVISIONED_ID_6", &constants::JsonConstants::I3C_PROVISIONED_ID_6, "i3cProvisionedID[6]"},
    {"MAINTAIN_DRV_FAIL_HISTORY_JBOD", &constants::JsonConstants::MAINTAIN_DRV_FAIL_HISTORY_JBOD,
     "maintainJBODFailHistory-"},
    {"MAX_NS_LU_PER_JBOD", &constants::JsonConstants::MAX_NS_LU_PER_JBOD, "maxNS/LUPerJBOD"},
    {"MAX_NS_LU_PER_RAID", &constants::JsonConstants::MAX_NS_LU_PER_RAID, "maxNS/LUPerRAIDPD"},
    {"PACKAGE_VERSION_0X80", &constants::JsonConstants::PACKAGE_VERSION_0X80, "packageVersion[0x80]"},
    {"PERCENT", &constants::JsonConstants::PERCENT, "%"},
    {"SD_FORMAT_TXT", &constants::JsonConstants::SD_FORMAT_TXT, ".log"},
    {"SD_FORMAT_ZIP", &constants::JsonConstants::SD_FORMAT_ZIP, ".zip"},
    {"API_VERSION_1", &constants::JsonConstants::API_VERSION_1, "1.0"},
    {"SUCCESS_CODE", &constants::JsonConstants::SUCCESS_CODE, "0"},
    {"FAILURE_CODE", &constants::JsonConstants::FAILURE_CODE, "1"},
    {"INVALID_ID_CODE", &constants::JsonConstants::INVALID_ID_CODE, "69637"},
    {"AUTHENTICATION_USER_LIMIT_REACHED_CODE", &constants::JsonConstants::AUTHENTICATION_USER_LIMIT_REACHED_CODE, "2"},
    {"AUTHENTICATION_USER_NAME_EMPTY_CODE", &constants::JsonConstants::AUTHENTICATION_USER_NAME_EMPTY_CODE, "3"},
    {"BLOCKS_4096", &constants::JsonConstants::BLOCKS_4096, "4096blocks"},
    {"BLOCKS_512", &constants::JsonConstants::BLOCKS_512, "512blocks"},
    {"LINK_SPEED_1_5G", &constants::JsonConstants::LINK_SPEED_1_5G, "1.5Gb"},
    {"CLT_MAX_RESP_TIME_PD", &constants::JsonConstants::CLT_MAX_RESP_TIME_PD, "clt_max_resp_time_pd"},
    {"CELSIUS", &constants::JsonConstants::CELSIUS, "C"},
    {"_ERROR", &constants::JsonConstants::_ERROR, "error"},
};
// The codes are texts, so SUCCESS_CODE is the character "0" and not a number.
// ADD_DELETE_USER_EVT_NOTIFICATION and PUSH_EVENT end in an underscore and equal the last segments
// that the route table tests register as "/1.0/user_" and "/1.0/event_".
// MAINTAIN_DRV_FAIL_HISTORY_JBOD likewise keeps its closing hyphen; trimming any of these ends
// would make a different key. _ERROR is the row for which caseName adds its "u".
INSTANTIATE_TEST_SUITE_P(UnusualTexts, JsonConstantText, testing::ValuesIn(kUnusualTexts), caseName);

// Identifiers and texts that do not match, or that carry misspellings
// clients already depend on.
const std::vector<KeyCase> kIrregular = {
    {"ASYMETRIC", &constants::JsonConstants::ASYMETRIC, "asymetric"},
    {"ELAPASED_SECS_FOR_LAST_PERCENT", &constants::JsonConstants::ELAPASED_SECS_FOR_LAST_PERCENT,
     "elapsedSecsForLastPercent"},
    {"SUPRT_PLATFORM_SECURITY", &constants::JsonConstants::SUPRT_PLATFORM_SECURITY, "supportPointInTimeProgress"},
    {"ACTION_HIDE", &constants::JsonConstants::ACTION_HIDE, "ENABLE"},
    {"ACTION_UN_HIDE", &constants::JsonConstants::ACTION_UN_HIDE, "DISABLE"},
    {"ACTION_EXCLUDE_ALL", &constants::JsonConstants::ACTION_EXCLUDE_ALL, "NONE"},
    {"CTRL_FUNCS", &constants::JsonConstants::CTRL_FUNCS, "crtlFuncs"},
    {"WRITE", &constants::JsonConstants::WRITE, "writePolicy"},
    {"READ", &constants::JsonConstants::READ, "readPolicy"},
    {"PD_TYPE_NMVE", &constants::JsonConstants::PD_TYPE_NMVE, "NVMe"},
    {"START_ECURE_ERASE_NON_SSD", &constants::JsonConstants::START_ECURE_ERASE_NON_SSD, "secureEraseNonSED"},
    {"DOWNLOAD_IN_PROGRESS", &constants::JsonConstants::DOWNLOAD_IN_PROGRESS, "downloadEvtLogs"},
    {"SUPRT_FACTORY_DEFAULT_SET", &constants::JsonConstants::SUPRT_FACTORY_DEFAULT_SET, "supportEmergencySpares"},
    {"NCQ", &constants::JsonConstants::NCQ, "nCQ"},
    {"WCE", &constants::JsonConstants::WCE, "wCE"},
};
// Texts here cannot be guessed from the identifier: ACTION_HIDE yields "ENABLE" and
// DOWNLOAD_IN_PROGRESS yields "downloadEvtLogs". CTRL_FUNCS reads "crtlFuncs" while the dotted
// path CTRL_FUNCS_DEVICE_MGMT_FW_ONLY begins with "ctrlFuncs", so both spellings are pinned and
// neither can be built from the other. Tidying up one of them in the library fails its row.
INSTANTIATE_TEST_SUITE_P(Irregular, JsonConstantText, testing::ValuesIn(kIrregular), caseName);

// Separators and capitals follow no common scheme: "SET-DEVICE-REPORTING-ORDER" uses hyphens,
// "SECURE_DRIVEGROUP" an underscore, "UnAssigned" and "CryptographicErase" mixed case. A value
// must be taken from its constant rather than composed from the pattern of its neighbours.
const std::vector<KeyCase> kEnumeratedValues = {
    {"ACCESS_POLICY_READ", &constants::JsonConstants::ACCESS_POLICY_READ, "READ-ONLY"},
    {"ACCESS_POLICY_RWRITE", &constants::JsonConstants::ACCESS_POLICY_RWRITE, "READ-WRITE"},
    {"ACTION_DEVICE_REPORTING_ORDER", &constants::JsonConstants::ACTION_DEVICE_REPORTING_ORDER,
     "SET-DEVICE-REPORTING-ORDER"},
    {"ACTION_SECURE_DRIVEGROUP", &constants::JsonConstants::ACTION_SECURE_DRIVEGROUP, "SECURE_DRIVEGROUP"},
    {"ACTION_SECURE_JBOD2", &constants::JsonConstants::ACTION_SECURE_JBOD2, "SECURE-JBOD"},
    {"AUTO_ASSIGN_SUPERVISOR", &constants::JsonConstants::AUTO_ASSIGN_SUPERVISOR, "Supervisor"},
    {"AUTO_ASSIGN_UNASSIGNED", &constants::JsonConstants::AUTO_ASSIGN_UNASSIGNED, "UnAssigned"},
    {"CRYPTOERASE", &constants::JsonConstants::CRYPTOERASE, "CryptographicErase"},
    {"CHARGING", &constants::JsonConstants::CHARGING, "Charging"},
    {"CLEAR_FIRST_DEVICE_REPORTING_ORDER", &constants::JsonConstants::CLEAR_FIRST_DEVICE_REPORTING_ORDER,
     "ClearFirstDevicePersistentId"},
    {"TYPE_CONFIGURATION_TIDEWELL", &constants::JsonConstants::TYPE_CONFIGURATION_TIDEWELL, "TIDEWELL"},
};
INSTANTIATE_TEST_SUITE_P(EnumeratedValues, JsonConstantText, testing::ValuesIn(kEnumeratedValues), caseName);

// The first and last identifier of each initial letter.
const std::vector<KeyCase> kAlphabetEnds = {
    {"ABORT_CC_ERROR", &constants::JsonConstants::ABORT_CC_ERROR, "abortConsistencyCheckOnError"},
    {"AVERAGE_TIME_TO_FULL", &constants::JsonConstants::AVERAGE_TIME_TO_FULL, "averageTimeToFull"},
    {"BACKPLANE", &constants::JsonConstants::BACKPLANE, "backPlane"},
    {"BUS_ID", &constants::JsonConstants::BUS_ID, "busId"},
    {"CACHE", &constants::JsonConstants::CACHE, "cache"},
    {"CYCLE_COUNT", &constants::JsonConstants::CYCLE_COUNT, "cycleCount"},
    {"DAILY", &constants::JsonConstants::DAILY, "DAILY"},
    {"DUAL_FW_IMAGE", &constants::JsonConstants::DUAL_FW_IMAGE, "dualFWImage"},
    {"ECAR", &constants::JsonConstants::ECAR, "ecar"},
    {"EXTERNAL", &constants::JsonConstants::EXTERNAL, "EXTERNAL"},
    {"FACILITY_LEVEL", &constants::JsonConstants::FACILITY_LEVEL, "facilityLevel"},
    {"FW_VER_MISMATCH", &constants::JsonConstants::FW_VER_MISMATCH, "fwVersionMismatch"},
    {"GAS_GUAGE_STATUS", &constants::JsonConstants::GAS_GUAGE_STATUS, "gasGuageStatus"},
    {"GUARDANE_ON_UNCONFIGUREDPD", &constants::JsonConstants::GUARDANE_ON_UNCONFIGUREDPD, "guardaneOnUnconfiguredPD"},
    {"HA", &constants::JsonConstants::HA, "HA"},
    {"HW_VERSION", &constants::JsonConstants::HW_VERSION, "hardwareVersion"},
    {"I2C_TRANSPORT", &constants::JsonConstants::I2C_TRANSPORT, "i2cTransport"},
    {"ITER_COMPLETED", &constants::JsonConstants::ITER_COMPLETED, "iterationCompleted"},
    {"JBOD", &constants::JsonConstants::JBOD, "jbod"},
    {"JSON_EXTENDED_TTY", &constants::JsonConstants::JSON_EXTENDED_TTY, "extendedtty"},
    {"KEY", &constants::JsonConstants::KEY, "key"},
    {"KEY_UPDATE_PENDING", &constants::JsonConstants::KEY_UPDATE_PENDING, "keyUpdatePending"},
    {"LANE", &constants::JsonConstants::LANE, "lane"},
    {"LUN_UNUSABLE_COUNT", &constants::JsonConstants::LUN_UNUSABLE_COUNT, "usableLunCount"},
    {"MA", &constants::JsonConstants::MA, "mA"},
    {"MV", &constants::JsonConstants::MV, "mV"},
    {"NAME", &constants::JsonConstants::NAME, "name"},
    {"NVRAM_SIZE", &constants::JsonConstants::NVRAM_SIZE, "nvramSize"},
    {"OCE_PERC", &constants::JsonConstants::OCE_PERC, "ocePercentage"},
    {"OVER_WRITE_COUNT", &constants::JsonConstants::OVER_WRITE_COUNT, "overWriteCount"},
    {"PACKAGE", &constants::JsonConstants::PACKAGE, "PACKAGE"},
    {"PVR_LD", &constants::JsonConstants::PVR_LD, "providerLd"},
    {"QUEUES", &constants::JsonConstants::QUEUES, "queues"},
    {"QX_EVT_DETAIL", &constants::JsonConstants::QX_EVT_DETAIL, "qxEvtDetail"},
    {"RAID", &constants::JsonConstants::RAID, "raid"},
    {"RUN_TIME_TO_EMPTY", &constants::JsonConstants::RUN_TIME_TO_EMPTY, "runTimeToEmpty"},
    {"SAFE_MODE_BOOT", &constants::JsonConstants::SAFE_MODE_BOOT, "safeModeBoot"},
    {"SYS_LOG", &constants::JsonConstants::SYS_LOG, "sysLog"},
    {"T10", &constants::JsonConstants::T10, "T10"},
    {"TYPE_WS_UNMAP", &constants::JsonConstants::TYPE_WS_UNMAP, "WRITESAME-UNMAP"},
    {"UART", &constants::JsonConstants::UART, "uart"},
    {"USE_UG_EMER", &constants::JsonConstants::USE_UG_EMER, "useUnconfigureForEmergency"},
    {"VALUE", &constants::JsonConstants::VALUE, "value"},
    {"VX_VERSION", &constants::JsonConstants::VX_VERSION, "vorlexVersion"},
    {"WARNING", &constants::JsonConstants::WARNING, "warning"},
    {"WWID", &constants::JsonConstants::WWID, "WWID"},
    {"YEAR", &constants::JsonConstants::YEAR, "year"},
};
// Letters A to W have two rows and Y has one; X and Z have none. A new identifier that sorts
// before or behind such an end moves it, so the row to keep here changes with the list. Case is
// not uniform: DAILY stays "DAILY", while CACHE gives "cache".
INSTANTIATE_TEST_SUITE_P(AlphabetEnds, JsonConstantText, testing::ValuesIn(kAlphabetEnds), caseName);

// Type and sub-type names of the energy-pack routes.
const std::vector<KeyCase> kEnergyPack = {
    {"ENERGY_PACK_SUB_TYPE_NONE", &constants::JsonConstants::ENERGY_PACK_SUB_TYPE_NONE, "NoPack"},
    {"ENERGY_PACK_SUB_TYPE_SCM_1", &constants::JsonConstants::ENERGY_PACK_SUB_TYPE_SCM_1, "SCM-1"},
    {"ENERGY_PACK_SUB_TYPE_SCM_2", &constants::JsonConstants::ENERGY_PACK_SUB_TYPE_SCM_2, "SCM-2"},
    {"ENERGY_PACK_SUB_TYPE_BBM_3", &constants::JsonConstants::ENERGY_PACK_SUB_TYPE_BBM_3, "BBM-3"},
    {"ENERGY_PACK_SUB_TYPE_SCM_4", &constants::JsonConstants::ENERGY_PACK_SUB_TYPE_SCM_4, "SCM-4"},
    {"ENERGY_PACK_TYPE_NO_PACK", &constants::JsonConstants::ENERGY_PACK_TYPE_NO_PACK, "NoPack"},
    {"ENERGY_PACK_TYPE_CORVELLE", &constants::JsonConstants::ENERGY_PACK_TYPE_CORVELLE, "Supercapacitor"},
    {"ENERGY_PACK_TYPE_OEM", &constants::JsonConstants::ENERGY_PACK_TYPE_OEM, "Battery"},
};
// Type and sub-type each have a value for no pack, and both read "NoPack", so the text alone does
// not say which of the two constants it came from. The number in a sub-type runs on across the
// kinds: SCM-1, SCM-2, BBM-3, SCM-4. The type texts "Supercapacitor" and "Battery" share nothing
// with their identifiers.
INSTANTIATE_TEST_SUITE_P(EnergyPack, JsonConstantText, testing::ValuesIn(kEnergyPack), caseName);

// The same row type and test body serve the second namespace, because its constants have the same
// type; the address of a constant of another type would not compile here.
const std::vector<KeyCase> kKavrix = {
    {"ASSOCIATED_VD", &kavrixConstants::JsonConstants::ASSOCIATED_VD, "associatedVirtualDrives"},
    {"CACHABLE_LOGICAL_DRIVES", &kavrixConstants::JsonConstants::CACHABLE_LOGICAL_DRIVES, "cachableLogicalDrives"},
    {"CACHEABLE_LOGICAL_DRIVE", &kavrixConstants::JsonConstants::CACHEABLE_LOGICAL_DRIVE, "cacheableLogicalDrives"},
    {"PROPERTIES_ALLOWED", &kavrixConstants::JsonConstants::PROPERTIES_ALLOWED, "allowed"},
    {"SMART_INFO", &kavrixConstants::JsonConstants::SMART_INFO, "smart"},
    {"SSC_CACHEABLE", &kavrixConstants::JsonConstants::SSC_CACHEABLE, "SSCCacheable"},
    {"STATUS_LOCKED_UP", &kavrixConstants::JsonConstants::STATUS_LOCKED_UP, "lockedUp"},
    {"TYPE_CONFIGURED", &kavrixConstants::JsonConstants::TYPE_CONFIGURED, "CONFIGURED"},
    {"TYPE_KAVRIX", &kavrixConstants::JsonConstants::TYPE_KAVRIX, "TYPE_KAVRIX"},
    {"TYPE_KAVRIX_CACHE", &kavrixConstants::JsonConstants::TYPE_KAVRIX_CACHE, "TYPE_KAVRIX_CACHE"},
    {"TYPE_NOT_CONFIGURED", &kavrixConstants::JsonConstants::TYPE_NOT_CONFIGURED, "NOT_CONFIGURED"},
    {"USED_DISK", &kavrixConstants::JsonConstants::USED_DISK, "used"},
    {"WH_TEMPERATURE", &kavrixConstants::JsonConstants::WH_TEMPERATURE, "whTemperature"},
    {"LINKS", &kavrixConstants::JsonConstants::LINKS, "links"},
};
// CACHABLE_LOGICAL_DRIVES and CACHEABLE_LOGICAL_DRIVE are two keys whose texts differ by a single
// "e". The TYPE_ prefix is part of the text in TYPE_KAVRIX and left out in TYPE_CONFIGURED, which
// reads "CONFIGURED".
INSTANTIATE_TEST_SUITE_P(Kavrix, JsonConstantText, testing::ValuesIn(kKavrix), caseName);

// The rows above compare each sub-type with a text of its own. This test compares them with one
// another, so it still fails if two models are given one text and the table is adjusted to match.
// ENERGY_PACK_SUB_TYPE_NONE takes part as well: "NoPack" must not be the text of a model.
TEST(JsonConstants, EnergyPackSubTypeModelsHaveTextsOfTheirOwn)
{
    const std::vector<const char*> models = {
        constants::JsonConstants::ENERGY_PACK_SUB_TYPE_SCM_1, constants::JsonConstants::ENERGY_PACK_SUB_TYPE_SCM_2,
        constants::JsonConstants::ENERGY_PACK_SUB_TYPE_BBM_3, constants::JsonConstants::ENERGY_PACK_SUB_TYPE_SCM_4,
        constants::JsonConstants::ENERGY_PACK_SUB_TYPE_NONE,
    };
    for (size_t i = 0; i < models.size(); ++i) {
        // Starting at i + 1 visits each pair once and leaves out a model against itself, which
        // would fail: 5 texts make 4 + 3 + 2 + 1 = 10 comparisons.
        for (size_t j = i + 1; j < models.size(); ++j) {
            // EXPECT_STRNE compares contents; comparing the pointers would pass even for two equal
            // texts stored apart.
            EXPECT_STRNE(models[i], models[j]);
        }
    }
}

// Identifiers that share a text stay separate constants: each keeps the text
// its plugins and clients expect, so neither may be folded into the other.
TEST(JsonConstants, SharedTextsBelongToSeparateIdentifiers)
{
    // Addresses of both constants and the one text they share; the addresses allow the identity of
    // the objects and their contents to be checked apart.
    struct Pair {
        const char* names;
        const char* const* first;
        const char* const* second;
        const char* text;
    };
    namespace jc = constants::JsonConstants;
    // Three identifiers that read "NONE" are linked by two rows: ACTION_EXCLUDE_ALL with
    // ACTION_NONE, then ACTION_NONE with NONE. ACTION_HIDE and ACTION_UN_HIDE are paired with
    // ACTION_ENABLE and ACTION_DISABLE, so changing the enable text alone would fail here. Another
    // identifier that shares a text needs a row of its own to be covered.
    const Pair pairs[] = {
        {"LINK_SPEED_6G/LNK_SPD_6G", &jc::LINK_SPEED_6G, &jc::LNK_SPD_6G, "6.0Gb"},
        {"LINK_SPEED_12G/LNK_SPD_12G", &jc::LINK_SPEED_12G, &jc::LNK_SPD_12G, "12.0Gb"},
        {"SUPP_SPINDOWN_CONFIGURED/SUPP_SPINDOWN_SPARE", &jc::SUPP_SPINDOWN_CONFIGURED, &jc::SUPP_SPINDOWN_SPARE,
         "supportSpinDownHS"},
        {"ACTION_HIDE/ACTION_ENABLE", &jc::ACTION_HIDE, &jc::ACTION_ENABLE, "ENABLE"},
        {"ACTION_UN_HIDE/ACTION_DISABLE", &jc::ACTION_UN_HIDE, &jc::ACTION_DISABLE, "DISABLE"},
        {"SUPRT_PLATFORM_SECURITY/SUPRT_PIT_PROG", &jc::SUPRT_PLATFORM_SECURITY, &jc::SUPRT_PIT_PROG,
         "supportPointInTimeProgress"},
        {"ACTION_EXCLUDE_ALL/ACTION_NONE", &jc::ACTION_EXCLUDE_ALL, &jc::ACTION_NONE, "NONE"},
        {"ACTION_NONE/NONE", &jc::ACTION_NONE, &jc::NONE, "NONE"},
        {"TYPE/ACTION_TYPE", &jc::TYPE, &jc::ACTION_TYPE, "type"},
        {"WRITE/WRITE_POLICY", &jc::WRITE, &jc::WRITE_POLICY, "writePolicy"},
        {"VIRTUAL_DRIVES/VIRTUAL_DRIVE_S", &jc::VIRTUAL_DRIVES, &jc::VIRTUAL_DRIVE_S, "virtualDrives"},
        {"ENERGY_PACK_SUB_TYPE_NONE/ENERGY_PACK_TYPE_NO_PACK", &jc::ENERGY_PACK_SUB_TYPE_NONE,
         &jc::ENERGY_PACK_TYPE_NO_PACK, "NoPack"},
        {"TYPE_TIDEWELL/TYPE_CONFIGURATION_TIDEWELL", &jc::TYPE_TIDEWELL, &jc::TYPE_CONFIGURATION_TIDEWELL, "TIDEWELL"},
    };
    for (const Pair& p : pairs) {
        // Lasts until the end of the iteration, so each failure below carries the label of its own
        // pair.
        SCOPED_TRACE(p.names);
        // Compares the addresses of the two pointer objects, which differ even if the linker keeps
        // a single copy of the literal. It fails when one identifier is a mere reference to the
        // other.
        EXPECT_NE(p.first, p.second);
        EXPECT_STREQ(*p.first, p.text);
        EXPECT_STREQ(*p.second, p.text);
    }
}

// The names found in both namespaces: separate objects, the same text except
// TYPE_TIDEWELL.
TEST(JsonConstants, NamesInBothNamespacesKeepTheirOwnTexts)
{
    // Two expected texts per name, because TYPE_TIDEWELL reads differently in the two namespaces;
    // for the remaining names both columns hold the same text.
    struct Shared {
        const char* name;
        const char* const* general;
        const char* const* kavrix;
        const char* generalText;
        const char* kavrixText;
    };
    // Both inner namespaces are called JsonConstants, so the outer name has to be written out to
    // tell the constants apart. Code that opened both with using directives would find names such
    // as SLOT ambiguous.
    const Shared shared[] = {
        {"ALLOWED", &constants::JsonConstants::ALLOWED, &kavrixConstants::JsonConstants::ALLOWED, "allowed", "allowed"},
        {"CONFIGURED", &constants::JsonConstants::CONFIGURED, &kavrixConstants::JsonConstants::CONFIGURED, "configured",
         "configured"},
        {"MODIFIABLE_PROPERTIES", &constants::JsonConstants::MODIFIABLE_PROPERTIES,
         &kavrixConstants::JsonConstants::MODIFIABLE_PROPERTIES, "modifiableProperties", "modifiableProperties"},
        {"OPERATIONS", &constants::JsonConstants::OPERATIONS, &kavrixConstants::JsonConstants::OPERATIONS, "operations",
         "operations"},
        {"PARAMETERS", &constants::JsonConstants::PARAMETERS, &kavrixConstants::JsonConstants::PARAMETERS, "parameters",
         "parameters"},
        {"SLOT", &constants::JsonConstants::SLOT, &kavrixConstants::JsonConstants::SLOT, "slot", "slot"},
        {"TEMPERATURE", &constants::JsonConstants::TEMPERATURE, &kavrixConstants::JsonConstants::TEMPERATURE,
         "temperature", "temperature"},
        {"TRIGGER_TYPE", &constants::JsonConstants::TRIGGER_TYPE, &kavrixConstants::JsonConstants::TRIGGER_TYPE,
         "triggerType", "triggerType"},
        {"TYPE_TIDEWELL", &constants::JsonConstants::TYPE_TIDEWELL, &kavrixConstants::JsonConstants::TYPE_TIDEWELL,
         "TIDEWELL", "TYPE_TIDEWELL"},
    };
    for (const Shared& s : shared) {
        SCOPED_TRACE(s.name);
        // Checks that there are two objects, so that one namespace's text can change without the
        // other; the two comparisons after it check the contents.
        EXPECT_NE(s.general, s.kavrix);
        EXPECT_STREQ(*s.general, s.generalText);
        EXPECT_STREQ(*s.kavrix, s.kavrixText);
    }
    // Choosing the wrong namespace still compiles, as name and type agree, but gives
    // "TYPE_TIDEWELL" instead of "TIDEWELL". This line states the difference directly, independent
    // of the expected texts in the table.
    EXPECT_STRNE(constants::JsonConstants::TYPE_TIDEWELL, kavrixConstants::JsonConstants::TYPE_TIDEWELL);
}

// Plugin libraries are loaded at run time and find these in the dynamic
// symbol table of libjsonkeys, so the library itself must export them.
TEST(JsonConstants, StatusArrayKeysAreExportedByTheSharedLibrary)
{
    // RTLD_NOLOAD does not load anything: it yields a handle only if the library is already in the
    // process, so the test program has to be linked against the shared library. dlsym then
    // searches the copy that is in use, and a null handle means that no library of this name was
    // loaded.
    void* lib = dlopen("libjsonkeys.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr) << dlerror();
    struct Exported {
        // Mangled by the Itanium C++ ABI, where each number is the length of the name behind it:
        // "9constants", "13JsonConstants", "6STATUS". Renaming a constant or a namespace changes
        // the symbol, while the type of a variable is not part of it.
        const char* symbol;
        const char* text;
    };
    // A const variable at namespace scope has internal linkage by default in C++. Left at that
    // default, a constant would get no dynamic symbol and dlsym would find nothing.
    const Exported exported[] = {
        {"_ZN9constants13JsonConstants6STATUSE", "status"},
        {"_ZN9constants13JsonConstants4CODEE", "code"},
        {"_ZN9constants13JsonConstants4DESCE", "description"},
        {"_ZN15kavrixConstants13JsonConstants13TYPE_TIDEWELLE", "TYPE_TIDEWELL"},
    };
    for (const Exported& e : exported) {
        SCOPED_TRACE(e.symbol);
        void* sym = dlsym(lib, e.symbol);
        ASSERT_NE(sym, nullptr) << dlerror();
        // dlsym returns the address of the variable, and the variable is itself a pointer; hence
        // one dereference leads from the symbol to its text. Treating sym as the text would read
        // the bytes of the pointer.
        EXPECT_STREQ(*static_cast<const char* const*>(sym), e.text);
    }
    // Gives back the reference taken by dlopen; a successful call counts even with RTLD_NOLOAD.
    // The library stays loaded, because the reference that had brought it in remains.
    dlclose(lib);
}

}  // namespace
