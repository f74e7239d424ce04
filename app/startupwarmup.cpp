#include "startupwarmup.h"

#include <QSslSocket>
#include <QThread>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif

namespace
{

// Qt's platform plugins read the font configuration through fontconfig on its first use: its XML files and
// caches. Reached through the loader so that building needs no fontconfig headers; Qt links the
// same library.
void loadFontConfiguration()
{
#if defined(Q_OS_LINUX)
    void *library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!library)
        return;
    using Init = int (*)();
    if (auto init = reinterpret_cast<Init>(dlsym(library, "FcInit")))
        init();
        // The handle stays open: Qt loads the library anyway and keeps it for the process.
#endif
}

} // namespace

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
    loadFontConfiguration();
}

StartupWarmUp::~StartupWarmUp()
{
    if (worker.joinable())
        worker.join();
}
