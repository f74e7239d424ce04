#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small pool gateway and two targets for the engine's proxy port tests, on their own thread:
// - the gateway answers HTTP CONNECT with Basic credentials on host:7777, checks the account, reads the
//   targeting from the user name and connects to the target from an exit address of 127.64.0.0/10 chosen per
//   session, as the real pool does;
// - an HTTP target ("GET /ip" tells the caller's address and the header names it got; "GET /hop" does the same
//   and answers with hop-by-hop fields besides; "GET /big?n" sends n bytes);
// - a byte echo that sends back everything and half-closes when the client does.
class FakeGateway
{
public:
    explicit FakeGateway(const std::string &host);
    ~FakeGateway();

    bool start();
    std::string host() const { return gatewayHost; }
    int httpPort() const { return httpTargetPort; }
    int echoPort() const { return echoTargetPort; }

    void setPassword(const std::string &password);
    void setBalanceUsedUp(bool usedUp);
    void setBusy(bool busy); // refuses as an account that holds its share of connections
    void setSilent(bool silent); // accepts, reads the CONNECT and never answers
    std::vector<std::string> users() const; // proxy user names seen, in order

    struct Impl;

private:
    std::string gatewayHost;
    int httpTargetPort = 0;
    int echoTargetPort = 0;
    std::unique_ptr<Impl> impl;
    std::thread thread;
};
