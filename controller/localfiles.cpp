// Placeholder until the local files land.
#include "contro.h"

#include <QStandardPaths>

void Contro::prepareConfigDir()
{
    configDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/oruManager_Config");
}
void Contro::saveConfigToFile() {}
bool Contro::readConfigFromFile() { return true; }
void Contro::copyDir(const QString &, const QString &) {}
QString Contro::fileMd5(const QString &) { return {}; }
