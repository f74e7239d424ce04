#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>

// An address range such as 192.168.1.0/24 or fd00::/8; a bare address is a range of one.
struct Cidr {
    boost::asio::ip::address network;
    int prefix = 0;

    static bool parse(const std::string &text, Cidr *out);
    // An IPv4 address written as mapped IPv6 (::ffff:a.b.c.d) is taken as the IPv4 address it is.
    bool contains(const boost::asio::ip::address &address) const;
};

// The address itself, or the IPv4 address that a mapped IPv6 one stands for.
boost::asio::ip::address unmappedAddress(const boost::asio::ip::address &address);
