// The alert action registry: a fresh object per request, by exact name.

#include <memory>

#include <gtest/gtest.h>

#include "libeventwatch/alerts/AlertLogger.h"
#include "libeventwatch/alerts/SystemLogger.h"

namespace {

using plugins::AlertLogger;

TEST(AlertActions, TheRegistryMakesAFreshObjectPerCallByExactName)
{
    std::unique_ptr<AlertLogger> first(AlertLogger::create("systemlog"));
    std::unique_ptr<AlertLogger> second(AlertLogger::create("systemlog"));
    ASSERT_NE(nullptr, dynamic_cast<plugins::SystemLogger*>(first.get()));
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

}  // namespace
