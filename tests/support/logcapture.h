#pragma once

#include <QObject>
#include <QStringList>
#include <QtGlobal>

// Records the messages of the Qt logger while it lives (one at a time), still passing them on.
//   LogCapture log;
//   QSignalSpy logged(&log, &LogCapture::messageLogged);
//   ... QVERIFY(log.contains("接口无效"));
class LogCapture : public QObject
{
    Q_OBJECT

public:
    LogCapture();
    ~LogCapture() override;

    QStringList messages() const { return lines; }
    // Number of messages containing the text.
    int count(const QString &text) const;
    bool contains(const QString &text) const { return count(text) > 0; }
    void clear() { lines.clear(); }
    // Waits (on the event loop) until a message containing the text has been logged.
    bool waitFor(const QString &text, int timeoutMs = 5000);

signals:
    void messageLogged(const QString &message);

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QStringList lines;
    QtMessageHandler previous = nullptr;
};
