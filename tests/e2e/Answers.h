#pragma once
// Reading the server's answers in end-to-end tests.

#include <string>
#include <vector>

#include "../common/JsonPath.h"
#include "Rig.h"
#include "libsysbase/Json.h"

namespace e2e {

// The answer's JSON object; what could not be read stays out.
inline json::Object bodyOf(const Response& r)
{
    json::Object o;
    try {
        json::Reader::Read(o, r.body);
    } catch (const json::Exception&) {
    }
    return o;
}

// A request header that sends back the session cookie the answer set.
inline std::string cookieHeader(const Response& r)
{
    for (const auto& c : r.setCookies)
        if (c.rfind("SESSIONID=", 0) == 0) return "Cookie: " + c.substr(0, c.find(';'));
    return "Cookie: none";
}

// The first status code of an answer; -1 when it has none (no "status"
// list, an empty one, or a first entry without a numeric code).
inline long long firstCode(const json::Object& body)
{
    auto status = body.Find("status");
    if (status == body.End() || status->element.type() != json::Type::Array) return -1;
    const json::Array& entries = status->element;
    if (entries.Size() == 0 || entries[0].type() != json::Type::Object) return -1;
    const json::Object& first = entries[0];
    auto code = first.Find("code");
    if (code == first.End() || code->element.type() != json::Type::Number) return -1;
    return static_cast<long long>(static_cast<const json::Number&>(code->element).Value());
}
inline long long firstCode(const Response& r) { return firstCode(bodyOf(r)); }

// The first status entry's description; "" without one.
inline std::string firstDescription(const json::Object& body)
{
    auto status = body.Find("status");
    if (status == body.End() || status->element.type() != json::Type::Array) return std::string();
    const json::Array& entries = status->element;
    if (entries.Size() == 0 || entries[0].type() != json::Type::Object) return std::string();
    const json::Object& first = entries[0];
    auto text = first.Find("description");
    if (text == first.End() || text->element.type() != json::Type::String) return std::string();
    return static_cast<const json::String&>(text->element).Value();
}
inline std::string firstDescription(const Response& r) { return firstDescription(bodyOf(r)); }

// Whether a test body names its action as a text ("action": "..."): a
// route refuses one without it by naming the member (69633) before any
// refusal of its own.
inline bool namesAnAction(const std::string& body) { return body.find("\"action\": \"") != std::string::npos; }

// The code a route refuses a body with: its own where the body names one
// of the route's actions (words separated by spaces), 69633 naming the
// member where it names none of them, as every operation route does first.
inline long long refusalOf(const std::string& body, const std::string& actions, long long own)
{
    json::Object parsed;
    try {
        json::Reader::Read(parsed, body);
    } catch (const std::exception&) {
        return 69633;
    }
    auto found = parsed.Find("action");
    if (found == parsed.End() || found->element.type() != json::Type::String) return 69633;
    const std::string action = static_cast<const json::String&>(found->element).Value();
    const std::string words = " " + actions + " ";
    return !action.empty() && words.find(" " + action + " ") != std::string::npos ? own : 69633;
}

// The description of a 400 that names a member whose value the route does
// not take.
inline std::string valueNotTaken(const std::string& member)
{
    return "Schema validation error Additional Info: The member \"" + member + "\" holds a value the route does not take.";
}

// The texts of a list, in its order; an element that is no text reads
// "<not a text>". What is no list throws, so that a test expecting an
// empty list does not take a missing one for it.
inline std::vector<std::string> texts(const json::UnknownElement& list)
{
    std::vector<std::string> out;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(list))
        out.push_back(e.type() == json::Type::String ? static_cast<const json::String&>(e).Value() : "<not a text>");
    return out;
}
inline std::vector<std::string> texts(const json::Object& root, const std::string& path)
{
    return texts(jsonpath::at(root, path));
}

// The booleans of a list, in its order. What is no list, or holds
// anything but booleans, throws: a test reading flags expects them.
inline std::vector<bool> flags(const json::UnknownElement& list)
{
    std::vector<bool> out;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(list))
        out.push_back(static_cast<const json::Boolean&>(e).Value());
    return out;
}
inline std::vector<bool> flags(const json::Object& root, const std::string& path)
{
    return flags(jsonpath::at(root, path));
}

// An object's member names in their order; what is no object throws.
inline std::vector<std::string> names(const json::UnknownElement& object)
{
    std::vector<std::string> out;
    for (const json::Object::Member& m : static_cast<const json::Object&>(object)) out.push_back(m.name);
    return out;
}
inline std::vector<std::string> names(const json::Object& root, const std::string& path)
{
    return names(jsonpath::at(root, path));
}
// The same, under the name most suites read it by.
inline std::vector<std::string> memberNames(const json::UnknownElement& object) { return names(object); }

}  // namespace e2e
