/*
 * Parses address ranges in CIDR form and tests membership by comparing the leading prefix bits,
 * after folding IPv4-mapped IPv6 addresses to plain IPv4.
 */
#include "addressrange.h"

#include <vector>

namespace ip = boost::asio::ip;

ip::address unmappedAddress(const ip::address &address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

bool Cidr::parse(const std::string &text, Cidr *out)
{
    const auto slash = text.find('/');
    boost::system::error_code error;
    const ip::address network = ip::make_address(text.substr(0, slash), error);
    if (error)
        return false;
    const int maxPrefix = network.is_v4() ? 32 : 128;
    int prefix = maxPrefix;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        prefix = std::stoi(digits);
        if (prefix > maxPrefix)
            return false;
    }
    out->network = network;
    out->prefix = prefix;
    return true;
}

bool Cidr::contains(const ip::address &candidate) const
{
    const ip::address address = unmappedAddress(candidate);
    if (address.is_v4() != network.is_v4())
        return false;
    std::vector<unsigned char> a, b;
    if (address.is_v4()) {
        const auto x = address.to_v4().to_bytes(), y = network.to_v4().to_bytes();
        a.assign(x.begin(), x.end());
        b.assign(y.begin(), y.end());
    } else {
        const auto x = address.to_v6().to_bytes(), y = network.to_v6().to_bytes();
        a.assign(x.begin(), x.end());
        b.assign(y.begin(), y.end());
    }
    int bits = prefix;
    for (std::size_t i = 0; i < a.size() && bits > 0; ++i, bits -= 8) {
        // Each byte uses eight prefix bits; in the last partial byte only its top bits count.
        // Prefix 20 leaves 4 bits at the third byte, giving mask 0xf0; prefix 0 matches every
        // address of the same family.
        const unsigned char mask = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
        if ((a[i] & mask) != (b[i] & mask))
            return false;
    }
    return true;
}
