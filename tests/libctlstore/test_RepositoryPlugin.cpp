// libctlstore as the plugin framework sees it: its id and entry points, the
// repository proxy's start-up by the configured generations, its shutdown,
// and its two placeholder routes.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "SimRig.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/PluginManager.h"
#include "tests/libwebplugins/FakeCommand.h"

namespace {

using namespace simrig;

// C linkage keeps these names unmangled, so the declarations bind to the library's own functions
// even from inside an unnamed namespace, and the dlsym lookups below can use the same plain names.
extern "C" unsigned int getID();
extern "C" _COMMAND_HELPER_INFO* getHelperInstance();
extern "C" _COMMAND_HELPER_INFO_8* getHelperInstance8();
extern "C" std::string getBuildTime();

// Builds the proxy map only when the name is missing, so repeated calls reuse the same entry. The
// result is null if the name is still absent afterwards, which is why callers assert on it first.
plugins::BasePluginProxy* repositoryProxy()
{
    launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    if (manager->getProxyMap().count("RepositoryPlugin") == 0) manager->createProxyMap();
    const auto found = manager->getProxyMap().find("RepositoryPlugin");
    return found == manager->getProxyMap().end() ? nullptr : found->second;
}

// The settings pass through a temporary file that is already deleted when the object is returned,
// so nothing can reopen it by its path later.
std::unique_ptr<launcher::Preferences> preferencesWith(const std::string& lines)
{
    char path[] = "/tmp/ctlstore-prefs-XXXXXX";
    // mkstemp writes the chosen name over the X's, so path has to be a writable array. The
    // descriptor is closed at once because the stream reopens the file by name.
    const int fd = mkstemp(path);
    close(fd);
    // The unnamed stream dies at the end of this statement, which flushes and closes the file
    // before Preferences reads it.
    std::ofstream(path) << lines;
    std::unique_ptr<launcher::Preferences> preferences(new launcher::Preferences(path));
    std::remove(path);
    return preferences;
}

TEST(RepositoryPlugin, IsPluginHundredAndLoadsFromTheHomesPluginFolder)
{
    EXPECT_EQ(getID(), 100u);
    launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    std::string name = "libctlstore.so";
    std::string folder = std::string(ZALTRA_HOME_DIR) + "/lib64/";
    manager->loadPlugin(name, folder);
    EXPECT_NE(manager->getLibPtr(100), nullptr);
    // RTLD_NOLOAD never loads anything: a handle comes back only if loadPlugin already brought in
    // this very file. It still adds a reference, which dlclose gives back.
    void* handle = dlopen((folder + name).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(dlsym(handle, "getHelperInstance"), nullptr);
    EXPECT_NE(dlsym(handle, "getHelperInstance8"), nullptr);
    EXPECT_NE(dlsym(handle, "getRegisteredRestApis"), nullptr);
    EXPECT_NE(dlsym(handle, "getBuildTime"), nullptr);
    dlclose(handle);
}

TEST(RepositoryPlugin, ProxyDescribesTheRepository)
{
    plugins::BasePluginProxy* proxy = repositoryProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getPluginLoadOrder(), plugins::REPOSITORY_LOAD_ORDER);
    // This id is separate from the library's: the manager finds the library under 100, while its
    // proxy reports 5.
    EXPECT_EQ(proxy->getPluginID(), 5);
    EXPECT_EQ(proxy->getPluginType(), 5);
    EXPECT_EQ(proxy->getPluginVersion(), "1.00.00");
    ASSERT_EQ(proxy->getRestApis().size(), 2u);
}

TEST(RepositoryPlugin, StartupBuildsTheTablesOfTheConfiguredGenerations)
{
    plugins::BasePluginProxy* proxy = repositoryProxy();
    ASSERT_NE(proxy, nullptr);
    struct Case {
        const char* settings;
        bool older;
        bool gen8;
        uint8_t cacheMode;
    };
    // Version 7 builds the older table alone, 8 the Gen8 one alone, and no setting builds both.
    // Shutdown leaves the Gen8 table standing, so the case that expects none runs first.
    const Case cases[] = {{"ctrl_gen_api_ver = 7\nrepository_cache_mode = 1\n", true, false, 1},
                          {"ctrl_gen_api_ver = 8\n", false, true, 0},
                          {"", true, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        freshTable();
        auto preferences = preferencesWith(c.settings);
        // No case expects 7, so a startup that left the mode untouched would show: with empty
        // settings the check below wants 0.
        setRepositoryCacheModeValue(7);
        proxy->startup(preferences.get(), launcher::PluginManager::get_instance());
        EXPECT_EQ(getHelperInstance() != nullptr, c.older);
        EXPECT_EQ(getHelperInstance8() != nullptr, c.gen8);
        if (c.older) {
            EXPECT_EQ(getRepositoryCacheModeValue(), c.cacheMode);
        }

        // Shutdown cleans the older side up and leaves the Gen8 table; a
        // second shutdown finds nothing to do.
        proxy->shutdown();
        EXPECT_EQ(getHelperInstance(), nullptr);
        EXPECT_EQ(getHelperInstance8() != nullptr, c.gen8);
        if (c.older) {
            EXPECT_FALSE(repoMutexExists());
        }
        proxy->shutdown();
    }
    setRepositoryCacheModeValue(0);
}

TEST(RepositoryPlugin, CacheRoutesAnswerSuccessWithAnEmptyBody)
{
    plugins::BasePluginProxy* proxy = repositoryProxy();
    ASSERT_NE(proxy, nullptr);
    const char* paths[] = {"/forcecache", "/controller/3/selectivecache"};
    for (int route = 0; route < 2; ++route) {
        SCOPED_TRACE(paths[route]);
        FakeCommand command(http::RestApi::POST, paths[route]);
        // Declared after the command, the plugin is destroyed before it.
        std::unique_ptr<plugins::BasePlugin> plugin(proxy->create(&command));
        ASSERT_NE(plugin, nullptr);
        plugin->doPOST();
        EXPECT_EQ(command.getResponseStatus(), 200);
        EXPECT_TRUE(command.getResponseBody().Empty());
    }
}

TEST(RepositoryPlugin, BuildTimeIsYearMonthDayAndTime)
{
    const std::string built = getBuildTime();
    // Ten characters of date, the T at index 10 and eight of time make 19.
    ASSERT_EQ(built.size(), 19u) << built;
    EXPECT_EQ(built[4], '-');
    EXPECT_EQ(built[7], '-');
    EXPECT_EQ(built[10], 'T');
    EXPECT_EQ(built.find('"'), std::string::npos);
}

}  // namespace
