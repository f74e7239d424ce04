/*
 * Runs each blocking lookup on a one-thread pool that the first call starts, and posts its result
 * back to the loop's executor. There the waiting callback is found by id and called once. The
 * pool's tasks hold only a weak pointer to the id map, so an answer that arrives after this object
 * is gone is dropped.
 */
#include "lookupthread.h"

#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdint>
#include <map>

namespace asio = boost::asio;

// The callers still waiting, by id: an answer for an id no longer here (the lookups ended) is dropped.
struct LookupThread::Waiting {
    asio::any_io_executor loop;
    std::uint64_t lastId = 0;
    std::map<std::uint64_t, PeerOwners::Done> done;
};

struct LookupThread::Thread {
    asio::thread_pool pool{1};
};

LookupThread::LookupThread(asio::any_io_executor loop)
    : waitingAnswers(std::make_shared<Waiting>())
{
    waitingAnswers->loop = std::move(loop);
}

LookupThread::~LookupThread()
{
    if (thread) {
        thread->pool.stop();
        thread->pool.join();
    }
}

void LookupThread::run(Lookup lookup, PeerOwners::Done done)
{
    if (!thread)
        thread = std::make_unique<Thread>();
    const std::uint64_t id = ++waitingAnswers->lastId;
    waitingAnswers->done.emplace(id, std::move(done));
    // Tracked work keeps the loop's run() from returning while an answer is still to be posted
    // back.
    auto loop = asio::prefer(waitingAnswers->loop, asio::execution::outstanding_work.tracked);
    asio::post(thread->pool, [weak = std::weak_ptr<Waiting>(waitingAnswers), loop, id, lookup = std::move(lookup)] {
        const std::optional<UserId> owner = lookup();
        asio::post(loop, [weak, id, owner] {
            auto waiting = weak.lock();
            if (!waiting)
                return;
            auto found = waiting->done.find(id);
            if (found == waiting->done.end())
                return;
            // The callback is moved out and its entry erased before the call, so waiting() is
            // already lower inside done.
            PeerOwners::Done done = std::move(found->second);
            waiting->done.erase(found);
            done(owner);
        });
    });
}

std::size_t LookupThread::waiting() const
{
    return waitingAnswers->done.size();
}
