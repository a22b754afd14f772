/*
 * Runs a text menu on standard input and output for viewing and editing the e-mail actions of the
 * alert configuration. Each choice to view or edit first reloads the JSON file into m_alertConfig,
 * the state that loading, viewing, editing and saving share. Editing asks field by field on a copy
 * of one action, puts the copy back into m_alertConfig and writes the whole file before it goes on
 * to the next action. A newly typed password goes to a separate encrypted file instead, whose
 * entries are tied to an action by user name, host and port, and the alert configuration gets an
 * empty string in its place.
 */
#include "libsysbase/LWMConsole.h"

#include "libsysbase/AtomicFile.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Locks.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/ZaltraCrypto.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace launcher {

// Held while the alert file is read or written. Loading and saving each take it themselves, so it
// is not held while the menu waits for typed input.
utils::SharedMutex LWMConsole::m_config_read_write_mutex;

namespace {

// Looks a member up through Find, which adds nothing, where a writable object[name] would append a
// null. The pointer leads into the object's member vector, so it holds until a member is added or
// erased. A member that is present but null still gives a pointer.
const json::UnknownElement* member(const json::Object& object, const char* name)
{
    json::Object::const_iterator it = object.Find(name);
    return it == object.End() ? nullptr : &it->element;
}

// Tells presence alone: a null member or one of an unexpected type counts as present, although
// textOf and its siblings then read it as empty.
bool has(const json::Object& object, const char* name) { return member(object, name) != nullptr; }

// Members of another type than expected read as the empty value and are
// left as they are.
std::string textOf(const json::Object& object, const char* name)
{
    const json::UnknownElement* e = member(object, name);
    // The type is asked first because CastTo throws json::Exception for another type.
    return e && e->is<json::String>() ? e->CastTo<json::String>().Value() : std::string();
}

bool flagOf(const json::Object& object, const char* name)
{
    const json::UnknownElement* e = member(object, name);
    return e && e->is<json::Boolean>() && e->CastTo<json::Boolean>().Value();
}

// JSON numbers are doubles, so a fraction is cut off: 25.9 gives 25. An absent member and one that
// is no number both give 0, which a caller cannot tell from a stored 0.
long long integerOf(const json::Object& object, const char* name)
{
    const json::UnknownElement* e = member(object, name);
    return e && e->is<json::Number>() ? static_cast<long long>(e->CastTo<json::Number>().Value()) : 0;
}

// The result points into the given object and lives no longer than that member does.
const json::Object* objectOf(const json::Object& object, const char* name)
{
    const json::UnknownElement* e = member(object, name);
    return e && e->is<json::Object>() ? &e->CastTo<json::Object>() : nullptr;
}

// Gives an empty string when there is no authentication object or no type in it. That differs from
// "NONE", and storedEntryMatches relies on the difference.
std::string authTypeOf(const json::Object& action)
{
    const json::Object* auth = objectOf(action, "authentication");
    return auth ? textOf(*auth, "type") : std::string();
}

bool isEmailAction(const json::UnknownElement& e)
{
    return e.is<json::Object>() && textOf(e.CastTo<json::Object>(), "type") == "EMAIL";
}

// The e-mail actions live at alertConfiguration.properties.actions; with
// any of those missing there is nothing to show. An "actions" member that
// is no array is a JSON error.
json::Array* actionsOf(json::Object& config)
{
    // The chain uses Find and not operator[], so looking for the actions does not add empty levels
    // to a configuration that is saved later.
    json::Object::iterator top = config.Find("alertConfiguration");
    if (top == config.End() || !top->element.is<json::Object>()) return nullptr;
    // This is the writable conversion, which would replace a value of another type by an empty
    // object. The is<json::Object>() test before it keeps the configuration unchanged.
    json::Object& alert = top->element;
    json::Object::iterator props = alert.Find("properties");
    if (props == alert.End() || !props->element.is<json::Object>()) return nullptr;
    json::Object& properties = props->element;
    json::Object::iterator actions = properties.Find("actions");
    if (actions == properties.End()) return nullptr;
    // Called for its exception: a value that is no array, null included, throws here. ConvertTo on
    // the next line would turn it into an empty array instead, and the next save would write that
    // out.
    static_cast<const json::UnknownElement&>(actions->element).CastTo<json::Array>();
    return &actions->element.ConvertTo<json::Array>();
}

// End of input gives an empty line, the same as pressing Enter, and the field prompts take that as
// keeping the current value.
std::string readLine()
{
    std::string line;
    if (!std::getline(std::cin, line)) line.clear();
    return line;
}

// Typed without echo on a terminal; on other input the line is read as is.
std::string readSecretLine()
{
    std::cout.flush();
    termios previous{};
    // tcgetattr fails when standard input is a pipe or a file. The terminal settings are then
    // neither changed nor restored.
    const bool terminal = tcgetattr(STDIN_FILENO, &previous) == 0;
    if (terminal) {
        termios quiet = previous;
        // Clears the echo flag alone, so line input and its editing keys go on working while the
        // password is typed.
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line = readLine();
    // Must follow the read on every path, since the changed settings belong to the terminal and
    // would otherwise stay without echo after the program ends.
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &previous);
    return line;
}

const char* trueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

// Maps the stored protocol to the text shown. The comparison is exact, so a missing value, an
// empty one or "smtp" in small letters shows as NONE. The stored value is not touched.
std::string protocolText(const std::string& value)
{
    if (value == "SMTP") return "SMTP";
    if (value == "SMTPS") return "SMTPS";
    return "NONE";
}

// The number counts the e-mail actions shown so far and is not the index in the actions array:
// with a non-e-mail action at index 0, the e-mail action at index 1 is printed as CONFIG 1.
void printHeader(const json::Object& action, int number)
{
    std::cout << "\n\n CONFIG"
              << ": " << number << "\n ______"
              << "____";
    std::cout << "\n\n\t "
              << "name"
              << ": " << textOf(action, "name");
    std::cout << "\n\t "
              << "isActive"
              << ": " << (flagOf(action, "isActive") ? 1 : 0);
    std::cout << "\n\t "
              << "type"
              << ": " << textOf(action, "type");
}

// The authentication fields of an action; `label` comes before each name.
void printAuthentication(const json::Object& action, const std::string& type, const char* label)
{
    std::cout << label << "type"
              << ": " << type;
    if (type == "NONE") return;
    // The user name and password are members of the action itself, beside its "authentication"
    // object. The name is read before the presence tests because the password line shows it too,
    // in place of the password.
    const std::string user = textOf(action, "username");
    if (has(action, "username"))
        std::cout << label << "username"
                  << ": " << user;
    if (has(action, "password"))
        std::cout << label << "password"
                  << ": Password of " << user;
}

// 1 or 2 from a menu line, 0 for anything else.
int choiceOf(const std::string& line) { return utils::StringHelper::to_int(line); }

// A field offered as a menu of two values; an empty line keeps it as it is.
void offerTwoValues(json::Object& action, const char* name, const char* opening, const std::string& current,
                    const char* firstLabel, const json::UnknownElement& firstValue, const char* secondLabel,
                    const json::UnknownElement& secondValue, const char* kept)
{
    std::cout << opening << name << ": " << current << "\n\t Update - " << name << ": "
              << "\n\t\t\t (1) " << firstLabel << " "
              << "\n\t\t\t (2) " << secondLabel << " "
              << "\n\t\t\t Enter your option: ";
    // The line is tested for being empty before it is turned into a number, so Enter keeps the
    // value silently while a wrong number prints a notice. With TRUE as the current value, "2"
    // stores the second value, FALSE, and "7" leaves TRUE. Callers check that the member exists
    // first, as the assignment would otherwise append it.
    const std::string line = readLine();
    if (line.empty()) return;
    const int choice = choiceOf(line);
    if (choice == 1)
        action[name] = firstValue;
    else if (choice == 2)
        action[name] = secondValue;
    else
        std::cout << "\n\t\t\t\t Invalid option selected. Continuing with current " << kept;
}

// The rule by which the SMTP-server file's entries belong to an action.
bool storedEntryMatches(const json::UnknownElement& entry, const std::string& user, const std::string& host,
                        long long port)
{
    if (!entry.is<json::Object>()) return false;
    const json::Object& e = entry.CastTo<json::Object>();
    // User and host are compared without regard to case, the port exactly: "Admin" on port 25
    // matches "admin" on port 25 but not on port 587. The password takes no part. An entry without
    // an authentication type passes, because its empty type is not "NONE".
    return textOf(e, "type") == "EMAIL" && authTypeOf(e) != "NONE" &&
           utils::StringHelper::compare_ignore_case(textOf(e, "username"), user) &&
           utils::StringHelper::compare_ignore_case(textOf(e, "host"), host) && integerOf(e, "port") == port;
}

std::string writeJson(const json::Object& object)
{
    std::ostringstream out;
    json::Writer::Write(object, out);
    return out.str();
}

// The SMTP-server file holds its entries under "values", encrypted.
void storeSmtpEntries(ZaltraCrypto& crypto, std::string& path, const json::Array& list)
{
    // The object is built anew, so "values" is its one member, and the list passed in replaces the
    // stored one as a whole. Callers therefore pass the complete list and not just the changed
    // entry.
    json::Object result;
    result["values"] = list;
    std::string plain = writeJson(result);
    int length = 0;
    // A result of -1 is logged and not handed back, so callers go on as after a success.
    if (crypto.encrypt_str_to_file(plain, length, path) == -1) {
        utils::formatted_log_t(CRITICAL,
                               "LWMConsole:encryptEmail - Problem during encryptEmailConfig- e-mail functionality "
                               "will not work as expected");
    }
}

}  // namespace

// The local static is built on the first call, once even when several threads call together. The
// caller gets a pointer to it and must not delete it.
LWMConsole* LWMConsole::get_instance()
{
    static LWMConsole instance;
    return &instance;
}

std::string LWMConsole::getEmailName(json::Object)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEmailName");
    return std::string();
}

// Returns false when the installation type has no console or when loading fails, true when the
// user leaves by option 3 or by an invalid option. An invalid option ends the menu and does not
// ask again.
bool LWMConsole::commandLineInterface()
{
    if (Preferences::get_instance()->getInstallationType() != LIGHT_WEIGHT_MONITOR) {
        std::cout << "\n\n Current installation type will not support the console option. Exiting! \n\n";
        std::cout.flush();
        return false;
    }
    for (;;) {
        const int choice = getOption();
        if (choice == 3) return true;
        if (choice != 1 && choice != 2) {
            std::cout << "\n\n Invalid option selected. Exiting! \n\n";
            std::cout.flush();
            return true;
        }
        // Loading again on each round drops whatever m_alertConfig held, so a view after an edit
        // shows what the file now contains.
        if (loadAlertConfiguration() != 0) {
            std::cout << "\n\n There is an issue with load Alert Configuration. Exiting! \n\n";
            std::cout.flush();
            return false;
        }
        if (choice == 1)
            viewSettings();
        else
            editSettings();
    }
}

// Gives 0 for end of input and for a word that is not numeric, which the caller treats as an
// invalid option. Reading with >> takes one word and leaves the newline in the stream;
// editSettings has to remove it before it reads whole lines.
int LWMConsole::getOption()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getOption");
    std::cout << "\n\n ALERT CONFIGURATION - EMAIL SETTING"
              << "\n -----------------------------------"
              << "\n (1) View Settings"
              << "\n (2) Edit Settings"
              << "\n (3) Exit"
              << "\n\n Enter the option: ";
    std::cout.flush();
    std::string word;
    if (!(std::cin >> word)) return 0;
    if (!utils::Conversion::is_numeric(word.c_str())) return 0;
    return utils::StringHelper::to_int(word);
}

int LWMConsole::loadAlertConfiguration()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "loadAlertConfiguration");
    utils::UniqueLock_SMutex lock(&m_config_read_write_mutex, false);
    try {
        const std::string path = Preferences::get_instance()->get_alert_config_file();
        utils::formatted_log_t(DEBUG, "LWMConsole:ldAlertCfg - Load Alert configuration - file name:  %1%") % path;
        // The reader adds to the object it is given, so the members of the previous load have to
        // go first.
        m_alertConfig.Clear();
        std::ifstream in(path);
        // A file that cannot be opened is no error: the configuration stays empty, 0 is returned,
        // and viewing or editing then finds no actions.
        if (in.is_open()) json::Reader::Read(m_alertConfig, in);
        return 0;
    } catch (...) {
        utils::formatted_log_t(CRITICAL, "LWMConsole:ldAlertCfg - Problem in loading alert configuration...");
        return -1;
    }
}

int LWMConsole::viewSettings()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "viewSettings");
    json::Array* actions = actionsOf(m_alertConfig);
    if (actions == nullptr) return 0;
    int number = 0;
    for (const json::UnknownElement& element : *actions) {
        if (!isEmailAction(element)) continue;
        const json::Object& action = element.CastTo<json::Object>();
        // Raised after the type test, so that skipped actions leave no gap in the numbering;
        // editSettings counts the same way, and both show an action under the same number.
        printHeader(action, ++number);
        if (has(action, "useLegacy"))
            std::cout << "\n\t "
                      << "useLegacy"
                      << ": " << trueFalse(flagOf(action, "useLegacy"));
        if (has(action, "sender"))
            std::cout << "\n\t "
                      << "sender"
                      << ": " << textOf(action, "sender");
        if (has(action, "host"))
            std::cout << "\n\t "
                      << "host"
                      << ": " << textOf(action, "host");
        if (has(action, "port"))
            std::cout << "\n\t "
                      << "port"
                      << ": " << integerOf(action, "port");
        if (has(action, "protocol"))
            std::cout << "\n\t "
                      << "protocol"
                      << ": " << protocolText(textOf(action, "protocol"));
        if (has(action, "useSSL"))
            std::cout << "\n\t "
                      << "useSSL"
                      << ": " << trueFalse(flagOf(action, "useSSL"));
        const json::UnknownElement* to = member(action, "to");
        // Tests the type before Empty, because CastTo throws on a "to" that is no array. A
        // missing, empty or mistyped list prints no heading.
        if (to && to->is<json::Array>() && !to->CastTo<json::Array>().Empty()) {
            std::cout << "\n\t "
                      << "to"
                      << ": ";
            for (const json::UnknownElement& address : to->CastTo<json::Array>())
                std::cout << "\n\t\t " << (address.is<json::String>() ? address.CastTo<json::String>().Value() : "");
        }
        if (has(action, "authentication")) {
            std::cout << "\n\t "
                      << "authentication"
                      << ": ";
            const json::Object* auth = objectOf(action, "authentication");
            if (auth && has(*auth, "type")) printAuthentication(action, textOf(*auth, "type"), "\n\t\t ");
        }
    }
    std::cout.flush();
    return 0;
}

void LWMConsole::editSettings()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "editSettings");
    // Drops the rest of the menu line. After "2" and Enter the newline is still waiting, and the
    // first readLine would take it as an empty answer and skip the first prompt.
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    json::Array* actions = actionsOf(m_alertConfig);
    if (actions == nullptr) return;

    int number = 0;
    for (std::size_t index = 0; index < actions->Size(); ++index) {
        if (!isEmailAction((*actions)[index])) continue;
        // Keeps the action as it was before the edits. removeStoredPassword needs the old user
        // name, host and port to find the stored entry, and by then the copy may have new values
        // or none.
        const json::Object original =
            static_cast<const json::UnknownElement&>((*actions)[index]).CastTo<json::Object>();
        // Answers change this copy. The element in m_alertConfig stays as it was until the copy is
        // assigned back at the end of the round.
        json::Object action = original;

        printHeader(action, ++number);
        std::cout << "\n\n\t "
                  << "<< Press Enter to continue with current one >>";

        if (has(action, "useLegacy")) {
            offerTwoValues(action, "useLegacy", "\n\n\t ", trueFalse(flagOf(action, "useLegacy")), "TRUE",
                           json::Boolean(true), "FALSE", json::Boolean(false), "legacy option");
        }
        // Read after the prompt, so the answer just given decides which of the following fields
        // are asked. Without a useLegacy member the action counts as not legacy.
        const bool legacy = flagOf(action, "useLegacy");

        for (const char* name : {"sender", "host"}) {
            if (!has(action, name)) continue;
            std::cout << "\n\n\t Current - " << name << ": " << textOf(action, name) << "\n\t Update - " << name
                      << ": ";
            const std::string line = readLine();
            if (!line.empty()) action[name] = json::String(line);
        }
        if (has(action, "port")) {
            std::cout << "\n\n\t Current - "
                      << "port"
                      << ": " << integerOf(action, "port") << "\n\t Update - "
                      << "port"
                      << ": ";
            const std::string line = readLine();
            if (!line.empty()) action["port"] = json::Number(utils::StringHelper::to_int(line));
        }

        if (legacy) {
            // A legacy action gets fixed values without a prompt. Unlike the prompted fields,
            // these two are added even when the action lacked them.
            action["protocol"] = json::String("NONE");
            action["useSSL"] = json::Boolean(false);
        } else {
            if (has(action, "protocol")) {
                offerTwoValues(action, "protocol", "\n\n\t Current - ", protocolText(textOf(action, "protocol")),
                               "SMTP", json::String("SMTP"), "SMTPS", json::String("SMTPS"), "protocol");
            }
            if (has(action, "useSSL")) {
                offerTwoValues(action, "useSSL", "\n\n\t Current - ", trueFalse(flagOf(action, "useSSL")), "TRUE",
                               json::Boolean(true), "FALSE", json::Boolean(false), "ssl option");
            }
        }

        // Fetched only now because the assignments above may append members, which can move the
        // existing ones and would leave an earlier pointer dangling.
        const json::UnknownElement* to = member(action, "to");
        if (to != nullptr) {
            if (to->is<json::Array>() && !to->CastTo<json::Array>().Empty()) {
                std::cout << "\n\n\t Current - "
                          << "to"
                          << ": ";
                for (const json::UnknownElement& address : to->CastTo<json::Array>())
                    std::cout << "\n\t\t "
                              << (address.is<json::String>() ? address.CastTo<json::String>().Value() : "");
            }
            std::cout << "\n\t Update To (seperated by ;) - ";
            const std::string line = readLine();
            if (!line.empty()) {
                std::vector<std::string> pieces;
                utils::StringHelper::split(pieces, line, ";");
                // The typed line replaces the whole list and does not add to it: "ann; bob" splits
                // into "ann" and " bob", and trimming leaves the two recipients "ann" and "bob".
                json::Array addresses;
                for (std::string& piece : pieces) {
                    utils::StringHelper::trim(piece);
                    addresses.Insert(json::String(piece));
                }
                action["to"] = addresses;
            }
        }

        // Set when a password was typed. Storing it waits until the user name, host and port of
        // the copy are final, since the encrypted entry is found by them.
        bool storePassword = false;
        if (has(action, "authentication")) {
            std::cout << "\n\n\t "
                      << "authentication"
                      << ": ";
            const json::Object* auth = objectOf(action, "authentication");
            if (auth && has(*auth, "type")) {
                printAuthentication(action, textOf(*auth, "type"), "\n\t\t Current - ");
                std::cout << "\n\t\t Update  - "
                          << "type"
                          << ": "
                          << "\n\t\t\t (1) NONE "
                          << "\n\t\t\t (2) AUTH-LOGIN "
                          << "\n\t\t\t Enter your option: ";
                const std::string line = readLine();
                if (!line.empty()) {
                    const int choice = choiceOf(line);
                    if (choice == 1) {
                        for (const char* name : {"username", "password"}) {
                            // Each name is looked up afresh, because erasing a member shifts those
                            // behind it and makes earlier iterators invalid. The auth pointer may
                            // be stale from here on too, so the type below is set by name.
                            json::Object::iterator it = action.Find(name);
                            if (it != action.End()) action.Erase(it);
                        }
                        action["authentication"]["type"] = json::String("NONE");
                        // Gets the unedited action: the user name has just been erased from the
                        // copy, and the host or port may have changed above, while the stored
                        // entry still carries the old values.
                        removeStoredPassword(original, index);
                    } else if (choice == 2) {
                        std::cout << "\n\t\t\t Enter User Name: ";
                        const std::string user = readLine();
                        // An empty user name keeps the present one. The password has no such rule:
                        // whatever is typed replaces it, an empty line included.
                        if (!user.empty()) action["username"] = json::String(user);
                        std::cout << "\n\t\t\t Enter Password: ";
                        action["password"] = json::String(readSecretLine());
                        action["authentication"]["type"] = json::String("AUTH-LOGIN");
                        storePassword = true;
                    } else {
                        std::cout << "\n\t\t\t\t Invalid option selected. Continuing with current AUTH type ";
                    }
                }
            }
        }

        if (storePassword) {
            // Has to run before the password is blanked, as it takes the password from this copy.
            // The type is already AUTH-LOGIN here, so an entry added for this action passes
            // storedEntryMatches at the next look-up.
            encryptEmailConfig(action);
            action["password"] = json::String("");
        }
        (*actions)[index] = action;
        // Saving inside the loop keeps the actions already finished if the session breaks off
        // during a later one. The file is also rewritten for an action whose prompts were all
        // answered with Enter.
        saveAlertConfiguration();
    }
    std::cout.flush();
}

void LWMConsole::saveAlertConfiguration()
{
    utils::UniqueLock_SMutex lock(&m_config_read_write_mutex, false);
    // The file keeps its mode; a failure midway leaves the previous file.
    const std::string path = Preferences::get_instance()->get_alert_config_file();
    utils::writeFileAtomically(path, writeJson(m_alertConfig), utils::currentMode(path, 0644));
}

// Puts the action's password into the encrypted file by reading the whole list, changing or adding
// one entry and writing the list back.
void LWMConsole::encryptEmailConfig(const json::Object& action)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "encryptEmailConfig");
    // The const look-ups throw json::Exception when the user name, host or port is missing or of
    // another type. Callers must pass an action that has all three.
    const std::string user = action["username"].CastTo<json::String>().Value();
    const std::string host = action["host"].CastTo<json::String>().Value();
    const long long port = static_cast<long long>(action["port"].CastTo<json::Number>().Value());

    std::string path = Preferences::get_instance()->get_smtp_server_loc();
    ZaltraCrypto* crypto = ZaltraCrypto::get_instance();
    std::string text;
    if (crypto->decrypt_file_to_str(path, text) == -1) {
        utils::formatted_log_t(CRITICAL,
                               "LWMConsole:encryptEmail - Problem during decryptEmailConfig- e-mail functionality "
                               "will not work as expected");
        // Leaves without writing: the existing entries are unknown at this point, and storing a
        // new list would replace them.
        return;
    }
    json::Array list;
    // An empty text means that nothing is stored yet, so the list starts with this action. It is
    // not given to the parser, which expects JSON.
    if (text.empty()) {
        list.Insert(action);
    } else {
        json::Object stored;
        json::Reader::Read(stored, text);
        json::Object::iterator values = stored.Find("values");
        if (values != stored.End() && values->element.is<json::Array>()) list = values->element.CastTo<json::Array>();
        bool matched = false;
        for (json::UnknownElement& entry : list) {
            if (!storedEntryMatches(entry, user, host, port)) continue;
            // Replaces the password alone and leaves the entry's other fields as stored. The
            // search stops at the first match.
            entry["password"] = action["password"];
            matched = true;
            break;
        }
        // A changed user, host or port matches no entry and adds a new one: with "admin" stored
        // for port 25, saving the same user and host for port 587 leaves two entries.
        if (!matched) list.Insert(action);
    }
    storeSmtpEntries(*crypto, path, list);
}

// Removes the stored entry of an action whose authentication was switched off. The first argument
// is the action before its edits, the second its index in m_alertConfig.
void LWMConsole::removeStoredPassword(const json::Object& action, std::size_t actionIndex)
{
    // Missing fields read as an empty string or 0 here and do not throw, unlike in
    // encryptEmailConfig.
    const std::string user = textOf(action, "username");
    const std::string host = textOf(action, "host");
    const long long port = integerOf(action, "port");

    json::Array* actions = actionsOf(m_alertConfig);
    for (std::size_t i = 0; actions && i < actions->Size(); ++i) {
        // The array still holds the unedited action at this index, which would match itself and
        // keep its entry from ever being removed.
        if (i == actionIndex) continue;
        const json::UnknownElement& other = (*actions)[i];
        // Actions with the same user, host and port share one stored entry. If a second action
        // still logs in with it, the entry has to stay.
        if (isEmailAction(other) && storedEntryMatches(other, user, host, port)) return;
    }

    std::string path = Preferences::get_instance()->get_smtp_server_loc();
    ZaltraCrypto* crypto = ZaltraCrypto::get_instance();
    std::string text;
    const int read = crypto->decrypt_file_to_str(path, text);
    if (read == -1) {
        utils::formatted_log_t(CRITICAL,
                               "LWMConsole:encryptEmail - Problem during decryptEmailConfig- e-mail functionality "
                               "will not work as expected");
        return;
    }
    // With nothing stored there is nothing to remove, and the file is left unwritten.
    if (read == 0 || text.empty()) return;
    json::Object stored;
    json::Reader::Read(stored, text);
    json::Object::iterator values = stored.Find("values");
    if (values == stored.End() || !values->element.is<json::Array>()) return;
    // A reference into the parsed object, reached by the writable conversion. The array test above
    // keeps that conversion from replacing another type by an empty array.
    json::Array& list = values->element;
    for (json::Array::iterator it = list.Begin(); it != list.End(); ++it) {
        if (!storedEntryMatches(*it, user, host, port)) continue;
        // Erasing invalidates the iterator, so the method stores the shortened list and returns
        // without stepping on. Without a match the file is not rewritten.
        list.Erase(it);
        storeSmtpEntries(*crypto, path, list);
        return;
    }
}

}  // namespace launcher
