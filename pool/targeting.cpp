/*
 * Turns a Targeting into the proxy user name and back. Building writes the account, then -zone-
 * and each set field as a key and an encoded value. Parsing finds the last -zone-, splits the rest
 * at dashes into key and value pairs, decodes each value and stores it through takeTargetingKey.
 * It fills a fresh Targeting that reaches the caller only when every pair is accepted.
 */
#include "targeting.h"

#include <cctype>
#include <climits>
#include <map>
#include <set>
#include <vector>

namespace
{

bool isPlain(unsigned char c)
{
    // Only lower-case letters count as plain: encoding lowercases first, so decoding rejects any
    // literal capital.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isRandom(const std::string &value)
{
    if (value.size() != 6)
        return false;
    static const char word[] = "random";
    for (std::size_t i = 0; i < 6; ++i) {
        if (std::tolower(static_cast<unsigned char>(value[i])) != word[i])
            return false;
    }
    return true;
}

void append(std::string *user, const char *key, const std::string &value)
{
    // An empty value, or "random" in any case, leaves the key out altogether.
    if (value.empty() || isRandom(value))
        return;
    *user += '-';
    *user += key;
    *user += '-';
    *user += encodeTargetingValue(value);
}

// The parts of text from "from" on, split at every "-".
std::vector<std::string> splitAtDashes(const std::string &text, std::size_t from)
{
    std::vector<std::string> parts;
    while (true) {
        const std::size_t dash = text.find('-', from);
        // A trailing dash yields a final empty part, and two dashes in a row an empty part between
        // them; the caller rejects these through an odd count or an empty value.
        parts.push_back(text.substr(from, dash == std::string::npos ? std::string::npos : dash - from));
        if (dash == std::string::npos)
            return parts;
        from = dash + 1;
    }
}

// Minutes from 1 to 100000, in decimal digits only.
std::string parseSessionMinutes(const std::string &value, int *minutes)
{
    long number = 0;
    for (const char c : value) {
        // The running number is tested before each digit, so it never exceeds 1000009 and long
        // cannot overflow, however long the input.
        if (c < '0' || c > '9' || number > 100000)
            return "the session time \"" + value + "\" is not a number of minutes";
        number = number * 10 + (c - '0');
    }
    if (number <= 0 || number > 100000)
        return "the session time \"" + value + "\" is out of range";
    *minutes = int(number);
    return std::string();
}

// Stores the value of one key in result; empty when it could, else why not.
std::string takeTargetingKey(const std::string &key, const std::string &value, Targeting *result)
{
    // Maps each text key to the Targeting member it fills; the key region fills the member
    // country.
    static const std::map<std::string, std::string Targeting::*> textFields{{"zone", &Targeting::zone},
        {"region", &Targeting::country}, {"st", &Targeting::state}, {"city", &Targeting::city},
        {"session", &Targeting::session}};
    if (key == "sesstime")
        return parseSessionMinutes(value, &result->sessionMinutes);
    const auto field = textFields.find(key);
    if (field == textFields.end())
        return "unknown targeting key \"" + key + "\"";
    // After decoding, a value has no capitals, so this test leaves a session of [a-z0-9]+ only.
    if (key == "session") {
        for (const char c : value) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                return "the session \"" + value + "\" may hold only letters and digits";
        }
    }
    result->*(field->second) = value;
    return std::string();
}

} // namespace

bool Targeting::operator==(const Targeting &other) const
{
    return account == other.account && zone == other.zone && country == other.country && state == other.state
        && city == other.city && session == other.session && sessionMinutes == other.sessionMinutes;
}

std::string encodeTargetingValue(const std::string &value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(value.size());
    for (const char raw : value) {
        // For example, "St. Louis" becomes st._louis, and a "-" becomes %2d.
        const auto c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(raw)));
        if (c == ' ') {
            text += '_';
        } else if (isPlain(c)) {
            text += char(c);
        } else {
            text += '%';
            text += digits[c >> 4];
            text += digits[c & 0xf];
        }
    }
    return text;
}

bool decodeTargetingValue(const std::string &text, std::string *value)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '_') {
            decoded += ' ';
        } else if (c == '%') {
            // An escape needs two more characters: when i + 2 equals size, the second hex digit is
            // missing.
            if (i + 2 >= text.size())
                return false;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            const int byte = high * 16 + low;
            // Values are lower case: an escaped capital would smuggle in a value that no builder writes.
            if (high < 0 || low < 0 || (byte >= 'A' && byte <= 'Z'))
                return false;
            // Apart from capitals, an escape may yield any byte; for example, %2d gives a dash
            // inside the decoded value.
            decoded += char(byte);
            i += 2;
        } else if (isPlain(c)) {
            decoded += char(c);
        } else {
            return false;
        }
    }
    *value = decoded;
    return true;
}

std::string buildTargetingUser(const Targeting &targeting)
{
    std::string user = targeting.account;
    user += "-zone-";
    // The zone is always written, even when empty, so a built name always carries the -zone- that
    // parsing looks for.
    user += encodeTargetingValue(targeting.zone.empty() ? std::string("oru") : targeting.zone);
    append(&user, "region", targeting.country);
    append(&user, "st", targeting.state);
    append(&user, "city", targeting.city);
    append(&user, "session", targeting.session);
    if (targeting.sessionMinutes > 0)
        append(&user, "sesstime", std::to_string(targeting.sessionMinutes));
    return user;
}

bool parseTargetingUser(const std::string &user, Targeting *targeting, std::string *error)
{
    const auto fail = [error](const std::string &message) {
        if (error)
            *error = message;
        return false;
    };
    // Searched from the right: encoded values never hold a dash, so the last -zone- belongs to the
    // targeting even when the account contains one. At position 0 the account would be empty.
    const std::size_t zoneAt = user.rfind("-zone-");
    if (zoneAt == std::string::npos || zoneAt == 0)
        return fail("the user name carries no \"-zone-\" targeting");
    // Filled locally and copied to *targeting only at the end, so a failed parse leaves the
    // caller's Targeting as it was.
    Targeting result;
    result.account = user.substr(0, zoneAt);

    // The rest alternates key and value, separated by "-".
    const std::vector<std::string> parts = splitAtDashes(user, zoneAt + 1);
    if (parts.size() % 2 != 0)
        return fail("the targeting has a key without a value: \"" + parts.back() + "\"");
    std::set<std::string> seen;
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        const std::string &key = parts[i];
        const std::string &text = parts[i + 1];
        if (text.empty())
            return fail("the targeting key \"" + key + "\" has an empty value");
        std::string value;
        if (!decodeTargetingValue(text, &value))
            return fail("the targeting value \"" + text + "\" of \"" + key + "\" is malformed");
        // Repetition is tested after decoding, so a malformed second copy reports its malformation
        // first.
        if (!seen.insert(key).second)
            return fail("the targeting key \"" + key + "\" appears twice");
        const std::string problem = takeTargetingKey(key, value, &result);
        if (!problem.empty())
            return fail(problem);
    }
    *targeting = result;
    return true;
}
