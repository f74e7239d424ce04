#include "authority.h"

#include "hostname.h"

#include <boost/asio/ip/address_v6.hpp>

namespace proxyprotocol
{
std::string authority(const std::string &host, unsigned short port)
{
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ':' + std::to_string(port);
}

bool splitAuthority(const std::string &value, unsigned short defaultPort, std::string *host, unsigned short *port)
{
    std::string portText;
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        if (close == std::string::npos)
            return false;
        *host = value.substr(1, close - 1);
        const std::string rest = value.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        if (!rest.empty())
            portText = rest.substr(1);
        // A zone id names an interface of this machine: it means nothing to the pool, and its text is unbounded.
        if (host->find('%') != std::string::npos)
            return false;
        boost::system::error_code error;
        boost::asio::ip::make_address_v6(*host, error);
        if (error)
            return false;
    } else {
        // An IPv6 address comes in brackets: a second colon would leave the port in doubt.
        const auto colon = value.rfind(':');
        if (colon != std::string::npos) {
            *host = value.substr(0, colon);
            portText = value.substr(colon + 1);
        } else {
            *host = value;
        }
        if (!isPlainHostName(*host))
            return false;
    }
    // No space or control byte, bracketed or not: the host goes on in a request line or a Host field, where a CR or
    // LF would start a header of the client's choosing. In brackets a NUL would also pass the IPv6 check, which reads
    // the text only up to it.
    if (hasSpaceOrControl(*host))
        return false;
    if (portText.empty()) {
        if (defaultPort == 0)
            return false;
        *port = defaultPort;
        return true;
    }
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::stoi(portText);
    if (number < 1 || number > 65535)
        return false;
    *port = static_cast<unsigned short>(number);
    return true;
}
} // namespace proxyprotocol
