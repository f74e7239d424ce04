#pragma once

#include <QString>

// One entry of the area catalogue's country list.
struct CountryItem {
    QString code;
    QString name;
    QString en_name;

    // "[" + name + "] " + en_name, the text the scene shows and sends back.
    QString displayText() const { return QStringLiteral("[") + name + QStringLiteral("] ") + en_name; }
};
