#pragma once

#include <string>

// The targeting of a proxy connection, carried to the pool gateway in the proxy user name:
//
//   <account>-zone-<zone>[-region-<country>][-st-<state>][-city-<city>][-session-<id>][-sesstime-<minutes>]
//
// e.g. "demo-zone-oru-region-us-st-california-city-los_angeles-session-3fa9c1-sesstime-10".
// Values are lower case; a space becomes "_", and every byte other than a-z, 0-9 and "." is written as %XX
// (so a value never holds "-", and "-zone-" can be found from the right even when the account name holds it).
// "Random" and empty values are left out. The account name itself is kept as it is.
struct Targeting {
    std::string account;
    std::string zone;
    std::string country;
    std::string state;
    std::string city;
    std::string session; // [a-z0-9]+, empty for none
    int sessionMinutes = 0; // 0: none

    bool operator==(const Targeting &other) const;
};

// The proxy user name for a targeting. The zone is required (an empty one is written as "oru").
std::string buildTargetingUser(const Targeting &targeting);

// Reads a proxy user name. Returns false with a message naming the fault when the name does not follow the
// grammar (no "-zone-", an unknown or repeated key, a malformed escape or value).
bool parseTargetingUser(const std::string &user, Targeting *targeting, std::string *error);

// One value as it is written in the user name, and back.
std::string encodeTargetingValue(const std::string &value);
bool decodeTargetingValue(const std::string &text, std::string *value);
