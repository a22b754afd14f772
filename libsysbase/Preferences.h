#pragma once
// The process-wide configuration: one key = value file read once, one getter
// per setting, and a built-in default behind every getter so that a missing
// file or key never stops a caller.
//
// The settings are declared as tables below. Each row yields the key
// constant, the default constant and the getter, so that a setting is named
// in exactly one place; the getter names are those the rest of the system
// calls (Preferences::get_instance()->get_uri_prefix()).

#include <cstdint>
#include <memory>
#include <string>

namespace utils {
class KeyValueParser;
}

// Row: getter, key constant, key, default constant, default, trace.
// Getters of the unsigned 32-bit "number" kind: the text is read like atoi,
// so a present but non-numeric value gives 0, and a negative one wraps.
#define ZALTRA_NUMBER_SETTINGS(X)                                                                                      \
    X(get_listening_port_backlog, LISTENING_PORT_BACKLOG_KEY, "listening_port_backlog",                                \
      DEFAULT_LISTENING_PORT_BACKLOG, 256, TRACE)                                                                      \
    X(get_max_processing_threads_count, REQUEST_MAX_THREAD_COUNT_KEY, "request_max_thread_count",                      \
      DEFAULT_REQUEST_MAX_THREAD_COUNT, 15, TRACE)                                                                     \
    X(get_max_concurrent_requests, MAX_CONCURRENT_REQUESTS_KEY, "max_concurrent_requests",                             \
      DEFAULT_MAX_CONCURRENT_REQUESTS, 512, TRACE)                                                                     \
    X(get_max_sessionless_requests, MAX_SESSIONLESS_REQUESTS_KEY, "max_sessionless_requests",                          \
      DEFAULT_MAX_SESSIONLESS_REQUESTS, 64, TRACE)                                                                     \
    X(get_max_answers_built_at_once, MAX_ANSWERS_BUILT_AT_ONCE_KEY, "max_answers_built_at_once",                       \
      DEFAULT_MAX_ANSWERS_BUILT_AT_ONCE, 0, TRACE)                                                                     \
    X(get_max_unsent_answers_mb, MAX_UNSENT_ANSWERS_MB_KEY, "max_unsent_answers_mb", DEFAULT_MAX_UNSENT_ANSWERS_MB,    \
      256, TRACE)                                                                                                      \
    X(get_allocator_heaps, ALLOCATOR_HEAPS_KEY, "allocator_heaps", DEFAULT_ALLOCATOR_HEAPS, 4, TRACE)                  \
    X(get_scheduled_job_shutdown_wait, SCHEDULED_JOB_SHUTDOWN_WAIT_KEY, "scheduled_job_shutdown_wait",                 \
      DEFAULT_SCHEDULED_JOB_SHUTDOWN_WAIT, 30, TRACE)                                                                  \
    X(get_session_timeout, SESSION_TIMEOUT_KEY, "session_timeout", DEFAULT_SESSION_TIMEOUT, 180, TRACE)                \
    X(get_max_user_count, MAX_USER_COUNT_KEY, "max_user_count", DEFAULT_MAX_USER_COUNT, 9, TRACE)                      \
    X(getInstallationType, INSTALLATION_TYPE_KEY, "installation_type", DEFAULT_INSTALLATION_TYPE, 0, TRACE)            \
    X(getProtocolValue, PROTOCOL_TYPE_KEY, "protocol_type", DEFAULT_PROTOCOL_TYPE, 0, TRACE)                           \
    X(get_log_level, LOG_LEVEL_KEY, "log_level", DEFAULT_LOG_LEVEL, 64, NO_TRACE)                                      \
    X(get_log_file_cache_mode, LOG_CACHE_MODE_KEY, "log_cache_mode", DEFAULT_LOG_CACHE_MODE, 1, NO_TRACE)              \
    X(get_log_file_count, LOG_FILE_COUNT_KEY, "log_file_count", DEFAULT_LOG_FILE_COUNT, 4, NO_TRACE)                   \
    X(get_log_file_size_in_mb, LOG_FILE_SIZE_KEY, "log_file_size", DEFAULT_LOG_FILE_SIZE, 25, NO_TRACE)                \
    X(get_event_max_response_time, MAX_EVENT_RESPONSE_TIME_KEY, "max_event_response_time",                             \
      DEFAULT_MAX_EVENT_RESPONSE_TIME, 55, TRACE)                                                                      \
    X(get_event_grouping_time_gap, EVENT_GROUPING_TIME_GAP_KEY, "event_grouping_time_gap",                             \
      DEFAULT_EVENT_GROUPING_TIME_GAP, 1, TRACE)                                                                       \
    X(get_event_queue_size_threshold, EVENT_QUEUE_SIZE_THRESHOLD_KEY, "event_queue_size_threshold",                    \
      DEFAULT_EVENT_QUEUE_SIZE_THRESHOLD, 2048, TRACE)                                                                 \
    X(get_max_events_client_handle, MAX_EVENTS_CLIENT_HANDLE_KEY, "max_events_client_handle",                          \
      DEFAULT_MAX_EVENTS_CLIENT_HANDLE, 30, TRACE)                                                                     \
    X(get_max_events_retrievable, MAX_EVENTS_RETRIEVE_COUNT_KEY, "max_events_retrieve_count",                          \
      DEFAULT_MAX_EVENTS_RETRIEVE_COUNT, 30, TRACE)                                                                    \
    X(get_max_events_downloadable, MAX_EVENTS_DOWNLOAD_COUNT_KEY, "max_events_download_count",                         \
      DEFAULT_MAX_EVENTS_DOWNLOAD_COUNT, 300, TRACE)                                                                   \
    X(get_monitorlog_level, MONITOR_LOG_LEVEL_KEY, "monitor_log_level", DEFAULT_MONITOR_LOG_LEVEL, 1, TRACE)           \
    X(getUserOptionToRetrieveEventList, RETRIEVE_RANGE_OF_EVENTS_SINCE_KEY, "retrieve_range_of_events_since",          \
      DEFAULT_RETRIEVE_RANGE_OF_EVENTS_SINCE, 0, TRACE)                                                                \
    X(get_boot_event_count, BOOT_EVENT_COUNT_KEY, "boot_event_count", DEFAULT_BOOT_EVENT_COUNT, 30, TRACE)             \
    X(get_Grp_evt_threshhold, GRP_EVT_THRESHHOLD_KEY, "grp_evt_threshhold", DEFAULT_GRP_EVT_THRESHHOLD, 3, TRACE)      \
    X(get_Grp_evt_sleep_itr, GRP_EVT_SLEEP_ITR_KEY, "grp_evt_sleep_itr", DEFAULT_GRP_EVT_SLEEP_ITR, 2, TRACE)          \
    X(get_PD_evt_cnt_start_grp, PD_EVT_CNT_START_GRP_KEY, "pd_evt_cnt_start_grp", DEFAULT_PD_EVT_CNT_START_GRP, 9,     \
      TRACE)                                                                                                           \
    X(get_events_callback_at_once_vmware, EVENTS_CALLBACK_AT_ONCE_VMWARE_KEY, "events_callback_at_once_vmware",        \
      DEFAULT_EVENTS_CALLBACK_AT_ONCE_VMWARE, 0, TRACE)                                                                \
    X(get_events_callback_at_once_count, EVENT_COUNT_TO_AEN_PROCESS_KEY, "event_count_to_aen_process",                 \
      DEFAULT_EVENT_COUNT_TO_AEN_PROCESS, 30, TRACE)                                                                   \
    X(getCtrlGenApiVersion, CTRL_GEN_API_VER_KEY, "ctrl_gen_api_ver", DEFAULT_CTRL_GEN_API_VER, 255, TRACE)            \
    X(getRepositoryCacheMode, REPOSITORY_CACHE_MODE_KEY, "repository_cache_mode", DEFAULT_REPOSITORY_CACHE_MODE, 0,    \
      TRACE)                                                                                                           \
    X(getRepositoryRetryCount, REPOSITORY_RETRY_COUNTER_KEY, "repository_retry_counter",                               \
      DEFAULT_REPOSITORY_RETRY_COUNTER, 8, TRACE)                                                                      \
    X(getTarkonCacheCounter, TARKON_CACHE_COUNTER_KEY, "tarkon_cache_counter", DEFAULT_TARKON_CACHE_COUNTER, 5, TRACE) \
    X(get_time_sync_interval, CONTROLLER_TIME_SYNC_INTERVAL_KEY, "controller_time_sync_interval",                      \
      DEFAULT_CONTROLLER_TIME_SYNC_INTERVAL, 60, TRACE)                                                                \
    X(get_ctrl_discover_interval, CONTROLLER_DISCOVER_INTERVAL_KEY, "controller_discover_interval",                    \
      DEFAULT_CONTROLLER_DISCOVER_INTERVAL, 3, TRACE)                                                                  \
    X(get_cache_warmup_budget, CACHE_WARMUP_BUDGET_KEY, "cache_warmup_budget", DEFAULT_CACHE_WARMUP_BUDGET, 60, TRACE) \
    X(get_controller_answer_wait, CONTROLLER_ANSWER_WAIT_KEY, "controller_answer_wait",                                \
      DEFAULT_CONTROLLER_ANSWER_WAIT, 10, TRACE)                                                                       \
    X(getVolatileDataUpdateTime, VOLATILE_DATA_UPDATE_INTERVAL_KEY, "volatile_data_update_interval",                   \
      DEFAULT_VOLATILE_DATA_UPDATE_INTERVAL, 300, TRACE)                                                               \
    X(getDriveLocateTimeInterval, DRIVES_LOCATE_INTERVAL_KEY, "drives_locate_interval",                                \
      DEFAULT_DRIVES_LOCATE_INTERVAL, 300, TRACE)                                                                      \
    X(getVirtualSGPIODisplayValue, EMPTY_SGPIO_DISPLAY_KEY, "empty_SGPIO_display", DEFAULT_EMPTY_SGPIO_DISPLAY, 1,     \
      TRACE)                                                                                                           \
    X(getBaseForDriveCapacityCalculation, BASE_FOR_DRIVE_CAPACITY_CALCULATION_KEY,                                     \
      "base_for_drive_capacity_calculation", DEFAULT_BASE_FOR_DRIVE_CAPACITY_CALCULATION, 1024, TRACE)                 \
    X(get_installation_oem_type, LOCALE_KEY, "locale", DEFAULT_LOCALE, 1, TRACE)                                       \
    X(get_controller_log_max_bytes, CONTROLLER_LOG_MAX_BYTES_KEY, "controller_log_max_bytes",                          \
      DEFAULT_CONTROLLER_LOG_MAX_BYTES, 67108864, TRACE)                                                               \
    X(get_slp_find_service_interval, SLP_FIND_SERVICE_INTERVAL_KEY, "slp_find_service_interval",                       \
      DEFAULT_SLP_FIND_SERVICE_INTERVAL, 60, NO_TRACE)                                                                 \
    X(get_slp_find_service_strictness, SLP_FIND_SERVICE_STRICTNESS_KEY, "slp_find_service_strictness",                 \
      DEFAULT_SLP_FIND_SERVICE_STRICTNESS, 0, NO_TRACE)                                                                \
    X(get_enable_multicast, ENABLE_MULTICAST_KEY, "enable_multicast", DEFAULT_ENABLE_MULTICAST, 0, NO_TRACE)           \
    X(getIPChangePollingInterval, IP_POLLING_INTERVAL_KEY, "ip_polling_interval", DEFAULT_IP_POLLING_INTERVAL, 60,     \
      NO_TRACE)                                                                                                        \
    X(getManualDiscoveryProtocolValue, MANUAL_DISCOVERY_PROTOCOL_TYPE_KEY, "manual_discovery_protocol_type",           \
      DEFAULT_MANUAL_DISCOVERY_PROTOCOL_TYPE, 0, TRACE)                                                                \
    X(get_CLT_max_element_select_count, CLT_MAX_ELEMENT_SELECT_CNT, "clt_max_element_select_cnt",                      \
      CLT_DEFAULT_MAX_ELEMENT_SELECT_CNT, 32, TRACE)                                                                   \
    X(get_CLT_server_mode, CLT_SERVER_MODE, "clt_server_mode", CLT_DEFAULT_SERVER_MODE, 0, TRACE)                      \
    X(get_CLT_schedule_mode, CLT_SCHEDULE_MODE, "clt_schedule_mode", CLT_DEFAULT_SCHEDULE_MODE, 1, TRACE)              \
    X(get_CLT_max_resp_time_vd, CLT_MAX_RESP_TIME_VD, "clt_max_resp_time_vd", CLT_DEFAULT_MAX_RESP_TIME_VD, 4000,      \
      TRACE)                                                                                                           \
    X(get_CLT_max_resp_time_pd, CLT_MAX_RESP_TIME_PD, "clt_max_resp_time_pd", CLT_DEFAULT_MAX_RESP_TIME_PD, 8000, TRACE)

// Row: getter, key constant, key, default constant, default, case.
#define ZALTRA_TEXT_SETTINGS(X)                                                                                        \
    X(get_listening_port, LISTENING_PORT_KEY, "listening_port", DEFAULT_LISTENING_PORT, "9000", AS_STORED)             \
    X(get_client_port, CLIENT_LISTENING_PORT_KEY, "client_listening_port", DEFAULT_CLIENT_LISTENING_PORT, "2463",      \
      AS_STORED)                                                                                                       \
    X(get_uri_prefix, URI_PREFIX_KEY, "uri_prefix", DEFAULT_URI_PREFIX, "/orvane/storage/qx/api", LOWER_CASE)          \
    X(getLDAPServer, LDAP_SERVER_KEY, "ldap_server", DEFAULT_LDAP_SERVER, "", AS_STORED)                               \
    X(getLDAPProtocolVersion, LDAP_PROTOCOL_VERSION_KEY, "ldap_protocol_version", DEFAULT_LDAP_PROTOCOL_VERSION, "v3", \
      AS_STORED)                                                                                                       \
    X(getLDAPBindingMode, LDAP_BINDING_KEY, "ldap_binding", DEFAULT_LDAP_BINDING, "BASIC", AS_STORED)                  \
    X(getLDAPDNDetails, DN_DETAILS_KEY, "dn_details", DEFAULT_DN_DETAILS, "", AS_STORED)                               \
    X(get_firmware_file_loc, FW_DIR_KEY, "FW_DIR", DEFAULT_FW_DIR, "/server/upload_files", LOWER_CASE)                 \
    X(getNATDetails, NAT_IPV4_IPV6_KEY, "nat_ipv4_ipv6", DEFAULT_NAT_IPV4_IPV6, "", AS_STORED)                         \
    X(getPrivateIPRangeDetails, PRIVATE_IP_RANGE_KEY, "private_ip_range", DEFAULT_PRIVATE_IP_RANGE, "", AS_STORED)     \
    X(get_smtp_ca_bundle, SMTP_CA_BUNDLE_KEY, "smtp_ca_bundle", DEFAULT_SMTP_CA_BUNDLE, "", AS_STORED)

// Row: getter, key constant, key, default constant, default.
// A flag is true when its lower-cased text is "true" or "1".
#define ZALTRA_FLAG_SETTINGS(X)                                                                                     \
    X(get_statistics_mode, STATISTICS_MODE_KEY, "statistics_mode", DEFAULT_STATISTICS_MODE, true)                   \
    X(get_bypass_authentication, BYPASS_AUTHENTICATION_KEY, "bypass_authentication", DEFAULT_BYPASS_AUTHENTICATION, \
      false)                                                                                                        \
    X(getLDAPMode, LDAP_MODE_KEY, "ldap_mode", DEFAULT_LDAP_MODE, false)                                            \
    X(getLDAPAccessMode, LDAP_ACCESS_MODE_KEY, "readOnly", DEFAULT_LDAP_ACCESS_MODE, true)

// Row: getter, key constant, key, default constant, default.
// A port number reads like a number and is then sign-extended to 64 bits.
#define ZALTRA_PORT_SETTINGS(X) \
    X(getLDAPPortNumber, LDAP_PORT_NUMBER_KEY, "ldap_port_number", DEFAULT_LDAP_PORT_NUMBER, 389)

// Row: getter, path below the home, case, copy source. The copy source,
// when given, is the file provided by the installation that becomes the
// per-installation copy on first use.
#define ZALTRA_LOCATIONS(X)                                                                                      \
    X(get_alert_config_file, "/vital/config-current.json", LOWER_CASE, "/data/conf/monitor/config-current.json") \
    X(get_default_alert_config_file, "/data/conf/monitor/config-default.json", LOWER_CASE, nullptr)              \
    X(get_event_code_loc, "/data/conf/monitor/eventcode.ini", AS_STORED, nullptr)                                \
    X(get_event_code_loc8, "/data/conf/monitor/eventcode8.ini", AS_STORED, nullptr)                              \
    X(get_key_store_loc, "/vital/key.store", AS_STORED, "/bin/key.store")                                        \
    X(get_value_store_loc, "/vital/value.store", AS_STORED, "/bin/value.store")                                  \
    X(get_smtp_server_loc, "/vital/smtpServer", AS_STORED, "/bin/smtpServer")                                    \
    X(getPluginPath, "/lib64/", LOWER_CASE, nullptr)                                                             \
    X(getLocalePath, "/data/conf/languages/", LOWER_CASE, nullptr)                                               \
    X(get_monitorlog_filepath, "/data/conf/monitor/logs/", LOWER_CASE, nullptr)                                  \
    X(getManagedServerPath, "/bin/managedservers/", LOWER_CASE, nullptr)

// Row: getter, key constant, key, file name in the language folder. Each
// getter comes with a language argument and without one (meaning "en-US").
#define ZALTRA_LANGUAGE_LOCATIONS(X)                                              \
    X(getHealthSpecFile, HEALTH_SPEC_KEY, "health_spec", "healthspec.json")       \
    X(get_alert_param_loc, ALERT_PARAM_KEY, "alert_param", "alertparam.ini")      \
    X(get_event_spec_loc, EVENT_SPEC_KEY, "event_spec", "qx_events_spec.ini")     \
    X(get_event_spec_loc8, EVENT8_SPEC_KEY, "event8_spec", "qx8_events_spec.ini") \
    X(get_error_spec_loc, ERROR_SPEC_KEY, "error_spec", "qx_errors_spec.ini")

namespace launcher {

class Preferences {
public:
    static Preferences* get_instance();

    // Reads the configuration file that the OS services name for this
    // installation, or SERVER_CONFIG_FILE_NAME when they name none.
    Preferences();
    // Reads the given file instead; used to inspect a configuration file
    // other than the running one.
    explicit Preferences(const std::string& configFile);
    virtual ~Preferences();

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    static constexpr const char* SERVER_CONFIG_FILE_NAME = "../data/conf/Zaltra.conf";

#define ZALTRA_DECLARE_NUMBER(getter, keyName, key, defName, def, trace) \
    static constexpr const char* keyName = key;                          \
    static constexpr unsigned int defName = def;                         \
    unsigned int getter() const;
#define ZALTRA_DECLARE_TEXT(getter, keyName, key, defName, def, textCase) \
    static constexpr const char* keyName = key;                           \
    static constexpr const char* defName = def;                           \
    std::string getter() const;
#define ZALTRA_DECLARE_FLAG(getter, keyName, key, defName, def) \
    static constexpr const char* keyName = key;                 \
    static constexpr bool defName = def;                        \
    bool getter() const;
#define ZALTRA_DECLARE_PORT(getter, keyName, key, defName, def) \
    static constexpr const char* keyName = key;                 \
    static constexpr std::uint64_t defName = def;               \
    std::uint64_t getter() const;

    ZALTRA_NUMBER_SETTINGS(ZALTRA_DECLARE_NUMBER)
    ZALTRA_TEXT_SETTINGS(ZALTRA_DECLARE_TEXT)
    ZALTRA_FLAG_SETTINGS(ZALTRA_DECLARE_FLAG)
    ZALTRA_PORT_SETTINGS(ZALTRA_DECLARE_PORT)

#undef ZALTRA_DECLARE_NUMBER
#undef ZALTRA_DECLARE_TEXT
#undef ZALTRA_DECLARE_FLAG
#undef ZALTRA_DECLARE_PORT

    // Settings whose getters do more than convert the stored text.

    static constexpr const char* PERF_DURATION_KEY = "perf_duration";
    static constexpr unsigned int DEFAULT_PERF_DURATION = 15;
    // A stored 0 or non-numeric value counts as absent.
    unsigned int get_perf_polling_duration() const;

    static constexpr const char* EMAIL_PASSWORD_MODE_KEY = "email_password_mode";
    static constexpr unsigned int DEFAULT_EMAIL_PASSWORD_MODE = 0;
    // 0 or 1; anything else falls back to 0 with a warning.
    unsigned int get_email_password_mode() const;

    // Group names of the other platform's defaults are translated to this
    // platform's names.
    static constexpr const char* FULL_ACCESS_GROUPS_KEY = "full_access_groups";
    static constexpr const char* DEFAULT_FULL_ACCESS_GROUPS = "Administrators";
    static constexpr const char* DEFAULT_FULL_ACCESS_GROUPS_NON_WINDOWS = "root";
    std::string getFullAccessGroups() const;

    static constexpr const char* READONLY_ACCESS_GROUPS_KEY = "readonly_access_groups";
    static constexpr const char* DEFAULT_READ_ONLY_ACCESS_GROUPS = "Authenticated Users";
    static constexpr const char* DEFAULT_READ_ONLY_ACCESS_GROUPS_NON_WINDOWS = "users";
    std::string getReadOnlyAccessGroups() const;

    // The built-in subject of the self-signed certificate; the stored
    // SUB_NAME line is written out but never read back.
    static constexpr const char* SUB_NAME_KEY = "SUB_NAME";
    std::string get_subject_name() const;

    // Lower-cases the caller's folder and keeps it in memory for the rest of
    // the process. Throws utils::AppException when the file has no FW_DIR.
    void set_firmware_file_loc(std::string& folder) const;

    // Data file locations below the installation's home path.

    static constexpr const char* DEFAULT_LANGUAGE = "en-US";

    // Read while the logger starts, so it never logs.
    static constexpr const char* LOG_FILE_KEY = "log_file";
    std::string get_log_file_loc() const;

    // The keys under which the generated configuration file records the
    // locations; the getters derive every location from the home path.
    static constexpr const char* ALERT_CONFIG_CURRENT_KEY = "alert_config-current";
    static constexpr const char* EVENT_CODE_KEY = "event_code";
    static constexpr const char* EVENT8_CODE_KEY = "event8_code";
    static constexpr const char* KEY_STORE_KEY = "key_store";
    static constexpr const char* VALUE_STORE_KEY = "value_store";
    static constexpr const char* SMTP_SERVER_KEY = "smtp_server";
    static constexpr const char* PLUGIN_PATH_KEY = "PLUGIN_PATH";
    static constexpr const char* LOCALE_PATH_KEY = "LOCALE_PATH";
    static constexpr const char* MONITOR_LOG_PATH_KEY = "monitor_log_path";
    static constexpr const char* MANAGED_SERVER_PATH_KEY = "MANAGED_SERVER_PATH";

#define ZALTRA_DECLARE_LOCATION(getter, path, textCase, source) std::string getter() const;
#define ZALTRA_DECLARE_LANGUAGE_LOCATION(getter, keyName, key, file) \
    static constexpr const char* keyName = key;                      \
    std::string getter() const;                                      \
    std::string getter(std::string language) const;

    ZALTRA_LOCATIONS(ZALTRA_DECLARE_LOCATION)
    ZALTRA_LANGUAGE_LOCATIONS(ZALTRA_DECLARE_LANGUAGE_LOCATION)

#undef ZALTRA_DECLARE_LOCATION
#undef ZALTRA_DECLARE_LANGUAGE_LOCATION

    // Writes the whole configuration, with its comments, to home +
    // relativePath (".." + relativePath without a home). Throws
    // utils::AppException when the file cannot be written.
    void generate_config_file(std::string relativePath) const;

private:
    enum Trace { TRACE, NO_TRACE };
    enum Case { AS_STORED, LOWER_CASE };

    // Marks this thread as building the process-wide object while it lives.
    struct FirstUse {
        FirstUse();
        ~FirstUse();
    };
    struct DefaultsOnly {};
    explicit Preferences(FirstUse);
    // No file at all: every getter answers its default.
    explicit Preferences(DefaultsOnly);

    // False when the key is absent (or there is no file).
    bool lookup(const char* key, std::string& value) const;

    unsigned int readNumber(const char* getter, const char* key, unsigned int fallback, Trace trace) const;
    std::string readText(const char* getter, const char* key, const char* fallback, Case textCase) const;
    bool readFlag(const char* getter, const char* key, bool fallback) const;
    std::uint64_t readPort(const char* getter, const char* key, std::uint64_t fallback) const;
    std::string location(const char* getter, const std::string& relativePath, Case textCase,
                         const char* copySource) const;

    std::unique_ptr<utils::KeyValueParser> m_parser;
};

}  // namespace launcher
