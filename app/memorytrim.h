#pragma once

#include <QObject>

class QQuickWindow;

// Hands memory that finished work left free in the C heap back to the system. glibc keeps what QML compilation,
// image decoding, reply parsing and TLS set-up freed resident for the rest of the run unless it is asked.
class MemoryTrim : public QObject
{
    Q_OBJECT

public:
    // Settings for the C heap; called first thing in main, before the threads start.
    static void configureHeap();

    explicit MemoryTrim(QObject *parent = nullptr);

    // Trims once the window has shown its first frame.
    void afterFirstFrame(QQuickWindow *window);
    // Trims each time the sender emits the signal (SIGNAL(...)), once the event loop is idle again.
    void after(QObject *sender, const char *signal);

public slots:
    // Trims once the event loop is idle again; requests close together trim once.
    void trimSoon();

private:
    void trimNow();

    bool pending = false;
};
