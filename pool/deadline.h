#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

// The deadline of what a connection does next, as a stream's expires_after sets it: when the time comes, expired
// runs, unless the deadline was moved or cancelled before. A deadline that is moved after its timer has fired but
// before the handler ran does not fire the old one.
class Deadline
{
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(const boost::asio::any_io_executor &executor);

    void expiresAfter(Clock::duration after, std::function<void()> expired);
    void expiresAt(Clock::time_point at, std::function<void()> expired);
    void cancel();
    Clock::time_point expiry() const { return timer.expiry(); }

private:
    boost::asio::steady_timer timer;
    std::shared_ptr<unsigned> generation = std::make_shared<unsigned>(0);
};
