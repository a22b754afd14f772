#ifndef LIBJSONKEYS_KAVRIXJSONCONSTANTS_H
#define LIBJSONKEYS_KAVRIXJSONCONSTANTS_H

// JSON vocabulary of the flash-cache product line (cache volumes, flash
// life, temperature and throttling). A few identifiers also exist in
// constants::JsonConstants; they are separate objects, and TYPE_TIDEWELL
// has a different text here.

#pragma GCC visibility push(default)

namespace kavrixConstants {
namespace JsonConstants {

extern const char* const ADDITIONAL_PROP;
extern const char* const ALLOWED;
extern const char* const ASSOCIATED_VD;
extern const char* const AUXILIARY_POWER_PRESENT;

extern const char* const CACHABLE_LOGICAL_DRIVES;
extern const char* const CACHEABLE_LOGICAL_DRIVE;
extern const char* const CACHE_TYPE;
extern const char* const CAGE;
extern const char* const CONFIGURED;
extern const char* const CREATE_KAVRIX_CACHE;
extern const char* const CREATE_KAVRIX_VOLUME;
extern const char* const CREATE_TIDEWELL;
extern const char* const CURRENT_ACCESS_POLICY;
extern const char* const CURR_TEMP;

extern const char* const DD_INFO;
extern const char* const DD_STATUS;
extern const char* const DG_TYPE;
extern const char* const DISABLE_CACHING;
extern const char* const DRIVE_LIFE;

extern const char* const ENABLE_CACHING;
extern const char* const ERASE_STANDARD;
extern const char* const ERROR_LEVEL;

extern const char* const FLAGS;
extern const char* const FLASH_TYPE;
extern const char* const FLASH_UTILIZATION;
extern const char* const FLEX_FLASH;
extern const char* const FORMAT;

extern const char* const IS_CACHED;
extern const char* const IS_CACHE_ENABLED;
extern const char* const IS_FLASH;
extern const char* const IS_SSCD;

extern const char* const LD_LIST;
extern const char* const LD_TYPE;
extern const char* const LIFE_CURVE_STATUS;
extern const char* const LIFE_LEFT_ERROR_THRESHOLD;
extern const char* const LIFE_LEFT_PRECISION;
extern const char* const LIFE_LEFT_WARNING_THRESHOLD;
extern const char* const LINKS;

extern const char* const MASTER;
extern const char* const MODIFIABLE_PROPERTIES;

extern const char* const OPERATIONS;

extern const char* const PARAMETERS;
extern const char* const PCI_SLOT_AVAILPOWER;
extern const char* const PERCENT_THROTTLE;
extern const char* const PERF_COLLECTION;
extern const char* const PERF_COLLECTION_ENABLED;
extern const char* const PROPERTIES_ALLOWED;

extern const char* const REMOVE_BLOCKED_ACCESS;

extern const char* const SENSOR_NUM;
extern const char* const SENSOR_OR_SLOT;
extern const char* const SLOT;
extern const char* const SLOT_DRIVE_LIFE;
extern const char* const SLOT_THROTTLE;
extern const char* const SMART_INFO;
extern const char* const SSC_CACHEABLE;
extern const char* const SSC_RAID_LEVELS;
extern const char* const SSD_LIFE_LEFT;
extern const char* const SSD_SECURITY;
extern const char* const STATUS_LOCKED_UP;
extern const char* const STATUS_ON_BOARD;
extern const char* const STATUS_SERVICEABLE;
extern const char* const STATUS_THERMAL_THROTTLE;

extern const char* const TEMPERATURE;
extern const char* const TEMPERATURE_ERROR_THRESHOLD;
extern const char* const TEMPERATURE_WARNING_THRESHOLD;
extern const char* const THRESHOLDS_EXCEEDED;
extern const char* const THRESHOLD_TEMP;
extern const char* const THROTTLE;
extern const char* const TRIGGER;
extern const char* const TRIGGER_TYPE;
extern const char* const TYPE_CONFIGURED;
extern const char* const TYPE_DG_NOT_AVAILABLE;
extern const char* const TYPE_KAVRIX;
extern const char* const TYPE_KAVRIX_CACHE;
extern const char* const TYPE_KAVRIX_VD;
extern const char* const TYPE_METRICS_NOT_ENABLED;
extern const char* const TYPE_NORMAL;
extern const char* const TYPE_NOT_CONFIGURED;
extern const char* const TYPE_NO_VALID_DRIVES;
extern const char* const TYPE_TIDEWELL;

extern const char* const USED_DISK;

extern const char* const WARNING_LEVEL;
extern const char* const WH_TEMPERATURE;

}  // namespace JsonConstants
}  // namespace kavrixConstants

#pragma GCC visibility pop

#endif  // LIBJSONKEYS_KAVRIXJSONCONSTANTS_H
