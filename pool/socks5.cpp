/*
 * Parses the three client messages of a SOCKS5 handshake from whatever bytes have arrived so far.
 * Each parser answers NeedMore until its whole message is present, then reports how many bytes it
 * used, so the caller can keep what follows. A request the server will not serve still parses as
 * Complete and carries the refusal code to answer. socksReply builds the server's answer.
 */
#include "socks5.h"

#include "authority.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>

namespace asio = boost::asio;

namespace proxyprotocol
{
Parsed parseSocksGreeting(const unsigned char *data, std::size_t size, SocksGreeting *greeting)
{
    // The version byte is judged as soon as it arrives, so a foreign protocol is rejected after
    // one byte instead of waiting for more.
    if (size >= 1 && data[0] != 0x05)
        return Parsed::Invalid;
    if (size < 2)
        return Parsed::NeedMore;
    const std::size_t methods = data[1];
    if (size < 2 + methods)
        return Parsed::NeedMore;
    greeting->length = 2 + methods;
    // The method list is searched for 0x00 and 0x02. For example, 05 02 00 02 offers both and
    // takes four bytes.
    greeting->noAuthentication = std::find(data + 2, data + 2 + methods, 0x00) != data + 2 + methods;
    greeting->userPassword = std::find(data + 2, data + 2 + methods, 0x02) != data + 2 + methods;
    return Parsed::Complete;
}

Parsed parseSocksAuthentication(const unsigned char *data, std::size_t size, SocksAuthentication *authentication)
{
    if (size >= 1 && data[0] != 0x01)
        return Parsed::Invalid;
    if (size < 2)
        return Parsed::NeedMore;
    const std::size_t userLength = data[1];
    if (size < 3 + userLength)
        return Parsed::NeedMore;
    // The length check above guarantees that index 2 + userLength exists; it holds the password's
    // length.
    const std::size_t passwordLength = data[2 + userLength];
    if (size < 3 + userLength + passwordLength)
        return Parsed::NeedMore;
    authentication->length = 3 + userLength + passwordLength;
    authentication->user.assign(reinterpret_cast<const char *>(data + 2), userLength);
    authentication->password.assign(reinterpret_cast<const char *>(data + 3 + userLength), passwordLength);
    return Parsed::Complete;
}

Parsed parseSocksRequest(const unsigned char *data, std::size_t size, SocksRequest *request)
{
    if (size < 5)
        return Parsed::NeedMore;
    if (data[0] != 0x05 || data[2] != 0x00)
        return Parsed::Invalid;
    *request = SocksRequest();
    std::size_t length = 0;
    switch (data[3]) {
    case 0x01:
        length = 4 + 4 + 2;
        break;
    case 0x04:
        length = 4 + 16 + 2;
        break;
    case 0x03:
        // For example, an 11-byte name gives 4 + 1 + 11 + 2 = 18 bytes.
        length = 4 + 1 + data[4] + 2;
        break;
    default:
        request->length = 5; // what it took to tell
        request->refusal = socks::AddressTypeNotSupported;
        return Parsed::Complete;
    }
    if (size < length)
        return Parsed::NeedMore;
    request->length = length;
    const unsigned char type = data[3];
    if (type == 0x01) {
        asio::ip::address_v4::bytes_type bytes;
        std::copy(data + 4, data + 8, bytes.begin());
        request->host = asio::ip::address_v4(bytes).to_string();
    } else if (type == 0x04) {
        asio::ip::address_v6::bytes_type bytes;
        std::copy(data + 4, data + 20, bytes.begin());
        request->host = asio::ip::address_v6(bytes).to_string();
    } else {
        request->host.assign(reinterpret_cast<const char *>(data + 5), data[4]);
    }
    // The port is the last two bytes in network order: 01 BB gives 443.
    request->port = static_cast<unsigned short>(data[length - 2] << 8 | data[length - 1]);
    // The command is judged only after the address is fully read, so length covers the whole
    // request even when it is refused.
    if (data[1] != 0x01) {
        request->refusal = socks::CommandNotSupported; // only CONNECT: no BIND, no UDP ASSOCIATE
        return Parsed::Complete;
    }
    std::string host;
    unsigned short port = 0;
    // Port 0 is refused. The host goes through authority and splitAuthority so that a SOCKS target
    // meets the same rules as a CONNECT target.
    if (request->port == 0 || !splitAuthority(authority(request->host, request->port), 0, &host, &port))
        request->refusal = socks::HostUnreachable;
    return Parsed::Complete;
}

std::string socksReply(unsigned char code, const asio::ip::tcp::endpoint &bound)
{
    // Version, code and the reserved zero byte come first, then the address type, address and port
    // in the same layout a request uses.
    std::string reply{'\x05', static_cast<char>(code), '\x00'};
    const asio::ip::address address = bound.address();
    if (address.is_v6()) {
        reply += '\x04';
        const auto bytes = address.to_v6().to_bytes();
        reply.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    } else {
        reply += '\x01';
        const auto bytes = address.to_v4().to_bytes();
        reply.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    reply += static_cast<char>(bound.port() >> 8);
    reply += static_cast<char>(bound.port() & 0xff);
    return reply;
}
} // namespace proxyprotocol
