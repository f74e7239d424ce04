#include "startupwarmup.h"
#include "fontwarmup.h"

#include <QSslSocket>
#include <QThread>

StartupWarmUp::StartupWarmUp()
    : StartupWarmUp(&StartupWarmUp::loadLibraries)
{
}

StartupWarmUp::StartupWarmUp(std::function<void()> work)
{
    // Qt takes the first thread that asks for its thread data as the application's main thread, and the TLS set-up
    // makes Qt objects. Were the worker first and still running when the application object is made, Qt would
    // warn "QApplication was not created in the main() thread" and events of the window system would no longer
    // wake this thread's loop: a window that ignores clicks. Asking here, before the worker exists, settles it.
    QThread::currentThread();
    worker = std::thread(std::move(work));
}

void StartupWarmUp::loadLibraries()
{
    // Loads libssl and libcrypto and sets them up (and pages them in); thread-safe in Qt.
    QSslSocket::supportsSsl();
    warmUpFonts();
}

StartupWarmUp::~StartupWarmUp()
{
    if (worker.joinable())
        worker.join();
}
