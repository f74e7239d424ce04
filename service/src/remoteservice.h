#pragma once

#include "accountstore.h"
#include "catalogue.h"

#include <httplib.h>

#include <string>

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

    RemoteService(AccountStore &accounts, const Catalogue &catalogue);

    void install(httplib::Server &server);
    // The address the service is reached at, for the links it hands out (the pricing page).
    void setBaseUrl(const std::string &url) { baseUrl = url; }

private:
    void signIn(const httplib::Request &request, httplib::Response &response);
    void signOut(const httplib::Request &request, httplib::Response &response);
    void areas(const httplib::Request &request, httplib::Response &response);

    AccountStore &accounts;
    const Catalogue &catalogue;
    std::string baseUrl;
};
