#pragma once

#include "peerowner.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

// Runs blocking owner lookups (tables that list every connection of a busy machine) on a thread of its own and
// hands each answer back on the loop, so that the loop never waits for a table. Used from the loop's thread only.
class LookupThread
{
public:
    using Lookup = std::function<std::optional<UserId>()>;

    explicit LookupThread(boost::asio::any_io_executor loop);
    // Stops the thread and waits for it: no answer is handed back afterwards.
    ~LookupThread();
    LookupThread(const LookupThread &) = delete;
    LookupThread &operator=(const LookupThread &) = delete;

    // Runs lookup beside the loop and passes what it found to done on the loop.
    void run(Lookup lookup, PeerOwners::Done done);
    // Lookups whose answer has not been handed back yet.
    std::size_t waiting() const;

private:
    struct Waiting;
    std::shared_ptr<Waiting> waitingAnswers;
    struct Thread;
    std::unique_ptr<Thread> thread; // started by the first lookup: most machines never need it
};
