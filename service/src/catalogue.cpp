/*
 * Loads a location catalogue that has a "countries" list and a "states" object keyed by country
 * code, each state mapping to a list of city names. statesOf matches a country by code or by
 * either name, ignoring case. findArea accepts only a country code and then checks the state and
 * city against the catalogue, ignoring case. It returns the catalogue's own spelling of each, so
 * callers get canonical names.
 */
#include "catalogue.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace
{

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

bool sameText(const std::string &a, const std::string &b)
{
    // Compares byte by byte, so only single-byte letters fold their case.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

} // namespace

std::string Catalogue::load(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return "cannot open the catalogue " + path;
    nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return "the catalogue " + path + " is not a JSON object";
    const auto countries = document.find("countries");
    const auto states = document.find("states");
    if (countries == document.end() || !countries->is_array() || states == document.end() || !states->is_object())
        return "the catalogue " + path + " lacks \"countries\" or \"states\"";
    // Both parts are replaced only after both pass the checks, so a bad file keeps the previous
    // catalogue.
    countryList = std::move(*countries);
    statesByCode = std::move(*states);
    return {};
}

std::optional<nlohmann::json> Catalogue::statesOf(const std::string &country) const
{
    const std::string wanted = upper(country);
    for (const auto &item : countryList) {
        const std::string code = item.value("code", "");
        if (upper(code) != wanted && upper(item.value("name", "")) != wanted
            && upper(item.value("en_name", "")) != wanted)
            continue;
        const auto it = statesByCode.find(code);
        // A known country without a states entry yields an empty object, which differs from
        // nullopt for an unknown country.
        return it != statesByCode.end() ? *it : nlohmann::json::object();
    }
    return std::nullopt;
}

bool Catalogue::findArea(
    const std::string &country, const std::string &state, const std::string &city, Area *area, std::string *error) const
{
    Area found;
    // No country and no state or city means no restriction: an empty area that succeeds.
    if (country.empty()) {
        if (!state.empty() || !city.empty()) {
            *error = "A state or city needs a country";
            return false;
        }
        *area = found;
        return true;
    }
    for (const auto &item : countryList) {
        const auto code = item.find("code");
        // Unlike statesOf, only the code is matched here, not the country names.
        if (code != item.end() && code->is_string() && sameText(code->get_ref<const std::string &>(), country)) {
            found.country = code->get<std::string>();
            break;
        }
    }
    if (found.country.empty()) {
        *error = "Unknown country: " + country;
        return false;
    }
    const auto states = statesByCode.find(found.country);
    auto cityIn = [&](const nlohmann::json &cities) {
        if (!cities.is_array())
            return false;
        for (const auto &name : cities) {
            if (name.is_string() && sameText(name.get_ref<const std::string &>(), city)) {
                found.city = name.get<std::string>();
                return true;
            }
        }
        return false;
    };
    // A given state must be a key of the country's states; a given city must then be listed under
    // that state.
    if (!state.empty()) {
        if (states != statesByCode.end() && states->is_object()) {
            for (auto it = states->begin(); it != states->end(); ++it) {
                if (sameText(it.key(), state)) {
                    found.state = it.key();
                    if (!city.empty() && !cityIn(*it)) {
                        *error = "Unknown city: " + city + " in " + found.state + ", " + found.country;
                        return false;
                    }
                    break;
                }
            }
        }
        // This also covers a country with no states entry, so any named state is unknown there.
        if (found.state.empty()) {
            *error = "Unknown state: " + state + " in " + found.country;
            return false;
        }
    } else if (!city.empty()) {
        // Without a state, the city may be in any of the country's states.
        bool known = false;
        if (states != statesByCode.end() && states->is_object()) {
            // Without a state, the first state whose list holds the city is recorded as the area's
            // state.
            for (auto it = states->begin(); it != states->end() && !known; ++it) {
                if (cityIn(*it)) {
                    found.state = it.key();
                    known = true;
                }
            }
        }
        if (!known) {
            *error = "Unknown city: " + city + " in " + found.country;
            return false;
        }
    }
    *area = found;
    return true;
}
