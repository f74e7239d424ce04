#include "testenvironment.h"

#include <QDir>
#include <QStandardPaths>

namespace TestEnvironment {

void isolateStandardPaths()
{
    QStandardPaths::setTestModeEnabled(true);
    for (auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::AppDataLocation,
                          QStandardPaths::GenericDataLocation, QStandardPaths::AppConfigLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty())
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
