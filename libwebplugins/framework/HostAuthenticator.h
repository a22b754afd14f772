#pragma once
// Type "HOST": the login of an account of this host, checked against the
// host's password databases.

#include <string>
#include <vector>

#include "libwebplugins/framework/Authenticator.h"

namespace plugins {

class HostAuthenticator : public Authenticator {
public:
    HostAuthenticator();
    ~HostAuthenticator() override;

    static std::string Type();
    static HostAuthenticator* create();

    // Reads "username" and "password" as texts; a missing member or one of
    // another type raises json::Exception to the caller.
    int authenticate(const json::Object& request, std::string& userId, utils::System::AccessLevel_& level, int& code,
                     std::string& message) override;
    int authenticate(const std::string& userName, const std::string& password, std::string& userId,
                     utils::System::AccessLevel_& level, int& code, std::string& message);
    void authenticationInfo(json::Object& info, json::Object& status) const override;

    // The rights that the configured access groups give an account in the
    // given groups: full access before read-only; 0 when in neither list.
    static utils::System::AccessLevel_ levelFromGroups(const std::vector<std::string>& groups,
                                                       const std::string& fullAccessGroups,
                                                       const std::string& readOnlyGroups);
    // The names of the account's primary and supplementary groups.
    static std::vector<std::string> groupsOf(const std::string& userName);

    // How long a failed password check holds its request thread.
    static constexpr int FAILED_LOGIN_DELAY_SECONDS = 5;
};

}  // namespace plugins
