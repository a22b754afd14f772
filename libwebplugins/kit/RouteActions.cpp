// The action words of an operation route and the refusal of a body that
// names none of them.

#include "libwebplugins/kit/RouteActions.h"

#include <cctype>
#include <cstring>

#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"

namespace plugins {
namespace routeactions {

namespace {

// The listing of the action among the words: where it is written, and where
// what it stands for begins (at its end where it stands for itself); false
// where none of the words is the action.
// The empty action stands for a body that names none: it is found only
// where the words write it, a bare "=LISTED".
bool find(const char* words, const std::string& action, const char*& listed, const char*& end)
{
    if (words == nullptr) return false;
    for (const char* at = words; *at != '\0';) {
        while (*at == ' ') ++at;
        const char* word = at;
        while (*at != '\0' && *at != ' ' && *at != '=') ++at;
        const char* wordEnd = at;
        const bool standsFor = *at == '=';
        if (standsFor) ++at;
        listed = at;
        while (*at != '\0' && *at != ' ') ++at;
        end = at;
        if (word == wordEnd && !standsFor) continue;
        if (std::size_t(wordEnd - word) == action.size() && std::strncmp(word, action.data(), action.size()) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool takes(const char* words, const std::string& action)
{
    const char* listed = nullptr;
    const char* end = nullptr;
    return find(words, action, listed, end);
}

std::string listedAs(const char* words, const std::string& action)
{
    const char* listed = nullptr;
    const char* end = nullptr;
    if (!find(words, action, listed, end) || listed == end) return action;
    return std::string(listed, end);
}

bool taken(const char* words, const json::Object& body, json::Object& response, http::HTTPCommand::HTTPStatus_& refusal)
{
    std::string action;
    const body::Result read = body::read(body, "action", action);
    if (read == body::READ && !action.empty() && takes(words, action)) return true;
    if (read == body::ABSENT && takes(words, std::string())) return true;
    // The client's mistake, no failure of the server.
    utils::formatted_log_t(DEBUG, "RouteActions:taken - the body's action is none of: %1%") % words;
    refusal = read != body::READ ? answers::memberNotRead(response, "action", read == body::WRONG_TYPE)
                                 : answers::memberValueNotTaken(response, "action");
    return false;
}

std::string judgedAs(const char* words, const json::Object& body)
{
    std::string action;
    body::read(body, "action", action);
    return listedAs(words, action);
}

std::string actionOf(const json::Object& body)
{
    const json::String& action = body["action"];
    return action.Value();
}

namespace {

bool sameKind(const std::string& given, const std::string& kind, KindCase match)
{
    if (match == KindCase::EXACT) return given == kind;
    if (given.size() != kind.size()) return false;
    for (std::size_t i = 0; i < given.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(given[i])) != std::toupper(static_cast<unsigned char>(kind[i])))
            return false;
    return true;
}

}  // namespace

int offeredKind(const json::Object& parameters, const char* key, const char* named,
                const std::vector<std::string>& offered, json::Object& response,
                http::HTTPCommand::HTTPStatus_& refusal, KindCase match)
{
    std::string kind;
    const body::Result read = body::read(parameters, key, kind);
    if (read == body::READ)
        for (std::size_t place = 0; place < offered.size(); ++place)
            if (sameKind(kind, offered[place], match)) return int(place);
    utils::formatted_log_t(DEBUG, "RouteActions:offeredKind - %1% names no kind offered") % named;
    refusal = read != body::READ ? answers::memberNotRead(response, named, read == body::WRONG_TYPE)
                                 : answers::memberValueNotTaken(response, named);
    return -1;
}

}  // namespace routeactions
}  // namespace plugins
