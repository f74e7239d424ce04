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
        return it != statesByCode.end() ? *it : nlohmann::json::object();
    }
    return std::nullopt;
}
