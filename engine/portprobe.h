#pragma once

namespace PortProbe
{
// True when a TCP socket can be bound to the port on every IPv4 address right now.
bool isFree(int port);
} // namespace PortProbe
