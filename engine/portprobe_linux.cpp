#include "portprobe.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PortProbe
{

bool isFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // No SO_REUSEADDR: a port that is held in any way counts as taken.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}

} // namespace PortProbe
