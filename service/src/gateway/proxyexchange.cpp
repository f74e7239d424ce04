// The absolute-form exchange of a gateway session: one request and its answer, relayed by their framing.
#include "proxysession.h"

#include "authority.h"
#include "hopbyhop.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace socks = proxyprotocol::socks;

namespace
{
// What one read takes at most, each way.
constexpr std::size_t chunk = 16 * 1024;
} // namespace

void ProxySession::startExchange()
{
    // Both ways run at once: an answer may come while the body is still going up (and ends the exchange), and a
    // 100 Continue must reach a client that waits for it before sending its body.
    exchanging = true;
    responseDone = responseHeadSent = spent = false;
    upOut.clear();
    downOut.clear();
    // One charge for all the exchanges of the connection: the account's lock is not taken for each of them.
    if (!charge)
        charge.emplace(context.accounts, accountName);
    requestRelay.writeHead(upOut);
    // The head and what came with it were read before the balance was asked: they are paid for like the rest.
    if (!charge->cover(upOut.size() + buffer.size())) {
        upOut.clear();
        return refuse(
            refusal(PoolRefusal::Balance, "The traffic balance of " + accountName + " is used up: recharge to go on"));
    }
    responseRelay.start(headRequest);
    lastActivity = std::chrono::steady_clock::now();
    watchIdle(context.limits.options().idleTime);
    sendRequest();
    receiveResponse();
}

void ProxySession::sendRequest()
{
    if (closed || responseDone)
        return;
    if (!requestRelay.done() && buffer.size() > 0) {
        boost::system::error_code error;
        requestRelay.readFrom(buffer, upOut, error);
        if (error)
            return close(); // a body that breaks its own framing: nothing sound can follow it
    }
    if (!upOut.empty()) {
        ++writes;
        return asio::async_write(target, asio::buffer(upOut),
            [self = shared_from_this()](const boost::system::error_code &error, std::size_t written) {
                --self->writes;
                if (self->closed)
                    return;
                if (error)
                    return self->targetLost(error);
                self->charge->delivered(written);
                self->lastActivity = std::chrono::steady_clock::now();
                self->upOut.clear();
                self->sendRequest();
            });
    }
    if (requestRelay.done())
        return; // what the client sent after its request stays here: it may be meant for another host
    if (balanceSpent())
        return;
    const std::size_t room = std::min({charge->allowance(), chunk, buffer.max_size() - buffer.size()});
    client.async_read_some(buffer.prepare(room),
        [self = shared_from_this()](const boost::system::error_code &error, std::size_t received) {
            if (self->closed || self->responseDone)
                return;
            if (error)
                return self->close(); // the client left in the middle of its request
            self->buffer.commit(received);
            self->charge->read(received);
            self->lastActivity = std::chrono::steady_clock::now();
            self->sendRequest();
        });
}

void ProxySession::receiveResponse()
{
    if (closed)
        return;
    while (!responseRelay.done() && targetBuffer.size() > 0) {
        boost::system::error_code error;
        const std::size_t before = targetBuffer.size();
        responseRelay.readFrom(targetBuffer, downOut, error);
        if (error)
            return targetLost(error);
        if (responseRelay.headDone() && !responseHeadSent && !onResponseHead())
            return;
        if (targetBuffer.size() == before)
            break;
    }
    if (!downOut.empty()) {
        ++writes;
        return asio::async_write(client, asio::buffer(downOut),
            [self = shared_from_this()](const boost::system::error_code &error, std::size_t written) {
                --self->writes;
                if (self->closed)
                    return;
                if (error)
                    return self->close();
                self->charge->delivered(written);
                self->lastActivity = std::chrono::steady_clock::now();
                self->downOut.clear();
                self->receiveResponse();
            });
    }
    if (responseRelay.done()) {
        if (responseRelay.startOverAfterInterim(headRequest)) {
            responseHeadSent = false;
            return receiveResponse();
        }
        responseDone = true;
        return exchangeStep();
    }
    if (balanceSpent())
        return;
    const std::size_t room = std::min(charge->allowance(), chunk);
    target.async_read_some(
        targetBuffer.prepare(room), [self = shared_from_this()](boost::system::error_code error, std::size_t received) {
            if (self->closed)
                return;
            if (error) {
                self->responseRelay.readFailed(error);
                return error ? self->targetLost(error) : self->receiveResponse();
            }
            self->targetBuffer.commit(received);
            self->charge->read(received);
            self->lastActivity = std::chrono::steady_clock::now();
            self->receiveResponse();
        });
}

bool ProxySession::onResponseHead()
{
    auto &response = responseRelay.head();
    responseHeadSent = true;
    const bool interim = response.result_int() / 100 == 1 && response.result_int() != 101;
    if (!interim && responseRelay.chunked() && response.count(http::field::content_length) > 0) {
        targetLost(http::error::bad_content_length);
        return false;
    }
    if (!interim) {
        // Read before the fields of one connection go.
        targetKeepAlive = !responseRelay.needEof() && response.keep_alive();
        // A body that ends with the connection cannot be followed by another answer on it.
        clientKeepAlive = clientKeepAlive && !responseRelay.needEof() && response.result_int() != 101;
    }
    removeHopByHop(response);
    if (!interim)
        response.keep_alive(clientKeepAlive);
    responseRelay.writeHead(downOut);
    return true;
}

void ProxySession::targetLost(const boost::system::error_code &error)
{
    if (closed)
        return;
    if (!responseHeadSent && downOut.empty() && !responseDone)
        return refuse({502, socks::GeneralFailure,
            "No answer from the target " + proxyprotocol::authority(host, port) + " (" + error.message() + ")",
            PoolRefusal::None});
    // Part of the answer is out: only the close can tell the client that the rest will not come.
    close();
}

void ProxySession::exchangeStep()
{
    if (!responseDone)
        return;
    // The answer is out. If the target answered before it had the whole request, the rest of it is not sent, and
    // the connection ends.
    boost::system::error_code ignored;
    if (!clientKeepAlive || !requestRelay.done() || !upOut.empty() || writes > 0) {
        target.close(ignored);
        return lingerThenClose();
    }
    if (!targetKeepAlive || targetBuffer.size() > 0)
        target.close(ignored);
    // The next request is read only now that the previous answer is out; a client that sends none within the
    // idle time is let go.
    deadline.expiresAfter(context.limits.options().idleTime, [self = shared_from_this()] { self->close(); });
    requestRelay.start(false, kHeadLimit);
    httpHead();
}

bool ProxySession::targetIdle()
{
    if (!target.is_open())
        return false;
    // A target that closed its side (or sends what nobody asked for) is no place for the next request.
    char byte;
    const ssize_t peeked = ::recv(target.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool ProxySession::balanceSpent()
{
    if (!spent && charge->allowance() > 0)
        return false;
    spent = true;
    if (writes == 0)
        close();
    return true;
}

void ProxySession::watchIdle(std::chrono::steady_clock::duration wait)
{
    // Traffic only stamps the time; the deadline looks at the stamp when it comes, so a busy exchange does not
    // move it for every chunk.
    deadline.expiresAfter(wait, [self = shared_from_this()] {
        if (self->closed || self->responseDone)
            return;
        const auto idleTime = std::chrono::steady_clock::duration(self->context.limits.options().idleTime);
        const auto quiet = std::chrono::steady_clock::now() - self->lastActivity;
        if (quiet >= idleTime)
            return self->close();
        self->watchIdle(idleTime - quiet);
    });
}
