/*
 * Picks Qt Quick's scene graph backend from facts about the display. currentFacts reads the
 * platform and environment, and it asks the display about direct rendering only when the answer
 * could matter. choose turns those facts into "software" or nothing, and applyForThisDisplay sets
 * the choice before any Qt Quick window exists and logs it.
 */
#include "renderbackend.h"

#include "logging.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace RenderBackend
{

namespace
{

// X displays and Windows desktops may have only a software rasteriser behind OpenGL; Wayland's compositor decides
// for itself, and offscreen has no OpenGL at all.
bool probesOpenGl(const QString &platform)
{
    return platform == QLatin1String("xcb") || platform == QLatin1String("windows");
}

bool truthy(const QByteArray &value)
{
    // Case and surrounding spaces are ignored: " Yes ", "TRUE" and "1" count, while "0" or an
    // empty value does not.
    const QByteArray v = value.trimmed().toLower();
    return v == "1" || v == "true" || v == "yes";
}

} // namespace

QString choose(const Facts &facts)
{
    // A user's choice and platforms that are not probed keep Qt's default, whatever the other
    // facts say.
    if (facts.chosenByUser || !probesOpenGl(facts.platform))
        return QString();
    if (facts.softwareGlForced || !facts.directRendering)
        return QStringLiteral("software");
    return QString();
}

QByteArray displayArgument(int argc, const char *const *argv)
{
    // The bound i + 1 < argc keeps the option's value inside argv, so a trailing "-display" with
    // no name is ignored.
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
    // The probe opens a connection or a context of its own, so it is skipped when its answer could
    // not change the choice.
    if (probesOpenGl(facts.platform) && !facts.chosenByUser && !facts.softwareGlForced)
        facts.directRendering = directRenderingOffered(displayName);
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
