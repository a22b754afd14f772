// The alert action registry: a fresh object per request, by exact name.

#include <memory>

#include <gtest/gtest.h>

#include "libeventwatch/alerts/AlertLogger.h"
#include "libeventwatch/alerts/EmailNotifier.h"
#include "libeventwatch/alerts/SystemLogger.h"
#include "libsysbase/Json.h"

namespace {

using plugins::AlertLogger;

TEST(AlertActions, TheRegistryMakesAFreshObjectPerCallByExactName)
{
    std::unique_ptr<AlertLogger> first(AlertLogger::create("systemlog"));
    std::unique_ptr<AlertLogger> second(AlertLogger::create("systemlog"));
    ASSERT_NE(nullptr, dynamic_cast<plugins::SystemLogger*>(first.get()));
    std::unique_ptr<AlertLogger> mail(AlertLogger::create("email"));
    EXPECT_NE(nullptr, dynamic_cast<plugins::EmailNotifier*>(mail.get()));
    EXPECT_NE(first.get(), second.get());
    for (const char* name : {"", "SystemLog", "nothing"}) EXPECT_EQ(nullptr, AlertLogger::create(name)) << name;
}

TEST(AlertActions, ALaterRegistrationUnderANameReplacesTheCreator)
{
    const std::size_t before = AlertLogger::getMap().size();
    AlertLogger::registerCreateMethod("test-only", [] { return static_cast<AlertLogger*>(nullptr); });
    AlertLogger::registerCreateMethod("test-only", &plugins::SystemLogger::create);
    std::unique_ptr<AlertLogger> made(AlertLogger::create("test-only"));
    EXPECT_NE(nullptr, made.get());
    EXPECT_EQ(before + 1, AlertLogger::getMap().size());
    AlertLogger::registerCreateMethod("test-only", nullptr);
    EXPECT_EQ(nullptr, AlertLogger::create("test-only"));
}

TEST(AlertActions, AnEmailActionThatIsNoActiveEmailActionSendsNothing)
{
    json::Object event;
    json::Reader::Read(event, R"({"properties": {"severity": "CRITICAL", "systemId": "0", "dateTime": "x"}})");
    for (const char* text : {R"({"type": "email", "isActive": true})", R"({"type": "EMAIL", "isActive": false})",
                             R"({"type": "EMAIL"})"}) {
        json::Object configuration;
        json::Reader::Read(configuration, text);
        plugins::EmailNotifier notifier;
        EXPECT_EQ(1, notifier.EventLog("body", event, configuration)) << text;
    }
    json::Object empty;
    json::Reader::Read(empty, R"({"type": "EMAIL", "isActive": true, "useLegacy": true, "to": []})");
    plugins::EmailNotifier notifier;
    EXPECT_EQ(0, notifier.EventLog("body", event, empty));
}

}  // namespace
