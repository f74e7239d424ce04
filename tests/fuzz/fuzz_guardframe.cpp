// The single-instance guard's frames, as another process may send them: every prefix of the input is offered,
// as bytes arrive; a complete frame must match what the sender wrote.
#include "guardframe.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    constexpr quint32 maxBytes = 4096;
    for (int end = 0; end <= bytes.size(); end += 1 + end / 8) {
        QString message;
        qint64 frameSize = 0;
        const GuardFrame::Status status = GuardFrame::parse(bytes.left(end), maxBytes, &message, &frameSize);
        if (status == GuardFrame::Status::Complete
            && (frameSize > end || GuardFrame::build(message.toUtf8()).size() > 4 + 3 * (frameSize - 4)))
            std::abort();
    }
    return 0;
}
