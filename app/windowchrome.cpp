/*
 * Forwards moves and resizes of the frameless window to QWindow's system move and resize. Each
 * attempt and its answer are reported to an optional process-wide observer.
 */
#include "windowchrome.h"

#include <QWindow>

namespace
{
WindowChrome::Observer &observer()
{
    static WindowChrome::Observer instance;
    return instance;
}
} // namespace

WindowChrome::WindowChrome(QObject *parent)
    : QObject(parent)
{
}

bool WindowChrome::startSystemMove(QWindow *window)
{
    const bool accepted = window && window->startSystemMove();
    // The observer is told even when there is no window, with accepted false.
    if (observer())
        observer()(QStringLiteral("move"), 0, accepted);
    return accepted;
}

bool WindowChrome::startSystemResize(QWindow *window, int edges)
{
    // Only the four edge flags survive the mask. A value with none of them returns false without
    // asking the window, yet the observer still sees the attempt.
    const Qt::Edges qtEdges(edges & (Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge));
    const bool accepted = window && qtEdges && window->startSystemResize(qtEdges);
    if (observer())
        observer()(QStringLiteral("resize"), int(qtEdges), accepted);
    return accepted;
}

void WindowChrome::setObserver(Observer newObserver)
{
    observer() = std::move(newObserver);
}
