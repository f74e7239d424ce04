#pragma once

#include <QByteArray>
#include <QString>

// What draws the window's scene, chosen before the first window is made.
//
// Where the display's only OpenGL is a software rasteriser (a virtual or remote X display: a VM's console, a VNC
// or RDP session, Xvfb), Qt Quick's own software renderer draws the same scene with far less: Mesa's rasteriser
// maps LLVM and compiles a shader for every kind of item drawn (memory and time before the first frame), and it
// repaints the whole window each frame where the software renderer repaints what changed.
// Wherever the X server offers direct rendering (DRI3, DRI2, NVIDIA's GLX), Qt's default OpenGL renderer stays.
// On Windows the same holds for a virtual machine or remote session whose only OpenGL is Microsoft's GDI renderer
// (OpenGL 1.1, too old for Qt Quick) or another software one.
// A choice made through Qt's own variables (QT_QUICK_BACKEND, QMLSCENE_DEVICE) is left alone.
namespace RenderBackend
{

struct Facts {
    QString platform; // the platform plugin's name: "xcb", "wayland", "offscreen", ...
    bool chosenByUser = false; // QT_QUICK_BACKEND or QMLSCENE_DEVICE is set, even to nothing
    bool softwareGlForced = false; // LIBGL_ALWAYS_SOFTWARE asks Mesa for its software rasteriser
    bool directRendering = true; // OpenGL reaches a graphics card (or the system could not be asked)
};

// "software", or an empty string for Qt's default.
QString choose(const Facts &facts);

// The X display named on the command line ("-display NAME" or "--display NAME", as Qt's X11 platform reads it), or
// nothing. Read it before the application object is made: that takes the option out of argv.
QByteArray displayArgument(int argc, const char *const *argv);

// The facts of this process's display. Asks the X server (displayName, else DISPLAY) only on the xcb platform,
// over a short connection of its own (one round trip); call after the application object exists.
Facts currentFacts(const QByteArray &displayName = QByteArray());

// Whether this system's OpenGL reaches a graphics card rather than a software rasteriser: on X, the server offers
// a direct rendering extension (asked over a short connection of its own: displayName, else DISPLAY); on Windows, a
// probe context is OpenGL 2.0 or later from a driver other than a software one. Unanswerable counts as yes.
bool directRenderingOffered(const QByteArray &displayName);

// Applies choose(currentFacts(displayName)) before the first Qt Quick window and returns the choice.
QString applyForThisDisplay(const QByteArray &displayName = QByteArray());

} // namespace RenderBackend
