#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

// The live figures of every proxy port, one row per port in port order, from the engine's "/getPortStats".
// Rates come from the difference of two replies. The port list shows a configuration's ports together, through
// configuration(); revision changes with every reply, so that bindings that call it are evaluated again.
class PortStatsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY figuresChanged)
    // Bytes the engine's ports have carried since it started with this sign-in (both ways).
    Q_PROPERTY(double trafficBytes READ trafficBytes NOTIFY figuresChanged)

public:
    enum Roles {
        PortRole = Qt::UserRole + 1,
        IndexRole,
        StateRole, // "serving", "busy", "waiting" (for file descriptors) or "failing"
        LastErrorRole,
        LastErrorKindRole,
        LastErrorTimeRole, // QDateTime, invalid when there was none
        OpenRole,
        TotalRole,
        BytesUpRole,
        BytesDownRole,
        RateUpRole, // bytes per second
        RateDownRole,
        SessionRole,
        HistoryUpRole, // rates of the last minute, oldest first
        HistoryDownRole,
    };

    // Samples kept per port: one a second, for the last minute.
    static constexpr int kHistory = 60;

    // One port as the engine told of it.
    struct Reading {
        int port = 0;
        int index = 0;
        bool busy = false; // not listening: another program holds the port
        bool waiting = false; // not listening yet: no file descriptor was free; it listens by itself
        bool failing = false;
        QString lastError;
        QString lastErrorKind;
        qint64 lastErrorTime = 0; // ms since the epoch
        double failures = 0;
        double open = 0;
        double total = 0;
        double bytesUp = 0;
        double bytesDown = 0;
        QString session;

        bool toldFailure() const;
        // The latest failure in the user's language, with the engine's text; empty when there is none.
        QString failureLine() const;
    };
    // A whole reply, in port order: what a reading thread hands to the model.
    struct Readings {
        bool valid = false; // a reply with code 1
        QVector<Reading> ports;
        double bytesUp = 0;
        double bytesDown = 0;
    };

    struct Port : Reading {
        double rateUp = 0;
        double rateDown = 0;
        // Ring of the last kHistory rates; historyCount of them are filled, the newest at historyNext - 1.
        float historyUp[kHistory] = {};
        float historyDown[kHistory] = {};
        int historyNext = 0;
        int historyCount = 0;

        QString state() const;
    };

    explicit PortStatsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Reads a whole reply body of "/getPortStats"; touches no model, so it may run on any thread.
    static Readings read(const QByteArray &body);
    static Readings read(const QJsonObject &data);
    // Takes one reply's readings, received elapsedMs after the one before; elapsedMs 0 (the first reply, or one
    // after a pause) gives no rates and starts the graphs afresh.
    void apply(const Readings &readings, qint64 elapsedMs);
    void update(const QJsonObject &data, qint64 elapsedMs) { apply(read(data), elapsedMs); }
    void clear();

    // The ports of one configuration together: "state" (serving, busy, waiting, failing, the first that any port
    // is in; empty when the engine has not told of them), "ports", "open", "rateUp", "rateDown", "bytesUp",
    // "bytesDown", "sessions" (per port), "reasons" (one line per busy, waiting or failing port), "lastError" (the
    // latest failure's line), "lastErrorTime" (QDateTime) and "lastErrorPort". The lines are in the user's language,
    // each with the engine's own text: call it again when the language changes.
    Q_INVOKABLE QVariantMap configuration(int index) const;
    // The graph of an opened row: "up" and "down" (the sums per second of the last minute, oldest first), "peak".
    Q_INVOKABLE QVariantMap history(int index) const;
    // The ports whose latest failure is of this kind (e.g. "balance") and newer than sinceMs.
    QVector<int> portsFailingWith(const QString &kind, qint64 sinceMs) const;

    const Port *port(int number) const;
    int revision() const { return revisionNumber; }
    double trafficBytes() const { return trafficUp + trafficDown; }

signals:
    void figuresChanged();

private:
    static void readPort(const QJsonObject &entry, Reading *port);
    static void addSample(Port &port, const Reading &now, qint64 elapsedMs);

    QVector<Port> ports;
    QHash<int, int> rowOfPort;
    QHash<int, QVector<int>> rowsOfIndex;
    double trafficUp = 0;
    double trafficDown = 0;
    int revisionNumber = 0;
};
