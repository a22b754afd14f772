/*
 * Checks how configuration objects answer their getters when built over small files in a temporary
 * home. A table pairs configuration keys with getters whose results are turned into text, so one
 * loop can compare numbers, flags and texts alike. Tests of conversions and malformed content find
 * their getter in the same table by key and bring their own file text and expected answer. Other
 * tests cover the firmware folder, the certificate subject and the fixed or copied file locations.
 * The process-wide object is read in child processes, since its first use decides which file it
 * holds for good.
 */
#include "libsysbase/Preferences.h"

#include "libsysbase/AppException.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using launcher::Preferences;
namespace fs = boost::filesystem;

namespace {

using Getter = std::function<std::string(const Preferences&)>;

// The overload is chosen by the getter's exact return type. A getter returning plain int would not
// compile here, because int converts equally well to unsigned int, std::uint64_t and bool.
std::string show(unsigned int value) { return std::to_string(value); }
std::string show(std::uint64_t value) { return std::to_string(value); }
// Flags become words, so an expected flag in the tables is written true or false, whatever text
// the file holds. A getter returning const char* would also land here, since a pointer converts to
// bool before it converts to std::string.
std::string show(bool value) { return value ? "true" : "false"; }
std::string show(const std::string& value) { return value; }

// Result is deduced from the member pointer, which lets getters of different return types share
// one Getter type. Only const getters without parameters fit the signature.
template <typename Result>
Getter of(Result (Preferences::*getter)() const)
{
    // The lambda holds just the member pointer; the object arrives with the call. One row can
    // therefore be asked of many Preferences objects and keeps none of them alive.
    return [getter](const Preferences& preferences) { return show((preferences.*getter)()); };
}

// In each row absent differs from present, so a getter that ignored its key would fail one of the
// two table tests. Stored and present differ where the getter converts: statistics_mode stored as
// 0 answers false, and uri_prefix stored as /Custom/API answers /custom/api.
struct Setting {
    const char* key;
    Getter get;
    const char* absent;   // answer without a line for the key
    const char* stored;   // value text of the line
    const char* present;  // answer with that line
};

// One row per getter of a configuration key.
const std::vector<Setting>& settings()
{
    using P = Preferences;
    // Built once, at the first call, and kept until the process ends, so references to rows stay
    // valid. Settings with the same default get different stored values, for instance 31, 32 and
    // 33 for three event counts that default to 30; a getter reading its neighbour's key is then
    // noticed.
    static const std::vector<Setting> rows = {
        {"listening_port", of(&P::get_listening_port), "9000", "9100", "9100"},
        {"listening_port_backlog", of(&P::get_listening_port_backlog), "256", "64", "64"},
        {"client_listening_port", of(&P::get_client_port), "2463", "2464", "2464"},
        {"request_max_thread_count", of(&P::get_max_processing_threads_count), "15", "20", "20"},
        {"uri_prefix", of(&P::get_uri_prefix), "/orvane/storage/qx/api", "/Custom/API", "/custom/api"},
        {"session_timeout", of(&P::get_session_timeout), "180", "60", "60"},
        {"max_user_count", of(&P::get_max_user_count), "9", "4", "4"},
        {"statistics_mode", of(&P::get_statistics_mode), "true", "0", "false"},
        {"installation_type", of(&P::getInstallationType), "0", "1", "1"},
        {"bypass_authentication", of(&P::get_bypass_authentication), "false", "TRUE", "true"},
        {"protocol_type", of(&P::getProtocolValue), "0", "1", "1"},
        {"full_access_groups", of(&P::getFullAccessGroups), "root", "wheel", "wheel"},
        {"readonly_access_groups", of(&P::getReadOnlyAccessGroups), "users", "staff", "staff"},
        {"ldap_mode", of(&P::getLDAPMode), "false", "1", "true"},
        {"ldap_server", of(&P::getLDAPServer), "", "Ldap.Local", "Ldap.Local"},
        {"ldap_protocol_version", of(&P::getLDAPProtocolVersion), "v3", "v2", "v2"},
        {"ldap_binding", of(&P::getLDAPBindingMode), "BASIC", "Digest", "Digest"},
        {"dn_details", of(&P::getLDAPDNDetails), "", "ou-users", "ou-users"},
        {"ldap_port_number", of(&P::getLDAPPortNumber), "389", "636", "636"},
        {"readOnly", of(&P::getLDAPAccessMode), "true", "false", "false"},
        {"log_level", of(&P::get_log_level), "64", "8", "8"},
        {"log_cache_mode", of(&P::get_log_file_cache_mode), "1", "0", "0"},
        {"log_file_count", of(&P::get_log_file_count), "4", "7", "7"},
        {"log_file_size", of(&P::get_log_file_size_in_mb), "25", "10", "10"},
        {"max_event_response_time", of(&P::get_event_max_response_time), "55", "30", "30"},
        {"max_sessionless_requests", of(&P::get_max_sessionless_requests), "64", "16", "16"},
        {"max_answers_built_at_once", of(&P::get_max_answers_built_at_once), "0", "3", "3"},
        {"max_unsent_answers_mb", of(&P::get_max_unsent_answers_mb), "256", "16", "16"},
        {"controller_answer_wait", of(&P::get_controller_answer_wait), "10", "2", "2"},
        {"allocator_heaps", of(&P::get_allocator_heaps), "4", "8", "8"},
        {"scheduled_job_shutdown_wait", of(&P::get_scheduled_job_shutdown_wait), "30", "2", "2"},
        {"event_grouping_time_gap", of(&P::get_event_grouping_time_gap), "1", "0", "0"},
        {"event_queue_size_threshold", of(&P::get_event_queue_size_threshold), "2048", "100", "100"},
        {"max_events_client_handle", of(&P::get_max_events_client_handle), "30", "31", "31"},
        {"max_events_retrieve_count", of(&P::get_max_events_retrievable), "30", "32", "32"},
        {"max_events_download_count", of(&P::get_max_events_downloadable), "300", "301", "301"},
        {"monitor_log_level", of(&P::get_monitorlog_level), "1", "255", "255"},
        {"retrieve_range_of_events_since", of(&P::getUserOptionToRetrieveEventList), "0", "2", "2"},
        {"boot_event_count", of(&P::get_boot_event_count), "30", "33", "33"},
        {"grp_evt_threshhold", of(&P::get_Grp_evt_threshhold), "3", "4", "4"},
        {"grp_evt_sleep_itr", of(&P::get_Grp_evt_sleep_itr), "2", "5", "5"},
        {"pd_evt_cnt_start_grp", of(&P::get_PD_evt_cnt_start_grp), "9", "11", "11"},
        {"events_callback_at_once_vmware", of(&P::get_events_callback_at_once_vmware), "0", "1", "1"},
        {"event_count_to_aen_process", of(&P::get_events_callback_at_once_count), "30", "40", "40"},
        {"email_password_mode", of(&P::get_email_password_mode), "0", "1", "1"},
        {"ctrl_gen_api_ver", of(&P::getCtrlGenApiVersion), "255", "8", "8"},
        {"repository_cache_mode", of(&P::getRepositoryCacheMode), "0", "1", "1"},
        {"repository_retry_counter", of(&P::getRepositoryRetryCount), "8", "3", "3"},
        {"tarkon_cache_counter", of(&P::getTarkonCacheCounter), "5", "6", "6"},
        {"controller_time_sync_interval", of(&P::get_time_sync_interval), "60", "15", "15"},
        {"controller_discover_interval", of(&P::get_ctrl_discover_interval), "3", "0", "0"},
        {"volatile_data_update_interval", of(&P::getVolatileDataUpdateTime), "300", "600", "600"},
        {"perf_duration", of(&P::get_perf_polling_duration), "15", "20", "20"},
        {"drives_locate_interval", of(&P::getDriveLocateTimeInterval), "300", "120", "120"},
        {"empty_SGPIO_display", of(&P::getVirtualSGPIODisplayValue), "1", "0", "0"},
        {"base_for_drive_capacity_calculation", of(&P::getBaseForDriveCapacityCalculation), "1024", "1000", "1000"},
        {"FW_DIR", of(&P::get_firmware_file_loc), "/server/upload_files", "/Data/Upload_Files", "/data/upload_files"},
        {"locale", of(&P::get_installation_oem_type), "1", "3", "3"},
        {"slp_find_service_interval", of(&P::get_slp_find_service_interval), "60", "90", "90"},
        {"slp_find_service_strictness", of(&P::get_slp_find_service_strictness), "0", "2", "2"},
        {"enable_multicast", of(&P::get_enable_multicast), "0", "1", "1"},
        {"ip_polling_interval", of(&P::getIPChangePollingInterval), "60", "45", "45"},
        {"manual_discovery_protocol_type", of(&P::getManualDiscoveryProtocolValue), "0", "1", "1"},
        {"nat_ipv4_ipv6", of(&P::getNATDetails), "", "10.0.0.1", "10.0.0.1"},
        {"private_ip_range", of(&P::getPrivateIPRangeDetails), "", "10,169", "10,169"},
        {"smtp_ca_bundle", of(&P::get_smtp_ca_bundle), "", "/etc/Zaltra/Mail-CAs.pem", "/etc/Zaltra/Mail-CAs.pem"},
        {"clt_max_element_select_cnt", of(&P::get_CLT_max_element_select_count), "32", "16", "16"},
        {"clt_server_mode", of(&P::get_CLT_server_mode), "0", "2", "2"},
        {"clt_schedule_mode", of(&P::get_CLT_schedule_mode), "1", "0", "0"},
        {"clt_max_resp_time_vd", of(&P::get_CLT_max_resp_time_vd), "4000", "5000", "5000"},
        {"clt_max_resp_time_pd", of(&P::get_CLT_max_resp_time_pd), "8000", "9000", "9000"},
    };
    return rows;
}

// Finds a row by the text of its key, for tests that bring their own stored and expected values
// and need only the getter.
const Setting& settingFor(const std::string& key)
{
    for (const Setting& row : settings()) {
        if (key == row.key) return row;
    }
    // A key misspelt in a case table stops the test with an exception naming the key, instead of
    // skipping the case unnoticed.
    throw std::logic_error("no table row for " + key);
}

// googletest builds a new fixture object for each test, so the tests below do not share a home or
// the files in it.
class PreferencesTest : public ::testing::Test {
protected:
    // A Preferences object over a configuration file with this content.
    std::unique_ptr<Preferences> withFile(const std::string& content)
    {
        // The path is the same on each call, so a test that calls this in a loop has one test.conf
        // holding the latest content. The object is built right after its own content is written.
        return std::make_unique<Preferences>(home.write("data/conf/test.conf", content));
    }

    testing_home::TempHome home;
};

// Asks for the defaults twice, since a file that lacks the key and a file that does not exist are
// separate ways to have no value.
TEST_F(PreferencesTest, EveryGetterAnswersItsDefaultWithoutItsKey)
{
    // The file exists and has a line, but that line is a comment, so no key is set.
    const auto empty = withFile("# nothing set\n");
    // This path is never written. Building the object over it must succeed, because an exception
    // here would end the test before the loop.
    const Preferences missing(home.path("data/conf/none.conf"));
    for (const Setting& row : settings()) {
        EXPECT_EQ(row.get(*empty), row.absent) << row.key << " in an empty file";
        EXPECT_EQ(row.get(missing), row.absent) << row.key << " without a file";
    }
}

// Puts all keys into a single file, so that similar names have to be told apart. listening_port,
// listening_port_backlog and client_listening_port stand together and must answer 9100, 64 and
// 2464.
TEST_F(PreferencesTest, EveryGetterAnswersTheValueOfItsKey)
{
    std::string content;
    // Each row adds one line such as session_timeout = 60, with one space on either side of the
    // separator that must not show up in the answers.
    for (const Setting& row : settings()) content += std::string(row.key) + " = " + row.stored + "\n";
    const auto all = withFile(content);
    for (const Setting& row : settings()) EXPECT_EQ(row.get(*all), row.present) << row.key;
}

// The counterpart of the full file: a single line is present, and the getters of the other keys
// must still give their defaults.
TEST_F(PreferencesTest, OneKeyChangesOnlyItsOwnGetter)
{
    const auto one = withFile("session_timeout = 60\n");
    for (const Setting& row : settings()) {
        // The expected answer is 60 for the one key that was written and the row's default for the
        // rest. It shows a getter that falls back to a foreign key.
        EXPECT_EQ(row.get(*one), std::string(row.key) == "session_timeout" ? "60" : row.absent) << row.key;
    }
}

// Numbers are kept per thread between reads: objects made one after the
// other, often at the same address, still answer from their own files.
TEST_F(PreferencesTest, EachObjectAnswersItsOwnNumbersReadAfterOneAnother)
{
    // The timeout changes on each round and the base alternates, so a number left over from the
    // previous object is wrong in both. Round 3 expects 3 and 1024, round 4 expects 4 and 1000.
    // The object dies at the end of its round, which frees its address for the next one.
    for (int i = 1; i <= 40; ++i) {
        const auto one = withFile("session_timeout = " + std::to_string(i) + "\nbase_for_drive_capacity_calculation = " +
                                  (i % 2 == 0 ? "1000" : "1024") + "\n");
        // Asked twice on purpose: the first read has to replace a number kept for an earlier
        // object, and the second has to give the same answer once this object's number is kept.
        EXPECT_EQ(one->get_session_timeout(), static_cast<unsigned int>(i));
        EXPECT_EQ(one->get_session_timeout(), static_cast<unsigned int>(i));
        EXPECT_EQ(one->getBaseForDriveCapacityCalculation(), i % 2 == 0 ? 1000u : 1024u) << i;
    }
}

// Shows what a present but odd value turns into. A stored -1 wraps to the largest value of the
// getter's type: 4294967295 for the 32-bit session timeout, 18446744073709551615 for the 64-bit
// LDAP port. Text without digits gives 0 there, while perf_duration treats that 0 as absent and
// answers 15.
TEST_F(PreferencesTest, StoredTextsConvertByTheKindOfTheSetting)
{
    struct Case {
        const char* key;
        std::string stored;
        const char* expected;
    } cases[] = {
        // numbers read like atoi; a present value never falls back
        {"session_timeout", "abc", "0"},
        {"session_timeout", "-1", "4294967295"},
        {"session_timeout", "", "0"},
        {"session_timeout", "12abc", "12"},
        {"session_timeout", "+7", "7"},
        {"ldap_port_number", "-1", "18446744073709551615"},
        {"ldap_port_number", "abc", "0"},
        // flags
        {"statistics_mode", "TRUE", "true"},
        {"statistics_mode", "1", "true"},
        {"statistics_mode", "yes", "false"},
        {"statistics_mode", "", "false"},
        {"readOnly", "0", "false"},
        // texts
        {"uri_prefix", "/MiXed/Path", "/mixed/path"},
        {"listening_port", "", ""},
        {"ldap_binding", "Basic", "Basic"},
        // zero counts as absent for the collection duration
        {"perf_duration", "0", "15"},
        {"perf_duration", "x", "15"},
        {"perf_duration", "", "15"},
        {"perf_duration", "20", "20"},
        // only 0 and 1 are modes
        {"email_password_mode", "1", "1"},
        {"email_password_mode", "2", "0"},
        {"email_password_mode", "-1", "0"},
        {"email_password_mode", "", "0"},
        {"email_password_mode", "abc", "0"},
        // group names of the other platform are translated
        {"full_access_groups", "Administrators", "root"},
        {"full_access_groups", "administrators", "administrators"},
        {"full_access_groups", "admins,ops", "admins,ops"},
        {"readonly_access_groups", "Authenticated Users", "users"},
        {"readonly_access_groups", "guests", "guests"},
    };
    for (const Case& c : cases) {
        // The file holds only this case's line. With an empty stored text the key is still
        // present, so session_timeout answers 0 and not its default of 180.
        const auto preferences = withFile(std::string(c.key) + " = " + c.stored + "\n");
        // Only the getter is taken from the row; its stored and present texts play no part here.
        // The brackets in the message make empty values and blanks visible.
        EXPECT_EQ(settingFor(c.key).get(*preferences), c.expected) << c.key << " = [" << c.stored << "]";
    }
}

// Pins down how far a damaged line reaches. A key without a separator counts as present with an
// empty value, so session_timeout answers 0, not 180. A line with an empty key is passed over and
// the next line is still read.
TEST_F(PreferencesTest, MalformedFilesGiveDefaultsForWhatTheyCannotSay)
{
    // The line is 2008 characters long with its line break. Reading stops there: session_timeout
    // before it keeps 61, while max_user_count after it answers its default 9 instead of the 4 in
    // the file.
    const std::string tooLong = "note = " + std::string(2000, 'n') + "\n";
    struct Case {
        const char* label;
        // A std::string, because one case holds a zero byte. That byte is appended separately,
        // since inside the literal it would end the text; the value 6, zero byte, 0 is then read
        // as 6 and not 60.
        std::string content;
        // Several keys can be listed for one content, to check both the damaged spot and the lines
        // around it.
        std::vector<std::pair<const char*, const char*>> expected;  // key, answer
    } cases[] = {
        {"line without separator",
         "session_timeout\nmax_user_count = 4\n",
         {{"session_timeout", "0"}, {"max_user_count", "4"}}},
        {"empty key", "= 60\nsession_timeout = 61\n", {{"session_timeout", "61"}}},
        {"value cut at a second separator", "uri_prefix = /a=b\n", {{"uri_prefix", "/a"}}},
        {"first line wins", "log_level = 8\nlog_level = 255\n", {{"log_level", "8"}}},
        {"over-long line ends the reading",
         "session_timeout = 61\n" + tooLong + "max_user_count = 4\n",
         {{"session_timeout", "61"}, {"max_user_count", "9"}}},
        {"binary bytes",
         std::string("\x01\x02\xff = \x80\nsession_timeout = 6") + std::string(1, '\0') + "0\nlog_level\xff = 8\n",
         {{"session_timeout", "6"}, {"log_level", "64"}}},
        {"key case matters", "Session_Timeout = 61\n", {{"session_timeout", "180"}}},
        {"comment marker inside the value", "listening_port = 9100 # test\n", {{"listening_port", "9100 # test"}}},
        {"carriage returns",
         "session_timeout = 61\r\nstatistics_mode = false\r\n",
         {{"session_timeout", "61"}, {"statistics_mode", "false"}}},
    };
    for (const Case& c : cases) {
        // One object answers all the keys of the case, so the expectations describe a single
        // reading of the content.
        const auto preferences = withFile(c.content);
        for (const auto& expected : c.expected) {
            EXPECT_EQ(settingFor(expected.first).get(*preferences), expected.second)
                << c.label << ": " << expected.first;
        }
    }
}

// The setter changes the value held by the object and leaves the file alone, so an object built
// later from the same file would start with the old folder.
TEST_F(PreferencesTest, FirmwareFolderChangesInMemoryInLowerCase)
{
    const std::string content = "FW_DIR = /server/upload_files\n";
    const auto preferences = withFile(content);
    std::string folder = "/Data/Upload_Files";
    preferences->set_firmware_file_loc(folder);
    // The setter takes its argument by reference and lower-cases the caller's own string, so a
    // caller that still needs the former spelling must keep a copy.
    EXPECT_EQ(folder, "/data/upload_files");
    EXPECT_EQ(preferences->get_firmware_file_loc(), "/data/upload_files");
    EXPECT_EQ(home.read("data/conf/test.conf"), content);
}

// Setting works only on a key that the file already has; it does not add one, even though the
// getter has a default to offer.
TEST_F(PreferencesTest, FirmwareFolderCannotBeSetWithoutItsLine)
{
    const auto preferences = withFile("session_timeout = 60\n");
    std::string folder = "/Data/Upload_Files";
    try {
        preferences->set_firmware_file_loc(folder);
        // Reached only if the setter returns normally. FAIL records the failure and leaves the
        // test, so the checks below do not run on a wrong state.
        FAIL() << "no exception";
    } catch (const utils::AppException& e) {
        // The text is searched for within what(), so the exception may put more around it. The
        // spelling belongs to the expected message and must match the code that throws.
        EXPECT_NE(std::string(e.what()).find("KVP:setCfg - Cann't find value for key FW_DIR"), std::string::npos)
            << e.what();
    }
    // The argument is lower-cased before the lookup fails, so the caller's string has changed
    // although the setting has not.
    EXPECT_EQ(folder, "/data/upload_files");
    EXPECT_EQ(preferences->get_firmware_file_loc(), "/server/upload_files");
}

TEST_F(PreferencesTest, SubjectNameIsSevenFieldsInCertificateOrder)
{
    // The stored SUB_NAME has a single field while seven are expected, so the answer cannot simply
    // be the text of this line.
    const auto preferences = withFile("SUB_NAME = C=XX\n");
    const std::string subject = preferences->get_subject_name();
    const char* names[] = {"C", "ST", "L", "O", "OU", "CN", "emailAddress"};
    // Start of the field under test. It moves from comma to comma and ends at the length of the
    // subject once the last field is consumed.
    std::string::size_type at = 0;
    for (const char* name : names) {
        // An assertion that ends the test, because later positions are meaningless after a
        // mismatch. Comparing the name with its equals sign keeps a longer name with the same
        // beginning from passing.
        ASSERT_EQ(subject.compare(at, std::string(name).size() + 1, std::string(name) + "="), 0)
            << subject << " at field " << name;
        // A comma always ends a field here, so a value containing one would be split. For a
        // subject starting with C=XX, the comma is at 4, the field is 4 characters long and the
        // next one starts at 5.
        const std::string::size_type comma = subject.find(',', at);
        const std::string field = subject.substr(at, comma == std::string::npos ? comma : comma - at);
        // The field must be longer than its name and equals sign: C= alone has 2 characters and
        // fails, C=XX has 4 and passes.
        EXPECT_GT(field.size(), std::string(name).size() + 1) << "empty " << name;
        EXPECT_NE(field.front(), ' ');
        EXPECT_NE(field.back(), ' ');
        at = comma == std::string::npos ? subject.size() : comma + 1;
    }
    EXPECT_EQ(at, subject.size()) << "more than seven fields: " << subject;
}

// Data file locations are the home ("..") followed by a fixed path.
TEST_F(PreferencesTest, LocationsLieBelowTheHome)
{
    // Both lines try to move a location, yet the log file and plugin path expected below stay
    // under the home.
    const auto preferences = withFile("log_file = /elsewhere\nPLUGIN_PATH = /elsewhere\n");
    // Calling through a const reference makes the compiler check that these getters can be used on
    // a const object.
    const Preferences& p = *preferences;
    // The getters run while the table is being built. Those called both with and without a
    // language answer the en-US folder when none is given.
    struct Case {
        std::string actual, expected;
    } cases[] = {
        {p.get_log_file_loc(), "../vital/zaltra.txt"},
        {p.get_default_alert_config_file(), "../data/conf/monitor/config-default.json"},
        {p.getHealthSpecFile(), "../data/conf/languages/en-US/healthspec.json"},
        {p.getHealthSpecFile("de-DE"), "../data/conf/languages/de-DE/healthspec.json"},
        {p.get_alert_param_loc(), "../data/conf/languages/en-US/alertparam.ini"},
        {p.get_alert_param_loc("ja-JP"), "../data/conf/languages/ja-JP/alertparam.ini"},
        {p.get_event_spec_loc(), "../data/conf/languages/en-US/qx_events_spec.ini"},
        {p.get_event_spec_loc("fr-FR"), "../data/conf/languages/fr-FR/qx_events_spec.ini"},
        {p.get_event_spec_loc8(), "../data/conf/languages/en-US/qx8_events_spec.ini"},
        {p.get_event_spec_loc8("fr-FR"), "../data/conf/languages/fr-FR/qx8_events_spec.ini"},
        {p.get_error_spec_loc(), "../data/conf/languages/en-US/qx_errors_spec.ini"},
        {p.get_error_spec_loc("zh-CN"), "../data/conf/languages/zh-CN/qx_errors_spec.ini"},
        {p.get_event_code_loc(), "../data/conf/monitor/eventcode.ini"},
        {p.get_event_code_loc8(), "../data/conf/monitor/eventcode8.ini"},
        {p.getPluginPath(), "../lib64/"},
        {p.getLocalePath(), "../data/conf/languages/"},
        {p.get_monitorlog_filepath(), "../data/conf/monitor/logs/"},
        {p.getManagedServerPath(), "../bin/managedservers/"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

using testing_home::modeOf;

// The files of a folder, leaving out the log file that the first log line
// of a test process may open there.
std::set<std::string> filesIn(const std::string& folder)
{
    // A set sorts the names, so comparisons do not depend on the order in which the folder is
    // listed.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Compares the first 10 characters, the full length of zaltra.txt, so a name such as
        // zaltra.txt.1 is left out as well.
        if (name.compare(0, 10, "zaltra.txt") != 0) names.insert(name);
    }
    return names;
}

// The getters here do more than name a path: a call creates the copy below vital when there is
// none. Each case therefore runs in order: provide a file, ask, check the copy, change it, ask
// again.
TEST_F(PreferencesTest, CopyingLocationsProvideTheInstalledFileOnce)
{
    const auto preferences = withFile("");
    struct Case {
        std::function<std::string()> get;
        const char* provided;
        const char* copy;
        // A 0 means that the mode of the copy is not checked, not that the copy should have no
        // permissions.
        unsigned int mode;
    } cases[] = {
        {[&] { return preferences->get_key_store_loc(); }, "bin/key.store", "vital/key.store", 0600},
        {[&] { return preferences->get_value_store_loc(); }, "bin/value.store", "vital/value.store", 0600},
        {[&] { return preferences->get_smtp_server_loc(); }, "bin/smtpServer", "vital/smtpServer", 0600},
        {[&] { return preferences->get_alert_config_file(); }, "data/conf/monitor/config-current.json",
         "vital/config-current.json", 0},
    };
    for (const Case& c : cases) {
        // The content names the copy, so a mix-up between two locations shows in the text. The
        // provided file is set to 0644, so a copy with 0600 proves that its mode was narrowed and
        // not carried over.
        const std::string provided = home.write(c.provided, std::string("provided ") + c.copy);
        ::chmod(provided.c_str(), 0644);
        // This call makes the copy, so it has to come before the content and mode are read. The
        // answer is relative, with .. standing for the home.
        EXPECT_EQ(c.get(), std::string("../") + c.copy);
        EXPECT_EQ(home.read(c.copy), std::string("provided ") + c.copy);
        if (c.mode != 0) {
            EXPECT_EQ(modeOf(home.path(c.copy)), c.mode) << c.copy;
        }

        // An existing copy is never replaced.
        home.write(c.copy, "changed at run time");
        // Asking again must answer the same path and keep the run-time text; copying a second time
        // would bring back the provided content.
        EXPECT_EQ(c.get(), std::string("../") + c.copy);
        EXPECT_EQ(home.read(c.copy), "changed at run time");
    }
    // No temporary file is left beside the copies.
    EXPECT_EQ(filesIn(home.path("vital")),
              (std::set<std::string>{"config-current.json", "key.store", "smtpServer", "value.store"}));
}

TEST_F(PreferencesTest, ACopyingLocationWithoutAnyFileFailsWithTheCopyError)
{
    const auto preferences = withFile("");
    // Nothing was provided under bin, so there is no source to copy. The error reaches the caller
    // instead of a path to a file that does not exist.
    EXPECT_THROW(preferences->get_smtp_server_loc(), fs::filesystem_error);
    // The failed attempt must not leave an empty or partial file, because a later call would take
    // it for an existing copy.
    EXPECT_TRUE(filesIn(home.path("vital")).empty());
}

// The process-wide object reads its file once, at first use, from the
// place the OS services name. Each case runs in a fresh process, so that
// first use happens inside the case.
class PreferencesInstanceTest : public PreferencesTest {
protected:
    // In this style googletest starts the test program anew for the child and runs the test again
    // up to the EXPECT_EXIT statement. A plain fork would inherit a process-wide object already
    // built by an earlier test. The files are therefore written in the child too, before its first
    // use.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Exits 0 when the process-wide object answers this session timeout.
    static void expectSessionTimeout(unsigned int expected)
    {
        // A first use that waits for itself must fail the case, not hang it.
        ::alarm(10);
        // Sized before any thread starts and not resized afterwards, so the references handed to
        // the threads stay valid.
        std::vector<Preferences*> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (Preferences*& slot : seen) {
            // Eight threads race for the first use. Each writes only its own slot, and the slots
            // are read after all joins, so no lock is needed.
            threads.emplace_back([&slot] { slot = Preferences::get_instance(); });
        }
        for (std::thread& thread : threads) thread.join();
        for (Preferences* instance : seen) {
            // Code 2 stands for threads that saw different objects, code 1 below for a wrong
            // timeout. Only 0 satisfies the tests, and a process ended by the alarm has no exit
            // code at all.
            if (instance != seen.front()) std::exit(2);
        }
        std::exit(seen.front()->get_session_timeout() == expected ? 0 : 1);
    }
};

// Both files exist with different timeouts, so the answer tells which was read: 61 comes from
// vital, 62 would mean that the provided file won.
TEST_F(PreferencesInstanceTest, ReadsTheInstallationCopyFirst)
{
    home.write("vital/Zaltra.conf", "session_timeout = 61\n");
    home.write("data/conf/Zaltra.conf", "session_timeout = 62\n");
    EXPECT_EXIT(expectSessionTimeout(61), ::testing::ExitedWithCode(0), "");
}

// With nothing written under vital, the 62 can come only from the provided file.
TEST_F(PreferencesInstanceTest, FallsBackToTheProvidedFile)
{
    home.write("data/conf/Zaltra.conf", "session_timeout = 62\n");
    EXPECT_EXIT(expectSessionTimeout(62), ::testing::ExitedWithCode(0), "");
}

// No configuration file is written at all, so the object has to be built from defaults and still
// be the same one for all eight threads.
TEST_F(PreferencesInstanceTest, WithoutAnyFileEverySettingIsItsDefault)
{
    // The missing-file warning is logged while the object is being built;
    // the logger then asks for its own settings.
    EXPECT_EXIT(expectSessionTimeout(Preferences::DEFAULT_SESSION_TIMEOUT), ::testing::ExitedWithCode(0), "");
}

}  // namespace
