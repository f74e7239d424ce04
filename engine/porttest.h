#pragma once

#include "portstate.h"

#include <QJsonObject>
#include <QString>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// Where an IP echo is fetched for a port test: a plain HTTP address, asked for in absolute form through the port.
struct EchoTarget {
    std::string host; // as it goes on the request line and in Host (an IPv6 address in brackets)
    unsigned short port = 80;
    std::string uri; // the absolute URI of the request line

    // Reads "http://host[:port][/path][?query]"; false with a message for anything else.
    static bool parse(const QString &text, EchoTarget *target, QString *error);
};

// Fetches the echo through one proxy port exactly as a client of that port would (the port's own listener, its
// chain and the pool), and reports what came back: on success the exit address with its area as the echo tells
// it, the session the port went out with and the round-trip time; otherwise what the client heard.
namespace porttest
{
// Runs on io, the port's event loop; done is called there once, with the "data" object of the answer.
void run(boost::asio::io_context &io, std::shared_ptr<PortState> port, EchoTarget target,
    std::chrono::milliseconds deadline, std::function<void(QJsonObject)> done);
} // namespace porttest
