#include "libsysbase/AppException.h"

#include <gtest/gtest.h>

#include <string>

TEST(Exceptions, InputExceptionCarriesCodeTwoMessageAndPosition)
{
    try {
        throw utils::InputException("libfcgicmd/RestApi", 185, "invalid parameter in request uri");
    } catch (const utils::InputException& e) {
        EXPECT_EQ(e.getErrorStatusCode(), 2u);
        EXPECT_STREQ(e.getErrorStatusMessage(), "invalid parameter in request uri");
        EXPECT_STREQ(e.what(), "File : libfcgicmd/RestApi Line : 185 Exception : invalid parameter in request uri");
    }
}

TEST(Exceptions, TextIsTheSameThroughEveryBase)
{
    const std::string expected = "File : libwebplugins/X Line : 7 Exception : no such drive";
    try {
        throw utils::PluginException("libwebplugins/X", 7, "no such drive", 0x11003);
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), expected);
        const auto& app = dynamic_cast<const utils::AppException&>(e);
        EXPECT_EQ(app.what(), expected);
        const auto& plugin = dynamic_cast<const utils::PluginException&>(e);
        EXPECT_EQ(plugin.what(), expected);
        EXPECT_EQ(plugin.getErrorStatusCode(), 0x11003u);
        EXPECT_STREQ(plugin.getErrorStatusMessage(), "no such drive");
    }
    try {
        throw utils::AppException("libsysbase/KeyValueParser", 0, "");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "File : libsysbase/KeyValueParser Line : 0 Exception : ");
    }
}

TEST(Exceptions, SourcePositionIsRelativeAndWithoutExtension)
{
    EXPECT_EQ(ZSRC, "tests/libsysbase/test_AppException");
    EXPECT_EQ(utils::sourceName("libsysbase/KeyValueParser.cpp"), "libsysbase/KeyValueParser");
    EXPECT_EQ(utils::sourceName("dir.v2/file"), "dir.v2/file");
    EXPECT_EQ(utils::sourceName(nullptr), "");
}
