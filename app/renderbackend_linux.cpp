#include "renderbackend.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace RenderBackend
{

// Whether the X server offers any of the extensions through which OpenGL reaches a graphics card. Mesa falls
// back to its software rasteriser without DRI3 and DRI2; NVIDIA's own driver brings NV-GLX instead. An X server
// that cannot be reached here counts as offering them, which keeps Qt's default.
bool directRenderingOffered(const QByteArray &displayName)
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return true;
    }
    static const char *const names[] = {"DRI3", "DRI2", "NV-GLX"};
    xcb_query_extension_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    bool offered = false;
    bool answered = true;
    for (auto cookie : cookies) {
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookie, nullptr);
        if (!reply)
            answered = false;
        else if (reply->present)
            offered = true;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return offered || !answered;
}

} // namespace RenderBackend
