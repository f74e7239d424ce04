#include "stopsignal.h"

#include <csignal>

#include <pthread.h>
#include <unistd.h>

namespace
{
sigset_t signals;
}

namespace StopSignal
{
void install()
{
    // Every thread inherits the blocked signals; only the waiting one takes them, with sigwait.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void engineEnded()
{
    kill(getpid(), SIGUSR1);
}

bool wait()
{
    int received = 0;
    sigwait(&signals, &received);
    return received != SIGUSR1;
}

void stopped() { }
} // namespace StopSignal
