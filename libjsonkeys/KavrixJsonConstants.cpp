#include "libjsonkeys/KavrixJsonConstants.h"

namespace kavrixConstants {
namespace JsonConstants {

const char* const ADDITIONAL_PROP = "additionalProp";
const char* const ALLOWED = "allowed";
const char* const ASSOCIATED_VD = "associatedVirtualDrives";
const char* const AUXILIARY_POWER_PRESENT = "auxiliaryPowerPresent";

const char* const CACHABLE_LOGICAL_DRIVES = "cachableLogicalDrives";
const char* const CACHEABLE_LOGICAL_DRIVE = "cacheableLogicalDrives";
const char* const CACHE_TYPE = "cacheType";
const char* const CAGE = "cage";
const char* const CONFIGURED = "configured";
const char* const CREATE_KAVRIX_CACHE = "createKavrixCache";
const char* const CREATE_KAVRIX_VOLUME = "createKavrixVolume";
const char* const CREATE_TIDEWELL = "createTidewell";
const char* const CURRENT_ACCESS_POLICY = "currentAccessPolicy";
const char* const CURR_TEMP = "currTemp";

const char* const DD_INFO = "ddInfo";
const char* const DD_STATUS = "ddStatus";
const char* const DG_TYPE = "dgType";
const char* const DISABLE_CACHING = "disableCaching";
const char* const DRIVE_LIFE = "driveLife";

const char* const ENABLE_CACHING = "enableCaching";
const char* const ERASE_STANDARD = "eraseStandard";
const char* const ERROR_LEVEL = "errorLevel";

const char* const FLAGS = "flags";
const char* const FLASH_TYPE = "flashType";
const char* const FLASH_UTILIZATION = "flashUtilization";
const char* const FLEX_FLASH = "flexFlash";
const char* const FORMAT = "format";

const char* const IS_CACHED = "isCached";
const char* const IS_CACHE_ENABLED = "isCacheEnabled";
const char* const IS_FLASH = "isFlash";
const char* const IS_SSCD = "isSSCD";

const char* const LD_LIST = "ldList";
const char* const LD_TYPE = "ldType";
const char* const LIFE_CURVE_STATUS = "lifeCurveStatus";
const char* const LIFE_LEFT_ERROR_THRESHOLD = "lifeLeftErrorThreshold";
const char* const LIFE_LEFT_PRECISION = "lifeLeftPrecision";
const char* const LIFE_LEFT_WARNING_THRESHOLD = "lifeLeftWarningThreshold";
const char* const LINKS = "links";

const char* const MASTER = "master";
const char* const MODIFIABLE_PROPERTIES = "modifiableProperties";

const char* const OPERATIONS = "operations";

const char* const PARAMETERS = "parameters";
const char* const PCI_SLOT_AVAILPOWER = "pciSlotAvailPower";
const char* const PERCENT_THROTTLE = "percentThrottle";
const char* const PERF_COLLECTION = "perfCollection";
const char* const PERF_COLLECTION_ENABLED = "perfCollectionEnabled";
const char* const PROPERTIES_ALLOWED = "allowed";

const char* const REMOVE_BLOCKED_ACCESS = "removeBlockedAccess";

const char* const SENSOR_NUM = "sensorNum";
const char* const SENSOR_OR_SLOT = "sensorOrSlot";
const char* const SLOT = "slot";
const char* const SLOT_DRIVE_LIFE = "slotDriveLife";
const char* const SLOT_THROTTLE = "slotThrottle";
const char* const SMART_INFO = "smart";
const char* const SSC_CACHEABLE = "SSCCacheable";
const char* const SSC_RAID_LEVELS = "sscRaidLevels";
const char* const SSD_LIFE_LEFT = "ssdLifeLeft";
const char* const SSD_SECURITY = "ssdSecurity";
const char* const STATUS_LOCKED_UP = "lockedUp";
const char* const STATUS_ON_BOARD = "onboard";
const char* const STATUS_SERVICEABLE = "serviceable";
const char* const STATUS_THERMAL_THROTTLE = "thermalThrottle";

const char* const TEMPERATURE = "temperature";
const char* const TEMPERATURE_ERROR_THRESHOLD = "temperatureErrorThreshold";
const char* const TEMPERATURE_WARNING_THRESHOLD = "temperatureWarningThreshold";
const char* const THRESHOLDS_EXCEEDED = "thresholdsExceeded";
const char* const THRESHOLD_TEMP = "thresholdTemp";
const char* const THROTTLE = "throttle";
const char* const TRIGGER = "trigger";
const char* const TRIGGER_TYPE = "triggerType";
const char* const TYPE_CONFIGURED = "CONFIGURED";
const char* const TYPE_DG_NOT_AVAILABLE = "DG_NOT_AVAILABLE";
const char* const TYPE_KAVRIX = "TYPE_KAVRIX";
const char* const TYPE_KAVRIX_CACHE = "TYPE_KAVRIX_CACHE";
const char* const TYPE_KAVRIX_VD = "TYPE_KAVRIX_VD";
const char* const TYPE_METRICS_NOT_ENABLED = "METRICS_NOT_ENABLED";
const char* const TYPE_NORMAL = "TYPE_NORMAL";
const char* const TYPE_NOT_CONFIGURED = "NOT_CONFIGURED";
const char* const TYPE_NO_VALID_DRIVES = "NO_VALID_DRIVES";
const char* const TYPE_TIDEWELL = "TYPE_TIDEWELL";

const char* const USED_DISK = "used";

const char* const WARNING_LEVEL = "warningLevel";
const char* const WH_TEMPERATURE = "whTemperature";

}  // namespace JsonConstants
}  // namespace kavrixConstants
