#include "renderbackend.h"

#include "logging.h"

#include <QGuiApplication>
#include <QQuickWindow>

#if defined(Q_OS_LINUX)
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#endif

namespace RenderBackend
{

namespace
{

bool truthy(const QByteArray &value)
{
    const QByteArray v = value.trimmed().toLower();
    return v == "1" || v == "true" || v == "yes";
}

// Whether the X server offers any of the extensions through which OpenGL reaches a graphics card. Mesa falls
// back to its software rasteriser without DRI3 and DRI2; NVIDIA's own driver brings NV-GLX instead. An X server
// that cannot be reached here counts as offering them, which keeps Qt's default.
bool xServerOffersDirectRendering(const QByteArray &displayName)
{
#if defined(Q_OS_LINUX)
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
#else
    Q_UNUSED(displayName)
    return true;
#endif
}

} // namespace

QString choose(const Facts &facts)
{
    if (facts.chosenByUser || facts.platform != QLatin1String("xcb"))
        return QString();
    if (facts.softwareGlForced || !facts.directRendering)
        return QStringLiteral("software");
    return QString();
}

QByteArray displayArgument(int argc, const char *const *argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray option(argv[i]);
        if (option == "-display" || option == "--display")
            return QByteArray(argv[i + 1]);
    }
    return QByteArray();
}

Facts currentFacts(const QByteArray &displayName)
{
    Facts facts;
    facts.platform = QGuiApplication::platformName();
    facts.chosenByUser = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QMLSCENE_DEVICE");
    facts.softwareGlForced = truthy(qgetenv("LIBGL_ALWAYS_SOFTWARE"));
    if (facts.platform == QLatin1String("xcb") && !facts.chosenByUser && !facts.softwareGlForced)
        facts.directRendering = xServerOffersDirectRendering(displayName);
    return facts;
}

QString applyForThisDisplay(const QByteArray &displayName)
{
    const Facts facts = currentFacts(displayName);
    const QString backend = choose(facts);
    if (!backend.isEmpty())
        QQuickWindow::setSceneGraphBackend(backend);
    qCDebug(lcStartup) << "scene graph:" << (backend.isEmpty() ? QStringLiteral("Qt's default") : backend) << "platform"
                       << facts.platform << "direct rendering" << facts.directRendering << "chosen by user"
                       << facts.chosenByUser;
    return backend;
}

} // namespace RenderBackend
