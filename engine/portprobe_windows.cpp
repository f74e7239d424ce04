#include "portprobe.h"

#include <winsock2.h>

namespace PortProbe
{

bool isFree(int port)
{
    static const bool winsock = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!winsock)
        return false;
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe == INVALID_SOCKET)
        return false;
    // Exclusive: a plain bind on Windows succeeds beside another program's socket bound to a single address.
    const BOOL yes = TRUE;
    ::setsockopt(probe, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&yes), sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u_short>(port));
    const bool free = ::bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::closesocket(probe);
    return free;
}

} // namespace PortProbe
