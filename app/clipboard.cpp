/*
 * Keeps the application's clipboard and replaces its text in the main clipboard, not the
 * selection.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

Clipboard::Clipboard(QObject *parent)
    : QObject(parent)
    , clipboard(QGuiApplication::clipboard())
{
}

void Clipboard::setText(QString text)
{
    clipboard->setText(text, QClipboard::Clipboard);
}
