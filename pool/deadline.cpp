/*
 * Runs a callback when a timer expires, unless the deadline was moved or cancelled after it was
 * set.
 */
#include "deadline.h"

Deadline::Deadline(const boost::asio::any_io_executor &executor)
    : timer(executor)
{
}

void Deadline::expiresAfter(Clock::duration after, std::function<void()> expired)
{
    expiresAt(Clock::now() + after, std::move(expired));
}

void Deadline::expiresAt(Clock::time_point at, std::function<void()> expired)
{
    // Each arm or cancel bumps the shared count. A handler whose count no longer matches stays
    // silent, even if its timer had already fired. The captured shared_ptr keeps the count alive
    // for the handler.
    const unsigned mine = ++*generation;
    timer.expires_at(at);
    timer.async_wait(
        [generation = generation, mine, expired = std::move(expired)](const boost::system::error_code &error) {
            if (!error && *generation == mine)
                expired();
        });
}

void Deadline::cancel()
{
    ++*generation;
    timer.cancel();
}
