#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The area catalogue built from packaged data: countries, and per country its states with their cities.
class Catalogue
{
public:
    // Returns an empty text on success, otherwise the reason.
    std::string load(const std::string &path);

    // [{"code","name","en_name"}...]
    const nlohmann::json &countries() const { return countryList; }
    // {state: [cities]} for a country given by its code or its English name (case-insensitive);
    // nothing for an unknown country. A known country without cities gives an empty object.
    std::optional<nlohmann::json> statesOf(const std::string &country) const;

    // Checks a targeting against the catalogue, comparing without regard to ASCII case. On success fills in
    // the names as the catalogue writes them (country code, state, city); otherwise returns a message naming
    // what is unknown. Empty parts are not checked; a city without a state is looked for in every state.
    struct Area {
        std::string country, state, city;
    };
    bool findArea(const std::string &country, const std::string &state, const std::string &city, Area *area,
        std::string *error) const;

private:
    nlohmann::json countryList = nlohmann::json::array();
    nlohmann::json statesByCode = nlohmann::json::object();
};
