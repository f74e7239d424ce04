// A fault seam at the file layer, loaded with LD_PRELOAD: calls on files under ORU_FAULT_DIR fail the way a full,
// broken or read-only disk makes them fail, so that a real program meets real error numbers without root or a
// mount. ORU_FAULT picks the fault:
//   nospace     write() fails with ENOSPC
//   io          fsync() fails with EIO (the data never reached the disk)
//   readonly    opening for writing fails with EROFS
//   permission  opening for writing fails with EACCES
// Everything else, and every file elsewhere, goes to the C library untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const char *faultName()
{
    const char *name = std::getenv("ORU_FAULT");
    return name ? name : "";
}

bool isFault(const char *name)
{
    return std::strcmp(faultName(), name) == 0;
}

bool underFaultDir(const char *path)
{
    const char *dir = std::getenv("ORU_FAULT_DIR");
    return dir && *dir && path && std::strncmp(path, dir, std::strlen(dir)) == 0;
}

bool fdUnderFaultDir(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t size = ::readlink(link, target, sizeof target - 1);
    if (size <= 0)
        return false;
    target[size] = '\0';
    return underFaultDir(target);
}

// The error an open for writing meets, or 0.
int openFault(const char *path, int flags)
{
    if ((flags & (O_WRONLY | O_RDWR)) == 0 || !underFaultDir(path))
        return 0;
    if (isFault("readonly"))
        return EROFS;
    if (isFault("permission"))
        return EACCES;
    return 0;
}

template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}
} // namespace

extern "C" {

ssize_t write(int fd, const void *buffer, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (isFault("nospace") && fdUnderFaultDir(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buffer, count);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (isFault("io") && fdUnderFaultDir(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    if (isFault("io") && fdUnderFaultDir(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

#define ORU_FAULT_OPEN(name)                                                                                           \
    int name(const char *path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static const auto real = next<int (*)(const char *, int, ...)>(#name);                                         \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = modeOf(flags, args);                                                                       \
        va_end(args);                                                                                                  \
        if (const int error = openFault(path, flags)) {                                                                \
            errno = error;                                                                                             \
            return -1;                                                                                                 \
        }                                                                                                              \
        return real(path, flags, mode);                                                                                \
    }
ORU_FAULT_OPEN(open)
ORU_FAULT_OPEN(open64)

#define ORU_FAULT_OPENAT(name)                                                                                         \
    int name(int dirfd, const char *path, int flags, ...)                                                              \
    {                                                                                                                  \
        static const auto real = next<int (*)(int, const char *, int, ...)>(#name);                                    \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = modeOf(flags, args);                                                                       \
        va_end(args);                                                                                                  \
        /* Relative names are resolved by the real call; the programs here open absolute paths. */                     \
        if (const int error = openFault(path, flags)) {                                                                \
            errno = error;                                                                                             \
            return -1;                                                                                                 \
        }                                                                                                              \
        return real(dirfd, path, flags, mode);                                                                         \
    }
ORU_FAULT_OPENAT(openat)
ORU_FAULT_OPENAT(openat64)
}
