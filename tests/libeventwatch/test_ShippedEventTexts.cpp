// The shipped message templates of both generations against their type
// files: every code that a template file and a type file both name has a
// message that says what its type says. Each word of the type (its
// operation, its outcome) has to appear in the template, and a template
// that names an element (a virtual drive or a physical drive) names the
// type's own. Every code is named once per file.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string CONF = ZALTRA_SOURCE_DIR "/resources/home/data/conf/";

struct Entry {
    std::string text;
    int line;
};

// "code = text" lines; comments and blank lines are skipped. Codes named
// twice are listed in `twice`.
std::map<long, Entry> readCodes(const std::string& path, std::vector<long>& twice)
{
    std::map<long, Entry> codes;
    std::ifstream in(path);
    EXPECT_TRUE(in.is_open()) << path;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const long code = std::stol(line.substr(first, equals - first));
        std::string text = line.substr(equals + 1);
        text.erase(0, text.find_first_not_of(" \t"));
        if (!codes.emplace(code, Entry{text, number}).second) twice.push_back(code);
    }
    return codes;
}

std::string lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> wordsOf(const std::string& type)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at <= type.size()) {
        const std::size_t end = std::min(type.find('_', at), type.size());
        words.push_back(type.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The texts each word of a type name may appear as (lower case); a word
// missing here fails the test, so that a new type is looked at.
const std::map<std::string, std::vector<std::string>>& wordTexts()
{
    static const std::map<std::string, std::vector<std::string>> texts = {
        {"CC", {"consistency check"}},
        {"BGI", {"background initialization"}},
        {"INIT", {"initialization"}},
        {"RECON", {"reconstruction"}},
        {"REBUILD", {"rebuild"}},
        {"COPYBACK", {"copyback"}},
        {"CLEAR", {"clear"}},
        {"ERASE", {"erase"}},
        {"SANITIZE", {"sanitize"}},
        {"PR", {"patrol read"}},
        {"PATROL", {"patrol"}},
        {"READ", {"read"}},
        {"DONE", {"complete"}},
        {"COMPLETE", {"complete"}},
        {"STOPPED", {"stopped"}},
        {"PROGRESS", {"progress"}},
        {"STARTED", {"started"}},
        {"PAUSED", {"paused"}},
        {"SUSPENDED", {"suspended"}},
        {"RESUMED", {"resumed"}},
        {"STATE", {"state"}},
        {"CHANGE", {"change"}},
        {"CHANGED", {"changed"}},
        {"PROPERTIES", {"properties"}},
        {"CREATED", {"created"}},
        {"DELETED", {"deleted"}},
        {"INSERTED", {"inserted"}},
        {"REMOVED", {"removed"}},
        {"SENSE", {"sense"}},
        {"SPARE", {"spare"}},
        {"FOREIGN", {"foreign"}},
        {"IMPORTED", {"imported"}},
        {"CLEARED", {"cleared"}},
        {"CONFIG", {"configuration"}},
        {"ALARM", {"alarm"}},
        {"ENABLED", {"enabled"}},
        {"DISABLED", {"disabled"}},
        {"FLASH", {"flash"}},
        {"SCHEDULE", {"schedule"}},
        {"KEY", {"key"}},
        {"VERIFIED", {"verified"}},
        {"DESTROYED", {"destroyed"}},
        {"CACHE", {"cache"}},
        {"CONTROLLER", {"controller"}},
        {"RESET", {"reset"}},
        {"SNAPDUMP", {"snapdump"}},
        {"TAKEN", {"taken"}},
        {"NVME", {"nvme"}},
        {"RECOVERY", {"recovery"}},
    };
    return texts;
}

enum class Element { NONE, LOGICAL, PHYSICAL };

// The element a template names after the controller's label.
Element namedElement(const std::string& templateText)
{
    std::string text = lower(templateText);
    const std::size_t label = text.find("controller {0}:");
    if (label != std::string::npos) text.erase(label, std::string("controller {0}:").size());
    if (text.find("vd ") != std::string::npos || text.find("vd {") != std::string::npos ||
        text.find("logical drive") != std::string::npos || text.find("virtual drive") != std::string::npos)
        return Element::LOGICAL;
    if (text.find("pd ") != std::string::npos || text.find("drive") != std::string::npos) return Element::PHYSICAL;
    return Element::NONE;
}

// What is wrong with a template for its type; empty when nothing is.
std::string mismatch(const std::string& type, const std::string& templateText)
{
    const std::string text = lower(templateText);
    // "Background initialization" does not say "initialization" on its own.
    std::string alone = text;
    for (std::size_t at = alone.find("background initialization"); at != std::string::npos;
         at = alone.find("background initialization"))
        alone.erase(at, std::string("background initialization").size());
    std::string problems;
    Element element = Element::NONE;
    for (const std::string& word : wordsOf(type)) {
        if (word == "LD") {
            element = Element::LOGICAL;
            continue;
        }
        if (word == "PD") {
            element = Element::PHYSICAL;
            continue;
        }
        const auto found = wordTexts().find(word);
        if (found == wordTexts().end()) {
            problems += "no text for the word " + word + "; ";
            continue;
        }
        bool said = false;
        for (const std::string& t : found->second) said = said || (word == "INIT" ? alone : text).find(t) != std::string::npos;
        if (!said) problems += "does not say " + word + "; ";
    }
    const Element named = namedElement(templateText);
    if (named != Element::NONE && element != Element::NONE && named != element)
        problems += "names the wrong element; ";
    return problems;
}

struct MessageFile {
    const char* templates;
    std::vector<const char*> typeFiles;
};

TEST(ShippedEventTexts, EveryTemplateSaysWhatItsTypeSays)
{
    const MessageFile files[] = {
        {"languages/en-US/qx_events_spec.ini", {"monitor/eventcode.ini", "monitor/eventcode8.ini"}},
        {"languages/en-US/qx8_events_spec.ini", {"monitor/eventcode8.ini"}},
    };
    for (const MessageFile& file : files) {
        SCOPED_TRACE(file.templates);
        std::vector<long> twice;
        const std::map<long, Entry> templates = readCodes(CONF + file.templates, twice);
        EXPECT_TRUE(twice.empty()) << "a code named twice, first " << (twice.empty() ? 0 : twice.front());
        std::size_t compared = 0;
        for (const auto& [code, entry] : templates) {
            // The older file's Gen8 block is typed by the Gen8 type file,
            // the rest by the first type file.
            const char* typeFile = code >= 0x2000 && code < 20000 ? file.typeFiles.back() : file.typeFiles.front();
            std::vector<long> ignored;
            const std::map<long, Entry> types = readCodes(CONF + typeFile, ignored);
            const auto type = types.find(code);
            if (type == types.end()) continue;
            ++compared;
            EXPECT_EQ("", mismatch(type->second.text, entry.text))
                << code << " " << type->second.text << " = \"" << entry.text << "\" (line " << entry.line << ")";
        }
        EXPECT_GT(compared, 50u);
    }
}

// The rule itself: it catches templates of another operation, outcome or
// element, and passes the shipped forms of both generations.
TEST(ShippedEventTexts, TheRuleCatchesAMessageOfAnotherEvent)
{
    struct Case {
        const char* type;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"LD_CC_STOPPED", "Controller {0}: Rebuild progress on drive {1} is {2}", false},
        {"LD_INIT_STARTED", "Controller {0}: Deleted VD {1}", false},
        {"LD_INIT_STARTED", "Controller {0}: Background initialization started on VD {1}", false},
        {"LD_STATE_CHANGE", "Controller {0}: Initialization complete on VD {1}", false},
        {"PD_REBUILD_DONE", "Controller {0}: State change on drive {1} from {2} to {3}", false},
        {"PD_REBUILD_STOPPED", "Controller {0}: Rebuild started on drive {1}", false},
        {"LD_CC_PAUSED", "Controller {0}: Foreign configuration detected", false},
        {"PD_REBUILD_DONE", "Controller {0}: Rebuild complete on VD {1}", false},
        {"LD_CC_STOPPED", "Controller {0}: Consistency check stopped on VD {1}", true},
        {"LD_BGI_RESUMED", "Controller {0}: Background initialization resumed on VD {1} at {2}%", true},
        {"PD_STATE_CHANGE", "Drive state changed", true},
        {"LD_STATE_CHANGE", "Logical drive state changed", true},
        {"LD_ERASE_STARTED", "Erase started", true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.matches, mismatch(c.type, c.text).empty()) << c.type << " " << c.text;
}

}  // namespace
