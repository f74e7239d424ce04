#pragma once

#include "accountstore.h"
#include "catalogue.h"
#include "gateway/exittable.h"

#include <httplib.h>

#include <string>
#include <vector>

// The routes of the stand-in remote service: sign-in, sign-out, the area catalogue and the pricing page.
// Every API reply is the envelope {"code","msg","ret_data"}; sign-in succeeds with code 0, every other
// reply with code 1. Failures use codes that are failures under both conventions.
class RemoteService
{
public:
    enum Code {
        SignInOk = 0,
        Ok = 1,
        BadRequest = 2,
        WrongCredentials = 3,
        NotSignedIn = 4,
        UnknownCountry = 5,
        NotFound = 6,
    };

    // Forms are small: a bigger body is refused (HTTP 413) before it is read.
    static constexpr std::size_t maxBodyBytes = 64 * 1024;
    // Each connection holds a worker while it is read; slow clients must not take them all.
    static constexpr int workerThreads = 64;
    static constexpr int readTimeoutSeconds = 10;

    RemoteService(AccountStore &accounts, const Catalogue &catalogue, const ExitTable &exits);

    void install(httplib::Server &server);
    // The address the service is reached at, for the links it hands out (the pricing page).
    void setBaseUrl(const std::string &url) { baseUrl = url; }
    // The pool hosts handed out at sign-in (common, Europe, Asia, North America): where the gateway listens.
    void setPoolHosts(const std::vector<std::string> &hosts) { poolHosts = hosts; }

private:
    std::string poolHost(std::size_t index) const
    {
        return index < poolHosts.size() ? poolHosts[index] : (poolHosts.empty() ? std::string() : poolHosts[0]);
    }
    void signIn(const httplib::Request &request, httplib::Response &response);
    void signOut(const httplib::Request &request, httplib::Response &response);
    void areas(const httplib::Request &request, httplib::Response &response);

    AccountStore &accounts;
    const Catalogue &catalogue;
    const ExitTable &exits;
    std::string baseUrl;
    std::vector<std::string> poolHosts{"127.0.7.1", "127.0.7.2", "127.0.7.3", "127.0.7.4"};
};
