#include "childprocess.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
    , parentId(::getpid())
{
}

ChildProcess::~ChildProcess()
{
    if (state() != NotRunning) {
        kill();
        waitForFinished(10000);
    }
}

void ChildProcess::setupChildProcess()
{
    // Runs in the child between fork and exec; the signal survives exec. The parent may have died before the
    // request took hold: then nobody would send it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parentId)
        ::_exit(127);
}
