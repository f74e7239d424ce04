#pragma once
// An origin server on loopback that answers as a test scripts it, byte for byte, and records what it received
// once decoded (method, target, end-to-end header fields, body), so that what arrives directly and what arrives
// through a proxy can be compared.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedOrigin
{
public:
    // What the origin does with one request of a connection.
    struct Answer {
        std::vector<std::string> pieces; // the answer's bytes, each piece written on its own
        int gapMs = 0; // pause between pieces: a slow stream
        bool readBody = true; // false: answers after the head, without reading the body (an early answer)
        bool continueFirst = false; // sends 100 Continue after the head, before reading the body
        bool closeAfter = false; // closes once the answer is out
        int holdMs = 0; // with readBody false: keeps the connection this long without reading, then closes
    };

    ScriptedOrigin();
    ~ScriptedOrigin();

    unsigned short port() const { return listenPort; }
    // The answers for the requests of every following connection, in order.
    void script(const std::vector<Answer> &answers);
    // What the origin received since the last call, one line per request.
    std::vector<std::string> takeReceived();

private:
    void acceptLoop();
    void serve(boost::asio::ip::tcp::socket socket);

    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io};
    unsigned short listenPort = 0;
    std::mutex mutex;
    std::vector<Answer> answers;
    std::vector<std::string> received;
    std::vector<std::thread> connections;
    std::vector<int> openSockets;
    std::atomic<bool> stopping{false};
    std::thread acceptThread;
};
