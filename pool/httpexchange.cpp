#include "httpexchange.h"

#include "hopbyhop.h"

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cstring>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Way = TunnelObserver::Way;

namespace
{
std::string kib(std::size_t bytes)
{
    return std::to_string(bytes / 1024) + " KiB";
}

bool isInterim(unsigned status)
{
    return status / 100 == 1 && status != 101;
}
} // namespace

HttpExchange::HttpExchange(tcp::socket &client, tcp::socket &target, ExchangeOwner &owner, Options options)
    : client(client)
    , target(target)
    , owner(owner)
    , options(std::move(options))
    , deadline(client.get_executor())
{
}

std::chrono::steady_clock::time_point HttpExchange::now() const
{
    return options.clock ? options.clock() : std::chrono::steady_clock::now();
}

std::size_t HttpExchange::room(const Buffer &buffer, std::size_t limit)
{
    // The parser never needs more than its limit at once; a buffer that holds that and a read has no room.
    if (buffer.size() >= limit + kReadSize)
        return 0;
    return kReadSize;
}

void HttpExchange::start(std::weak_ptr<void> owner, Buffer &received)
{
    life = std::move(owner);
    // Taken before anything else: the owner may hand the rest to a tunnel before this returns.
    const std::size_t size = received.size();
    asio::buffer_copy(clientBuffer.prepare(size), received.data());
    clientBuffer.commit(size);
    received.consume(size);
    state = State::ReadingHead;
    ++generation;
    requestRelay.start(false, options.requestHeadLimit);
    feedHead();
}

void HttpExchange::feedHead()
{
    if (clientBuffer.size() > 0) {
        beast::error_code error;
        std::string nothing; // no body bytes go out before the head is complete
        const auto bytes = clientBuffer.data();
        clientBuffer.consume(requestRelay.read(static_cast<const char *>(bytes.data()), bytes.size(), nothing, error));
        if (error == http::error::header_limit)
            return end(431, "the request head is larger than " + kib(options.requestHeadLimit));
        if (error)
            return end(400, "malformed request: " + error.message());
        if (requestRelay.headDone()) {
            state = State::AwaitingTarget;
            ++generation;
            return owner.requestHead();
        }
    }
    const std::size_t may = room(clientBuffer, options.requestHeadLimit);
    if (may == 0)
        return end(431, "the request head is larger than " + kib(options.requestHeadLimit));
    client.async_read_some(clientBuffer.prepare(may),
        [this, keep = life.lock(), mine = generation](const beast::error_code &error, std::size_t received) {
            if (mine != generation)
                return;
            if (error)
                return finish(false); // the client left (or closed between requests)
            clientBuffer.commit(received);
            feedHead();
        });
}

void HttpExchange::newTarget(const std::string &received)
{
    targetBuffer.consume(targetBuffer.size());
    if (!received.empty()) {
        asio::buffer_copy(targetBuffer.prepare(received.size()), asio::buffer(received));
        targetBuffer.commit(received.size());
    }
}

bool HttpExchange::targetReusable()
{
    if (!target.is_open() || targetBuffer.size() > 0)
        return false;
    // A target that closed its side, or sent what nobody asked for, is no place for the next request. (The
    // socket stays in non-blocking mode for the next look: its asynchronous operations do not mind.)
    beast::error_code error;
    if (!target.non_blocking())
        target.non_blocking(true, error);
    if (error)
        return false;
    char byte;
    target.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
    return error == asio::error::would_block;
}

std::string HttpExchange::takeClientBytes()
{
    const auto bytes = clientBuffer.data();
    std::string taken(static_cast<const char *>(bytes.data()), bytes.size());
    clientBuffer.consume(clientBuffer.size());
    clientBuffer.shrink_to_fit();
    return taken;
}

void HttpExchange::forward(bool keepAlive, const std::string &name)
{
    clientKeepAlive = keepAlive;
    targetName = name;
    headRequest = requestRelay.head().method() == http::verb::head;
    requestDone = responseDone = responseHeadSent = spent = false;
    finalHeadPending = answerStarted = false;
    targetKeepAlive = false;
    interim = 0;
    upOut.clear();
    downOut.clear();
    requestRelay.writeHead(upOut);
    if (!owner.cover(upOut.size() + clientBuffer.size())) {
        state = State::Over;
        ++generation;
        return;
    }
    state = State::Exchanging;
    ++generation;
    responseRelay.start(headRequest);
    lastActivity = now();
    watchIdle(options.idle);
    sendRequest();
    receiveResponse();
}

bool HttpExchange::spend()
{
    if (!spent && owner.allowance() > 0)
        return false;
    // What is on its way is delivered, then the connection ends.
    spent = true;
    if (writes == 0)
        finish(false);
    return true;
}

void HttpExchange::sendRequest()
{
    if (state != State::Exchanging)
        return;
    if (!requestRelay.done() && clientBuffer.size() > 0) {
        beast::error_code error;
        requestRelay.readFrom(clientBuffer, upOut, error);
        if (error)
            return requestFault(error);
    }
    if (!upOut.empty())
        return send(Way::Up);
    if (requestRelay.done()) {
        // What the client sent after its request stays here: it is the next request, maybe for another host.
        requestDone = true;
        return exchangeStep();
    }
    if (spend())
        return;
    const std::size_t may = room(clientBuffer, MessageRelay<true>::kFramingLimit);
    if (may == 0)
        return requestFault(FramingError::ChunkLineTooLong);
    client.async_read_some(clientBuffer.prepare(may),
        [this, keep = life.lock(), mine = generation](const beast::error_code &error, std::size_t received) {
            if (mine != generation)
                return;
            if (error)
                return finish(false); // the client left in the middle of its request
            clientBuffer.commit(received);
            owner.read(received);
            lastActivity = now();
            sendRequest();
        });
}

void HttpExchange::receiveResponse()
{
    if (state != State::Exchanging)
        return;
    while (!responseRelay.done() && targetBuffer.size() > 0) {
        beast::error_code error;
        const std::size_t before = targetBuffer.size();
        responseRelay.readFrom(targetBuffer, downOut, error);
        if (error == http::error::header_limit)
            return targetFault("the target " + targetName + " sent an answer head larger than "
                + kib(MessageRelay<false>::kHeadLimit));
        if (error)
            return targetFault("the target " + targetName + " sent a malformed answer: " + error.message());
        if (responseRelay.headDone() && !responseHeadSent) {
            if (isInterim(responseRelay.head().result_int()) && interim >= kMaxInterim)
                return targetFault(
                    "the target " + targetName + " sent more than " + std::to_string(kMaxInterim) + " interim answers");
            onResponseHead();
        }
        if (targetBuffer.size() == before)
            break;
    }
    if (!downOut.empty()) {
        answerStarted = answerStarted || finalHeadPending;
        return send(Way::Down);
    }
    if (responseRelay.done()) {
        if (responseRelay.startOverAfterInterim(headRequest)) {
            ++interim;
            responseHeadSent = false;
            return receiveResponse();
        }
        responseDone = true;
        return exchangeStep();
    }
    if (spend())
        return;
    const std::size_t may = room(
        targetBuffer, std::max<std::size_t>(MessageRelay<false>::kHeadLimit, MessageRelay<false>::kFramingLimit));
    if (may == 0)
        return targetFault("the target " + targetName + " sent more than the relay holds");
    target.async_read_some(targetBuffer.prepare(may),
        [this, keep = life.lock(), mine = generation](beast::error_code error, std::size_t received) {
            if (mine != generation)
                return;
            if (error) {
                responseRelay.readFailed(error);
                return error ? targetLost(error) : receiveResponse();
            }
            targetBuffer.commit(received);
            owner.read(received);
            lastActivity = now();
            receiveResponse();
        });
}

void HttpExchange::send(Way way)
{
    // Each way has one write at a time; what it carries stays in place until it is done.
    ++writes;
    std::string &bytes = way == Way::Up ? upOut : downOut;
    asio::async_write(way == Way::Up ? target : client, asio::buffer(bytes),
        [this, keep = life.lock(), mine = generation, way](const beast::error_code &error, std::size_t written) {
            --writes;
            if (mine != generation)
                return;
            if (error)
                return way == Way::Up ? targetLost(error) : finish(false);
            owner.delivered(way, written);
            lastActivity = now();
            if (way == Way::Up) {
                upOut.clear();
                return sendRequest();
            }
            downOut.clear();
            receiveResponse();
        });
}

void HttpExchange::onResponseHead()
{
    auto &response = responseRelay.head();
    responseHeadSent = true;
    if (!isInterim(response.result_int())) {
        // Read before the fields of one connection go.
        targetKeepAlive = !responseRelay.needEof() && response.keep_alive();
        // A body that ends with the connection cannot be followed by another answer on it.
        clientKeepAlive = clientKeepAlive && !responseRelay.needEof() && response.result_int() != 101;
    }
    removeHopByHop(response);
    if (!isInterim(response.result_int())) {
        response.keep_alive(clientKeepAlive);
        finalHeadPending = true;
    }
    responseRelay.writeHead(downOut);
}

bool HttpExchange::answerUnsent()
{
    if (answerStarted)
        return false;
    // A final head still waiting here has not reached the client: an error answer takes its place.
    if (finalHeadPending)
        downOut.clear();
    return true;
}

void HttpExchange::requestFault(const beast::error_code &error)
{
    // A body that breaks its own framing, or outgrows what the relay holds: nothing sound can follow it.
    end(answerUnsent() ? 400 : 0, "the request body is malformed: " + error.message());
}

void HttpExchange::targetFault(const std::string &text)
{
    // Part of the answer is out: only the close can tell the client that the rest will not come.
    end(answerUnsent() ? 502 : 0, text);
}

void HttpExchange::targetLost(const beast::error_code &error)
{
    targetFault("no answer from the target " + targetName + " (" + error.message() + ")");
}

void HttpExchange::exchangeStep()
{
    if (!responseDone)
        return;
    if (!requestDone) {
        // The target answered before it had the whole request: the answer is out, the rest of the request is not
        // sent, and the connections end as the target's did.
        closeTarget();
        return finish(true);
    }
    // Bytes after the answer were asked for by nobody (after a bodiless answer, a fault of the target): they go
    // with the connection, never to the client or to the next request.
    if (!targetKeepAlive || targetBuffer.size() > 0)
        closeTarget();
    if (!clientKeepAlive) {
        closeTarget();
        return finish(true);
    }
    // The next request is read only now that the previous answer is out; a client that sends none within the
    // idle time is let go.
    state = State::ReadingHead;
    ++generation;
    deadline.expiresAfter(options.idle, [this, weak = life] {
        const auto keep = weak.lock();
        if (keep && (state == State::ReadingHead || state == State::AwaitingTarget))
            finish(false);
    });
    requestRelay.start(false, options.requestHeadLimit);
    feedHead();
}

void HttpExchange::watchIdle(std::chrono::steady_clock::duration wait)
{
    // Traffic only stamps the time; the deadline looks at the stamp when it comes, so a busy exchange does not
    // move it for every chunk.
    deadline.expiresAfter(wait, [this, weak = life, mine = generation] {
        const auto keep = weak.lock();
        if (!keep || mine != generation || state != State::Exchanging)
            return;
        const auto quiet = now() - lastActivity;
        if (quiet < options.idle)
            return watchIdle(options.idle - quiet);
        const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(options.idle).count() / 1000.0;
        std::string limit = std::to_string(seconds);
        limit.erase(limit.find_last_not_of('0') + 1);
        if (limit.back() == '.')
            limit.pop_back();
        end(answerUnsent() ? 504 : 0, "no answer from the target " + targetName + " within " + limit + " s");
    });
}

void HttpExchange::closeTarget()
{
    beast::error_code ignored;
    target.close(ignored);
    targetBuffer.consume(targetBuffer.size());
}

void HttpExchange::end(int status, const std::string &text)
{
    state = State::Over;
    ++generation;
    deadline.cancel();
    closeTarget();
    owner.refuse(status, text);
}

void HttpExchange::finish(bool linger)
{
    state = State::Over;
    ++generation;
    deadline.cancel();
    owner.finish(linger);
}

void HttpExchange::stop()
{
    state = State::Over;
    ++generation;
    deadline.cancel();
}
