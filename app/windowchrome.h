#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWindow;

// Moves and resizes the frameless window through the window system where it can: a Wayland compositor does not
// let a client place its own window, and an X11 window manager does it better (snapping, edge maximise).
// Both calls return false where the platform cannot, and the scene then falls back to moving by itself.
class WindowChrome : public QObject
{
    Q_OBJECT
public:
    explicit WindowChrome(QObject *parent = nullptr);

    // edges: a combination of Qt::Edge values (Qt.LeftEdge, Qt.TopEdge, ...).
    Q_INVOKABLE bool startSystemMove(QWindow *window);
    Q_INVOKABLE bool startSystemResize(QWindow *window, int edges);

    // Test seam: sees every request with the platform's answer ("move" or "resize", the edges, accepted).
    using Observer = std::function<void(const QString &operation, int edges, bool accepted)>;
    static void setObserver(Observer observer);
};
