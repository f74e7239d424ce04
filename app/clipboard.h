#pragma once

#include <QObject>
#include <QString>

class QClipboard;

// Lets the scene put texts on the system clipboard.
class Clipboard : public QObject
{
    Q_OBJECT
public:
    explicit Clipboard(QObject *parent = nullptr);

    Q_INVOKABLE void setText(QString text);

private:
    QClipboard *clipboard = nullptr;
};
