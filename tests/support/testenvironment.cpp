#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace TestEnvironment
{

void isolateStandardPaths()
{
    // Test mode does not move the documents folder, so the whole home goes to a temporary folder of this
    // process (inherited by the programs a test starts); only that folder is ever emptied.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/oru-test-home-XXXXXX"));
    if (!home.isValid())
        qFatal("cannot create a temporary home folder");
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        qunsetenv(variable);
    QStandardPaths::setTestModeEnabled(true);
    for (auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::AppDataLocation,
             QStandardPaths::GenericDataLocation, QStandardPaths::AppConfigLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty() && path.startsWith(home.path() + QLatin1Char('/')))
            QDir(path).removeRecursively();
    }
}

QString certDir()
{
    return QStringLiteral(ORU_CERT_DIR);
}

QString outputDir()
{
    return QStringLiteral(ORU_OUTPUT_DIR);
}

} // namespace TestEnvironment
