#pragma once
// Host accounts that exist only in fixture files served by the NSS
// wrapper, for end-to-end tests that log in as a browser does.
//
// opsadmin "Adm1n-pass" (primary group 0, full access), viewer "V1ew-pass"
// (group "users", read access); hashes made with `openssl passwd -6`.

#include <unistd.h>

#include <string>

#include "Rig.h"

namespace e2e {

inline std::string nssWrapperLibrary()
{
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so",
                             "/usr/lib64/libnss_wrapper.so", "/usr/lib/libnss_wrapper.so"})
        if (access(path, R_OK) == 0) return path;
    return "";
}

// Writes the account files into folder and has the server read them.
inline void useFixtureAccounts(RigOptions& options, const std::string& folder)
{
    writeFile(folder + "/passwd",
              "opsadmin:x:1001:0:Operator:/home/opsadmin:/bin/sh\n"
              "viewer:x:1002:100:Viewer:/home/viewer:/bin/sh\n");
    writeFile(folder + "/group", "root:x:0:\nusers:x:100:\n");
    writeFile(folder + "/shadow",
              "opsadmin:$6$fixture8162$S0YAEqsVdRAxtIchDacDwEfkq999XXj/ISKuKwQrpZ5DkWYSSvI/"
              "G4iTXBDFrqYOsAEW.34QzkYMsfae/HA.R/:19000:0:99999:7:::\n"
              "viewer:$6$fixture11173$oYgeS99US2tYvY8iJJs7VreXe0JY5Wy4qzEr5qyos3m3LzVnp2HBTVHu8WjknuC1a5"
              "deXfU4ZTBmd5/ZJQnUD1:19000:0:99999:7:::\n");
    options.preload.push_back(nssWrapperLibrary());
    options.env["NSS_WRAPPER_PASSWD"] = folder + "/passwd";
    options.env["NSS_WRAPPER_GROUP"] = folder + "/group";
    options.env["NSS_WRAPPER_SHADOW"] = folder + "/shadow";
}

inline std::string loginBody(const std::string& user, const std::string& password,
                             const std::string& extra = "")
{
    return "{\"authentication\": {\"type\": \"HOST\"}, \"username\": \"" + user +
           "\", \"password\": \"" + password + "\"" + extra + "}";
}

}  // namespace e2e
