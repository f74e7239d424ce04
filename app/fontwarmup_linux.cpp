#include "fontwarmup.h"

#include <dlfcn.h>

// Qt's platform plugins read the font configuration through fontconfig on its first use: its XML files and
// caches. Reached through the loader so that building needs no fontconfig headers; Qt links the same library.
void warmUpFonts()
{
    void *library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!library)
        return;
    using Init = int (*)();
    if (auto init = reinterpret_cast<Init>(dlsym(library, "FcInit")))
        init();
    // The handle stays open: Qt loads the library anyway and keeps it for the process.
}
