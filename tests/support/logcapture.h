#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QtGlobal>

// Records the messages of the Qt logger while it lives (one at a time), still passing them on.
//   LogCapture log;
//   QSignalSpy logged(&log, &LogCapture::messageLogged);
//   ... QVERIFY(log.contains("接口无效"));
// Each message keeps its level and category, for tests of where a line is logged.
class LogCapture : public QObject
{
    Q_OBJECT

public:
    struct Entry {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture();
    ~LogCapture() override;

    QStringList messages() const;
    QList<Entry> entries() const;
    // Number of messages containing the text.
    int count(const QString &text) const;
    // Number of messages of that category containing the text.
    int count(const QString &category, const QString &text) const;
    bool contains(const QString &text) const { return count(text) > 0; }
    void clear();
    // Waits (on the event loop) until a message containing the text has been logged.
    bool waitFor(const QString &text, int timeoutMs = 5000);

signals:
    void messageLogged(const QString &message);

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    // The engine thread may log too.
    mutable QMutex mutex;
    QList<Entry> lines;
    QtMessageHandler previous = nullptr;
};
