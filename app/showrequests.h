#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

class InstancePeer;

// A later start of the application asks the running one, over the guard's channel, to bring its window to the
// front and then leaves: the user sees the window they tried to open.
class ShowRequests : public QObject
{
    Q_OBJECT

public:
    // The one message a later start sends.
    static QString showMessage() { return QStringLiteral("show"); }

    // Shows window whenever peer receives the show message; other messages are logged and ignored.
    ShowRequests(InstancePeer *peer, QWindow *window, QObject *parent = nullptr);

    // Un-minimises, shows, raises and activates the window. A window with a bringBack() method (the main
    // window) does it itself, so that a maximised window comes back maximised.
    static void bringToFront(QWindow *window);

signals:
    void windowShown();

private:
    void onMessage(const QString &message);

    QPointer<QWindow> window;
};
