#include "renderbackend.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace RenderBackend
{

// A context made and asked once: its version and the driver's name. Microsoft's own renderer ("GDI Generic") is
// what a machine without a graphics driver has; the others are software rasterisers found in virtual machines.
bool directRenderingOffered(const QByteArray &)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return false;
    const QByteArray renderer
        = QByteArray(reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER))).toLower();
    const int major = context.format().majorVersion();
    context.doneCurrent();
    if (major < 2)
        return false;
    for (const char *software : {"gdi generic", "llvmpipe", "softpipe", "swiftshader", "basic render driver"}) {
        if (renderer.contains(software))
            return false;
    }
    return true;
}

} // namespace RenderBackend
