#pragma once

#include "deadline.h"
#include "messagerelay.h"
#include "tunnelrelay.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What differs between the programs that carry absolute-form requests (the engine's ports, the pool gateway):
// where a request goes, what its bytes cost, and how a refusal is told. Like a tunnel's observer, it learns the
// traffic per system call; the exchange calls it from its handlers.
class ExchangeOwner : public TunnelObserver
{
public:
    // A request head is complete (HttpExchange::request()): the owner reads where it goes and rewrites it for the
    // target, then calls HttpExchange::forward once the target's connection stands, or refuses it.
    virtual void requestHead() = 0;
    // Bytes read before the exchange began (the request head and what came with it) are paid for like the rest;
    // false: the owner has refused the request.
    virtual bool cover(std::size_t) { return true; }
    // The exchange cannot go on. status: an answer for the client, with text, before the connection closes; 0:
    // part of an answer is out, and only the close can tell the client that the rest will not come.
    virtual void refuse(int status, const std::string &text) = 0;
    // The connection is over without a fault: linger: the last answer is out, the client may still be sending
    // (read and drop it before the close); else the client left or stayed silent (close at once).
    virtual void finish(bool linger) = 0;
};

// One HTTP/1.1 request and its answer at a time between a client and a target, on a kept-alive connection one
// after the other: the request head read within its limit, the body going up while the answer comes down (an
// answer may come early, and a 100 Continue must reach a client that waits for it), each answer without the fields
// of one connection. Memory is bounded both ways: one read of kReadSize at a time, and never more held than the
// relay's limits (a head, a chunk line, a trailer section) and one read. Every fault ends in an answer or a close
// within the idle time; the target's connection is kept for the next request only when it has nothing unasked for
// to say.
class HttpExchange
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Options {
        // No byte either way for this long ends an exchange, and the wait for the next request.
        std::chrono::steady_clock::duration idle = std::chrono::minutes(10);
        Clock clock; // the steady clock when empty (tests move theirs)
        std::uint32_t requestHeadLimit = MessageRelay<true>::kHeadLimit;
    };
    static constexpr std::size_t kReadSize = 16 * 1024; // one read, each way
    static constexpr int kMaxInterim = 16; // interim answers (103, 100) before one final answer

    HttpExchange(boost::asio::ip::tcp::socket &client, boost::asio::ip::tcp::socket &target, ExchangeOwner &owner,
        Options options);
    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    // Reads the first request of the connection, after what the owner has read of it already (taken out of
    // received). Every handler holds owner until it ran. The first request's wait is the owner's to bound; the
    // wait for a later one is the idle time.
    void start(std::weak_ptr<void> owner, boost::beast::flat_buffer &received);
    MessageRelay<true>::Message &request() { return requestRelay.head(); }
    // The target's connection is a new one; bytes it sent before any request (after a proxy's handshake) go first.
    void newTarget(const std::string &received = {});
    // Whether the target's connection may carry the next request: open, and nothing unasked for came on it.
    bool targetReusable();
    // The head is rewritten for the target and its connection stands: relays the request and its answer.
    // clientKeepAlive: the client wants the connection kept after the answer. targetName: for the texts.
    void forward(bool clientKeepAlive, const std::string &targetName);
    // Bytes the client sent after a request head that opens a tunnel instead.
    std::string takeClientBytes();
    // Stops: no handler of this exchange acts after this.
    void stop();

private:
    enum class State { Idle, ReadingHead, AwaitingTarget, Exchanging, Over };
    using Buffer = boost::beast::flat_buffer;

    std::chrono::steady_clock::time_point now() const;
    void feedHead();
    void sendRequest();
    void receiveResponse();
    // Writes what is on its way to the target (up) or the client (down), then goes on that way.
    void send(TunnelObserver::Way way);
    void onResponseHead();
    // The owner's allowance is used up: true when reading stops.
    bool spend();
    // Whether nothing of the final answer has gone out, so that an error answer can still take its place.
    bool answerUnsent();
    void requestFault(const boost::beast::error_code &error);
    void targetFault(const std::string &text);
    void targetLost(const boost::beast::error_code &error);
    void exchangeStep();
    void end(int status, const std::string &text);
    void finish(bool linger);
    void closeTarget();
    void watchIdle(std::chrono::steady_clock::duration wait);
    static std::size_t room(const Buffer &buffer, std::size_t limit);

    boost::asio::ip::tcp::socket &client;
    boost::asio::ip::tcp::socket &target;
    ExchangeOwner &owner;
    Options options;
    std::weak_ptr<void> life;
    Deadline deadline;
    State state = State::Idle;
    unsigned generation = 0; // handlers of an earlier exchange or state do nothing

    Buffer clientBuffer;
    Buffer targetBuffer;
    MessageRelay<true> requestRelay;
    MessageRelay<false> responseRelay;
    std::string upOut, downOut; // bytes on their way to the target and to the client
    std::string targetName;
    bool headRequest = false;
    bool clientKeepAlive = true; // the client may send another request after this answer
    bool targetKeepAlive = false; // the target may take another request on its connection
    bool requestDone = false, responseDone = false, responseHeadSent = false;
    bool finalHeadPending = false; // the final answer's head is written out (it may still wait in downOut)
    bool answerStarted = false; // a write to the client holds the final answer's head
    bool spent = false; // the owner's allowance is used up: what is on its way goes, then the connection ends
    int interim = 0;
    int writes = 0; // writes on their way, to either side
    std::chrono::steady_clock::time_point lastActivity;
};
