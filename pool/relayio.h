#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>

// The system calls of the tunnel relay, one per platform (relayio_linux.cpp, relayio_windows.cpp): reads and
// writes straight on non-blocking sockets, and the pipe that carries bulk data from socket to socket inside the
// kernel where the system has one.
namespace RelayIo
{
struct Result {
    enum Status {
        Moved, // bytes moved; for a read, none means the end of the stream
        WouldBlock, // nothing to move now: wait for the socket
        Interrupted, // try again at once
        Unsupported, // this pair of endpoints cannot use the pipe
        Failed,
    };
    Status status = Moved;
    std::size_t bytes = 0;
};

Result receive(boost::asio::ip::tcp::socket &from, char *data, std::size_t size);
Result send(boost::asio::ip::tcp::socket &to, const char *data, std::size_t size);

// Whether the system moves bytes between two sockets through a kernel pipe at all.
bool pipesAvailable();

// A kernel pipe between two sockets; closed until open() succeeds.
class Pipe
{
public:
    Pipe() = default;
    ~Pipe() { close(); }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    // size: the bytes the pipe should hold (0 keeps the system's default). False when no pipe could be made.
    bool open(int size);
    void close();
    bool isOpen() const { return readEnd >= 0; }
    // Moves up to size bytes from the socket into the pipe.
    Result fill(boost::asio::ip::tcp::socket &from, std::size_t size);
    // Moves up to size bytes from the pipe to the socket.
    Result drain(boost::asio::ip::tcp::socket &to, std::size_t size);

private:
    int readEnd = -1;
    int writeEnd = -1;
};
} // namespace RelayIo
