// The README's "Using the API" section, run as it stands against the
// shipped topology: every curl request of the section, in its order, with
// the variables it sets, the session cookies it keeps and the HTTP status
// its comment names ("# answers 201"), every POST and PUT with a body, as
// lighttpd takes them from curl. The demonstration accounts log in
// with one fixture password, which stands for $PASSWORD.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

const char* const PASSWORD = "Adm1n-pass";

// The section's requests: the indented lines between its heading and the
// next, a request continued over lines ending in a backslash joined.
std::vector<std::string> sectionCommands(const std::string& readme)
{
    const std::size_t from = readme.find("## Using the API");
    const std::size_t to = readme.find("\n## ", from + 1);
    std::vector<std::string> commands;
    std::string pending;
    std::size_t at = from;
    while (at < to) {
        const std::size_t end = std::min(readme.find('\n', at), to);
        std::string line = readme.substr(at, end - at);
        at = end + 1;
        if (line.rfind("    ", 0) != 0) continue;
        line = line.substr(line.find_first_not_of(' '));
        if (pending.empty() && (line.empty() || line[0] == '#')) continue;
        if (!line.empty() && line.back() == '\\') {
            pending += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        commands.push_back(pending + line);
        pending.clear();
    }
    return commands;
}

// A shell word list: quotes and backslashes as the shell reads them, $NAME
// and ${NAME} expanded from vars; a # outside quotes starts the comment.
struct Words {
    std::vector<std::string> words;
    std::string comment;
};
Words split(const std::string& line, const std::map<std::string, std::string>& vars)
{
    Words out;
    std::string word;
    bool inWord = false;
    const auto expand = [&](std::size_t& i) {
        std::string name;
        if (line[i + 1] == '{') {
            const std::size_t close = line.find('}', i);
            name = line.substr(i + 2, close - i - 2);
            i = close;
        } else {
            std::size_t j = i + 1;
            while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
            name = line.substr(i + 1, j - i - 1);
            i = j - 1;
        }
        // ${NAME##*/}: what follows its last slash.
        const std::size_t cut = name.find("##*/");
        auto found = vars.find(name.substr(0, cut));
        const std::string value = found == vars.end() ? "" : found->second;
        word += cut == std::string::npos ? value : value.substr(value.rfind('/') + 1);
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' && !inWord) continue;
        if (c == ' ') {
            out.words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        if (c == '#' && !inWord) {
            out.comment = line.substr(i);
            break;
        }
        inWord = true;
        if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            word += line.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && std::string("\"\\$").find(line[i + 1]) != std::string::npos)
                    word += line[++i];
                else if (line[i] == '$')
                    expand(i);
                else
                    word += line[i];
            }
        } else if (c == '$') {
            expand(i);
        } else {
            word += c;
        }
    }
    if (inWord) out.words.push_back(word);
    return out;
}

class Readme : public e2e::LoggedInTest<Readme> {
public:
    static constexpr const char* NAME = "readme";
    // The demonstration accounts beside the suite's own, with one password.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        const std::string hash = "$6$fixture8162$S0YAEqsVdRAxtIchDacDwEfkq999XXj/ISKuKwQrpZ5DkWYSSvI/"
                                 "G4iTXBDFrqYOsAEW.34QzkYMsfae/HA.R/";
        e2e::writeFile(folder + "/passwd", e2e::readFile(folder + "/passwd") +
                                               "zaltra-admin:x:64001:0:Admin:/nonexistent:/bin/sh\n"
                                               "zaltra-viewer:x:64002:100:Viewer:/nonexistent:/bin/sh\n");
        e2e::writeFile(folder + "/shadow", e2e::readFile(folder + "/shadow") + "zaltra-admin:" + hash +
                                               ":19000:0:99999:7:::\nzaltra-viewer:" + hash + ":19000:0:99999:7:::\n");
    }
};

TEST_F(Readme, EveryRequestOfUsingTheApiAnswersTheStatusItsCommentNames)
{
    const std::vector<std::string> commands = sectionCommands(e2e::readFile(std::string(ZALTRA_SOURCE_DIR) + "/README.md"));
    ASSERT_GT(commands.size(), 20u);
    std::map<std::string, std::string> vars = {{"API", rig->uriPrefix() + "/1.0/servers/0"}, {"PASSWORD", PASSWORD}};
    std::map<std::string, std::string> jars;  // a cookie file's session header
    std::size_t requests = 0;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::size_t equals = command.find('=');
        // NAME=$(curl … URL | jq -r .a.b): the member of the GET's answer.
        const std::size_t piped = command.find(" | jq -r .");
        if (equals != std::string::npos && command.compare(equals, 8, "=$(curl ") == 0 && piped != std::string::npos) {
            const Words inner = split(command.substr(equals + 3, piped - equals - 3), vars);
            std::string url, jar;
            for (std::size_t i = 1; i < inner.words.size(); ++i) {
                if (inner.words[i] == "-b") jar = inner.words[++i];
                else if (inner.words[i][0] != '-') url = inner.words[i];
            }
            const e2e::Response r = rig->request("GET", url, "", {jars.count(jar) ? jars[jar] : "Cookie: none"});
            ASSERT_EQ(r.status, 200) << r.body;
            json::Object member = e2e::bodyOf(r);
            std::string path = command.substr(piped + 10, command.rfind(')') - piped - 10), value;
            for (std::size_t dot; !path.empty(); path = dot == std::string::npos ? "" : path.substr(dot + 1)) {
                dot = path.find('.');
                const std::string key = path.substr(0, dot);
                ASSERT_TRUE(member.Has(key)) << key << " in " << r.body;
                if (dot == std::string::npos) value = static_cast<const json::String&>(member[key]).Value();
                else {
                    const json::Object next = static_cast<const json::Object&>(member[key]);
                    member = next;
                }
            }
            vars[command.substr(0, equals)] = value;
            continue;
        }
        if (command.rfind("curl ", 0) != 0 && equals != std::string::npos && command.find(' ') > equals) {
            const std::string name = command.substr(0, equals);
            const Words value = split(command.substr(equals + 1), vars);
            vars[name] = command.find("$(mktemp)") != std::string::npos ? "jar:" + name
                         : value.words.empty()                          ? ""
                                                                        : value.words[0];
            continue;
        }
        const Words w = split(command, vars);
        ASSERT_FALSE(w.words.empty());
        ASSERT_EQ(w.words[0], "curl");
        std::string method, body, url, sendJar, keepJar;
        std::vector<std::string> headers;
        for (std::size_t i = 1; i < w.words.size(); ++i) {
            const std::string& a = w.words[i];
            if (a == "-X") method = w.words[++i];
            else if (a == "-d") body = w.words[++i];
            else if (a == "-b") sendJar = w.words[++i];
            else if (a == "-c") keepJar = w.words[++i];
            else if (a == "-H") headers.push_back(w.words[++i]);
            else if (a == "-D") ++i;
            else url = a;
        }
        if (method.empty()) method = body.empty() ? "GET" : "POST";
        // curl sends a POST or PUT without -d with no length, which lighttpd
        // refuses before the server sees it.
        EXPECT_TRUE((method != "POST" && method != "PUT") || command.find(" -d ") != std::string::npos)
            << "a " << method << " without -d answers 411";
        // What curl sends with -d unless told otherwise.
        if (!body.empty() && headers.empty()) headers.push_back("Content-Type: application/x-www-form-urlencoded");
        if (!sendJar.empty()) headers.push_back(jars.count(sendJar) ? jars[sendJar] : "Cookie: none");
        const std::size_t answers = w.comment.find("answers ");
        ASSERT_NE(answers, std::string::npos) << "every request names its status";
        const long expected = std::stol(w.comment.substr(answers + 8));
        const e2e::Response r = rig->request(method, url, body, headers, 90000);
        EXPECT_EQ(r.status, expected) << r.body;
        if (!keepJar.empty()) jars[keepJar] = e2e::cookieHeader(r);
        ++requests;
    }
    EXPECT_GT(requests, 20u);
}

// The section shows, with a body the test above runs, a copyback, an SSD
// cache (refused with a size, built without), its ASSIGN and a HIDE.
TEST(ReadmeBodies, TheSectionShowsTheCopybackSsdCacheAndHideBodies)
{
    const std::vector<std::string> commands = sectionCommands(e2e::readFile(std::string(ZALTRA_SOURCE_DIR) + "/README.md"));
    // A request to the path whose body holds every text, answering status.
    const auto shown = [&](const std::string& path, const std::vector<std::string>& inBody, const char* status) {
        for (const std::string& c : commands) {
            const std::size_t body = c.find(" -d ");
            bool holds = c.find(path) != std::string::npos && body != std::string::npos &&
                         c.find(std::string("# answers ") + status) != std::string::npos;
            for (const std::string& text : inBody) holds = holds && c.find(text, body) != std::string::npos;
            if (holds) return true;
        }
        return false;
    };
    EXPECT_TRUE(shown("/operations/COPYBACK\"", {"START", "element", "physicalDevices/13"}, "200"));
    EXPECT_TRUE(shown("/virtualdrives\"", {"TIDEWELL2", "size"}, "400"));
    EXPECT_TRUE(shown("/virtualdrives\"", {"TIDEWELL2"}, "201"));
    EXPECT_TRUE(shown("/operations/TIDEWELL\"", {"\"ASSIGN\""}, "200"));
    EXPECT_TRUE(shown("/operations/HIDE\"", {"\"ENABLE\""}, "200"));
}

// The section's batches and schedules that it shows answering 200 and 201
// do all they hold: every sub-request of a batch answers 200, and every job
// of a schedule ends in success.
TEST_F(Readme, TheBatchAndScheduleBodiesRunEveryEntryTheyHold)
{
    using Json = nlohmann::json;
    const std::vector<std::string> commands = sectionCommands(e2e::readFile(std::string(ZALTRA_SOURCE_DIR) + "/README.md"));
    std::map<std::string, std::string> vars = {{"API", rig->uriPrefix() + "/1.0/servers/0"}, {"PASSWORD", PASSWORD}};
    std::size_t shown = 0;
    for (const std::string& command : commands) {
        const std::size_t equals = command.find('=');
        if (command.rfind("curl ", 0) != 0 && equals != std::string::npos && command.find(' ') > equals) {
            const Words value = split(command.substr(equals + 1), vars);
            if (!value.words.empty()) vars[command.substr(0, equals)] = value.words[0];
            continue;
        }
        const Words w = split(command, vars);
        std::string body, url;
        for (std::size_t i = 1; i < w.words.size(); ++i) {
            if (w.words[i] == "-d") body = w.words[++i];
            else if (w.words[i] == "-X" || w.words[i] == "-b" || w.words[i] == "-c" || w.words[i] == "-H") ++i;
            else url = w.words[i];
        }
        const bool batch = url == vars["API"] + "/batch" && w.comment.find("answers 200") != std::string::npos;
        const bool schedule = url == vars["API"] + "/schedule" && w.comment.find("answers 201") != std::string::npos;
        if (!batch && !schedule) continue;
        SCOPED_TRACE(command);
        ++shown;
        const e2e::Response r = rig->request("POST", url, body, {*admin});
        ASSERT_EQ(r.status, batch ? 200 : 201) << r.body;
        const Json answer = Json::parse(r.body);
        ASSERT_EQ(answer["responses"].size(), Json::parse(body)["requests"].size()) << r.body;
        for (const Json& entry : answer["responses"]) {
            if (batch) {
                EXPECT_EQ(entry["response"]["status"], 200) << r.body;
                continue;
            }
            const std::string job = entry["jobs"]["uri"];
            Json read;
            e2e::eventually([&] {
                read = Json::parse(rig->request("GET", job, "", {*admin}).body);
                return read["status"][0]["code"] != 73732;
            });
            EXPECT_EQ(read["status"][0]["code"], 0) << read.dump();
        }
    }
    EXPECT_GE(shown, 2u) << "the section shows a batch and a schedule";
}

}  // namespace
