/*
 * A bare marker object that MyMenu turns into a separator.
 */
#include "myseparator.h"

MySeparator::MySeparator(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("MySeparator"));
}
