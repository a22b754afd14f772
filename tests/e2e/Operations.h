#pragma once
// Reading the operation descriptors of a controller's drives and sending
// their actions in end-to-end tests: compact texts of the answers' members,
// the first status entry, waits on a condition that a loaded machine may be
// slow to meet, and a suite base whose requests run as the fixture's
// administrator unless another session is named.

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "SimModel.h"
#include "libsysbase/Json.h"

namespace e2e {

// A member's text; "<none>" when it is missing or no text.
inline std::string textOf(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string("<none>");
}

// The JSON text of an element: objects as the writer writes them, numbers
// and booleans as they read.
inline std::string toText(const json::UnknownElement& e)
{
    if (e.type() == json::Type::Boolean) return static_cast<const json::Boolean&>(e).Value() ? "true" : "false";
    if (e.type() == json::Type::Number) {
        const double n = static_cast<const json::Number&>(e).Value();
        return n == double((long long)n) ? std::to_string((long long)n) : std::to_string(n);
    }
    if (e.type() != json::Type::Object) return "<other>";
    std::string text;
    json::Writer::Append(static_cast<const json::Object&>(e), text);
    return text;
}

// A compact text of an array of booleans, numbers or texts: "1,0", "3",
// "A,B"; "<none>" when the member is missing.
inline std::string listText(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    if (found == o.End()) return "<none>";
    std::string out;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(found->element)) {
        if (!out.empty()) out += ",";
        if (e.type() == json::Type::Boolean)
            out += static_cast<const json::Boolean&>(e).Value() ? "1" : "0";
        else if (e.type() == json::Type::String)
            out += static_cast<const json::String&>(e).Value();
        else
            out += toText(e);
    }
    return out;
}

// The first entry of an answer's "status"; code -1 when there is none.
struct StatusEntry {
    long long code = -1;
    std::string description;
};
inline StatusEntry firstStatus(const json::Object& body)
{
    StatusEntry s;
    auto status = body.Find("status");
    if (status == body.End() || status->element.type() != json::Type::Array) return s;
    const json::Array& entries = status->element;
    if (entries.Size() == 0) return s;
    const json::Object& first = entries[0];
    s.code = (long long)static_cast<const json::Number&>(first["code"]).Value();
    s.description = textOf(first, "description");
    return s;
}

// The suite of one controller's drive operations, on the default topology
// unless it prepares its own. Suite names DRIVES, the path of the
// controller's drive list ending in "/", DUMP_INDEX, the controller's index
// in the simulator's dump, and PERCENTAGE_ALWAYS_SHOWN, whether a progress
// of its drives shows a percentage even at zero.
template <typename Suite>
class DriveOperationTest : public LoggedInTest<Suite> {
public:
    static void prepare(RigOptions&, const std::string&) {}

protected:
    using LoggedInTest<Suite>::rig;
    using LoggedInTest<Suite>::admin;
    using LoggedInTest<Suite>::sim;

    static Response get(const std::string& path, const std::string* session = nullptr)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {session ? *session : *admin});
    }
    static Response post(const std::string& path, const std::string& body, const std::string* session = nullptr)
    {
        return rig->request("POST", rig->uriPrefix() + path, body, {session ? *session : *admin});
    }
    static Response put(const std::string& path, const std::string& body, const std::string* session = nullptr)
    {
        return rig->request("PUT", rig->uriPrefix() + path, body, {session ? *session : *admin});
    }
    static std::string operation(const std::string& drive, const char* name)
    {
        return std::string(Suite::DRIVES) + drive + "/operations/" + name;
    }
    // A drive's full path, as a request's body names it.
    static std::string drive(int id) { return rig->uriPrefix() + Suite::DRIVES + std::to_string(id); }
    // The "value" of what path answers, expected with 200; null where it
    // answers none.
    static nlohmann::json read(const std::string& path)
    {
        const Response r = get(path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        const nlohmann::json answer = nlohmann::json::parse(r.body, nullptr, false);
        return answer.is_object() ? answer["value"] : nlohmann::json();
    }
    // The descriptor's "value", expected to be answered with 200.
    static json::Object descriptor(const std::string& drive, const char* name, const std::string* session = nullptr)
    {
        const Response r = get(operation(drive, name), session);
        EXPECT_EQ(r.status, 200) << name << " " << r.body;
        const json::Object body = bodyOf(r);
        auto value = body.Find("value");
        return value == body.End() ? json::Object() : static_cast<const json::Object&>(value->element);
    }
    // "isAllowed" and "state" of a descriptor: "1,0 NOT-RUNNING".
    static std::string allowed(const json::Object& value)
    {
        const json::Object& p = value["properties"];
        return listText(p, "isAllowed") + " " + textOf(p, "state");
    }
    // The descriptor once check holds of it, or the last one read.
    static json::Object awaitDescriptor(const std::string& drive, const char* name,
                                        const std::function<bool(const json::Object&)>& check)
    {
        json::Object value;
        eventually([&] {
            value = descriptor(drive, name);
            return check(value);
        });
        return value;
    }
    // The progress percentage a descriptor shows: -1 without a progress,
    // and without a percentage in it where one is always shown; 0 where a
    // progress at its start shows none.
    static double percentage(const json::Object& value)
    {
        const json::Object& p = value["properties"];
        auto progress = p.Find("progress");
        if (progress == p.End()) return -1;
        const json::Object& shown = progress->element;
        auto percent = shown.Find("percentage");
        if (percent == shown.End()) return Suite::PERCENTAGE_ALWAYS_SHOWN ? -1 : 0;
        return static_cast<const json::Number&>(static_cast<const json::Object&>(percent->element)["value"]).Value();
    }
    // The simulated drive as the simulator's dump shows it; null when the
    // controller has no such drive.
    static nlohmann::json simDrive(int deviceId)
    {
        const nlohmann::json state = nlohmann::json::parse(sim("dump"));
        for (const nlohmann::json& d : state["controllers"][Suite::DUMP_INDEX]["drives"])
            if (d["deviceId"] == deviceId) return d;
        return nlohmann::json();
    }
    // A POST answered with the status and the first status code.
    static void expectAnswer(const std::string& path, const std::string& body, long status, long long code,
                             const std::string* session = nullptr)
    {
        const Response r = post(path, body, session);
        EXPECT_EQ(r.status, status) << path << " " << body << " " << r.body;
        EXPECT_EQ(firstStatus(bodyOf(r)).code, code) << path << " " << body;
    }
};

// The drive operations of gen7/0 on the default topology; the model starts
// over after each test and the command layer reads it all again.
template <typename Suite>
class OlderDriveOperationTest : public DriveOperationTest<Suite> {
public:
    static constexpr const char* DRIVES = "/1.0/servers/0/controllers/gen7/0/physicalDevices/";
    static constexpr int DUMP_INDEX = 0;
    // A progress at its start shows no percentage.
    static constexpr bool PERCENTAGE_ALWAYS_SHOWN = false;

protected:
    using DriveOperationTest<Suite>::rig;
    using DriveOperationTest<Suite>::sim;

    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("reset");
        sim("event 0 308");
        sim("settle");
    }
};

}  // namespace e2e
