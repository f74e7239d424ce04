/*
 * Turns each "/getPortStats" reply into per-port rows. read() parses the JSON into Readings
 * without touching the model, and apply() then merges them in, computing rates from the byte
 * counters of two replies in a row and pushing each rate into a per-port ring of the last kHistory
 * samples. Rows stay in port order: rowOfPort maps a port number to its row, and rowsOfIndex
 * gathers the rows of one configuration index. Both maps are rebuilt only when the set of ports
 * changes. configuration() and history() sum those rows for the port list, and revisionNumber
 * grows with every apply() or clear() so that bindings calling them run again.
 */
#include "portstatsmodel.h"
#include "refusaltexts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantList>

#include <algorithm>
#include <cstring>

// Busy wins over waiting, and waiting over failing. A port that is not listening reports that even
// when the engine also flags it failing, so "failing" only shows for a port that listens.
QString PortStatsModel::Port::state() const
{
    if (busy)
        return QStringLiteral("busy");
    if (waiting)
        return QStringLiteral("waiting");
    return failing ? QStringLiteral("failing") : QStringLiteral("serving");
}

// True when the engine sent either an error text or an error kind; a kind with an empty text still
// counts.
bool PortStatsModel::Reading::toldFailure() const
{
    return !lastError.isEmpty() || !lastErrorKind.isEmpty();
}

QString PortStatsModel::Reading::failureLine() const
{
    // The engine forgets the failure of a port that listens again, but keeps its time.
    return toldFailure() ? RefusalTexts::forPortFailure(port, lastErrorKind, lastError) : QString();
}

PortStatsModel::PortStatsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int PortStatsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : ports.size();
}

namespace
{
// Unrolls a ring into a list, oldest first: with next 2 and count 3 it reads slots 59, 0 and 1 of
// the 60-slot ring. Adding kHistory before the modulo keeps the slot non-negative when k exceeds
// next.
QVariantList historyOf(const float *ring, int next, int count)
{
    QVariantList list;
    list.reserve(count);
    for (int k = count; k > 0; --k)
        list.append(double(ring[(next - k + PortStatsModel::kHistory) % PortStatsModel::kHistory]));
    return list;
}

// Zero or a negative time means the engine told of no failure; QML then gets an invalid QDateTime
// rather than the epoch.
QVariant errorTime(qint64 ms)
{
    return ms > 0 ? QVariant(QDateTime::fromMSecsSinceEpoch(ms)) : QVariant(QDateTime());
}
} // namespace

QVariant PortStatsModel::data(const QModelIndex &index, int role) const
{
    // Guards against indexes left over after a reset shrank the list.
    if (!index.isValid() || index.row() < 0 || index.row() >= ports.size())
        return QVariant();
    const Port &p = ports.at(index.row());
    switch (role) {
    // DisplayRole shows the port number, so plain views need no role name.
    case Qt::DisplayRole:
    case PortRole:
        return p.port;
    case IndexRole:
        return p.index;
    case StateRole:
        return p.state();
    case LastErrorRole:
        return p.lastError;
    case LastErrorKindRole:
        return p.lastErrorKind;
    case LastErrorTimeRole:
        return errorTime(p.lastErrorTime);
    case OpenRole:
        return p.open;
    case TotalRole:
        return p.total;
    case BytesUpRole:
        return p.bytesUp;
    case BytesDownRole:
        return p.bytesDown;
    case RateUpRole:
        return p.rateUp;
    case RateDownRole:
        return p.rateDown;
    case SessionRole:
        return p.session;
    case HistoryUpRole:
        return historyOf(p.historyUp, p.historyNext, p.historyCount);
    case HistoryDownRole:
        return historyOf(p.historyDown, p.historyNext, p.historyCount);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> PortStatsModel::roleNames() const
{
    // IndexRole is exposed as "configIndex", so it does not clash with the index a QML delegate
    // already has.
    return {{PortRole, "port"}, {IndexRole, "configIndex"}, {StateRole, "state"}, {LastErrorRole, "lastError"},
        {LastErrorKindRole, "lastErrorKind"}, {LastErrorTimeRole, "lastErrorTime"}, {OpenRole, "open"},
        {TotalRole, "total"}, {BytesUpRole, "bytesUp"}, {BytesDownRole, "bytesDown"}, {RateUpRole, "rateUp"},
        {RateDownRole, "rateDown"}, {SessionRole, "session"}, {HistoryUpRole, "historyUp"},
        {HistoryDownRole, "historyDown"}};
}

void PortStatsModel::readPort(const QJsonObject &entry, Reading *port)
{
    // Missing keys read as 0, empty or false, so a malformed entry becomes a row for port 0 rather
    // than an error.
    port->port = entry.value(QLatin1String("port")).toInt();
    port->index = entry.value(QLatin1String("index")).toInt();
    const QString state = entry.value(QLatin1String("state")).toString();
    // Only "listening" and "waiting" count as listening states; any other text, an empty or
    // missing one included, marks the port busy.
    port->waiting = state == QLatin1String("waiting");
    port->busy = !port->waiting && state != QLatin1String("listening");
    port->failing = entry.value(QLatin1String("failing")).toBool();
    port->lastError = entry.value(QLatin1String("last_error")).toString();
    port->lastErrorKind = entry.value(QLatin1String("last_error_kind")).toString();
    // Counters and times arrive as JSON numbers, which are doubles; the time is cut to whole
    // milliseconds.
    port->lastErrorTime = qint64(entry.value(QLatin1String("last_error_time")).toDouble());
    port->failures = entry.value(QLatin1String("failures")).toDouble();
    port->open = entry.value(QLatin1String("open")).toDouble();
    port->total = entry.value(QLatin1String("total")).toDouble();
    port->bytesUp = entry.value(QLatin1String("bytes_up")).toDouble();
    port->bytesDown = entry.value(QLatin1String("bytes_down")).toDouble();
    port->session = entry.value(QLatin1String("session")).toString();
}

PortStatsModel::Readings PortStatsModel::read(const QByteArray &body)
{
    // A body that is not a JSON object yields an empty object, whose code reads as 0, so it ends
    // in an invalid Readings that apply() ignores.
    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    if (reply.value(QLatin1String("code")).toInt() != 1)
        return Readings();
    return read(reply.value(QLatin1String("data")).toObject());
}

PortStatsModel::Readings PortStatsModel::read(const QJsonObject &data)
{
    // Valid even with no "ports" array: the engine then has no ports, and apply() empties the
    // list.
    Readings readings;
    readings.valid = true;
    const QJsonArray entries = data.value(QLatin1String("ports")).toArray();
    readings.ports.resize(entries.size());
    bool sorted = true;
    for (int i = 0; i < entries.size(); ++i) {
        readPort(entries.at(i).toObject(), &readings.ports[i]);
        // The test uses >= rather than >, so a repeated port also takes the sorting path, where
        // the duplicate is dropped; a reply already in order skips the sort.
        if (i > 0 && readings.ports.at(i - 1).port >= readings.ports.at(i).port)
            sorted = false;
    }
    if (!sorted) {
        auto &ports = readings.ports;
        // stable_sort rather than sort is what makes the first entry of a repeated port the one
        // that unique() keeps.
        std::stable_sort(
            ports.begin(), ports.end(), [](const Reading &a, const Reading &b) { return a.port < b.port; });
        // Two entries of one port would be two rows of it; the engine never sends them, so keep the first.
        ports.erase(std::unique(ports.begin(), ports.end(),
                        [](const Reading &a, const Reading &b) { return a.port == b.port; }),
            ports.end());
    }
    // The totals are read from data itself, not summed from the ports.
    readings.bytesUp = data.value(QLatin1String("bytes_up")).toDouble();
    readings.bytesDown = data.value(QLatin1String("bytes_down")).toDouble();
    return readings;
}

void PortStatsModel::addSample(Port &port, const Reading &now, qint64 elapsedMs)
{
    if (elapsedMs <= 0) {
        // No rate without two replies in a row; the graph starts here.
        port.rateUp = port.rateDown = 0;
        // Emptying the ring drops the samples taken before the pause, so old and new rates never
        // sit side by side in one graph.
        port.historyNext = port.historyCount = 0;
        return;
    }
    // A counter that went back belongs to a port the engine made anew: nothing to compare with.
    const double up = std::max(0.0, now.bytesUp - port.bytesUp);
    const double down = std::max(0.0, now.bytesDown - port.bytesDown);
    // Bytes per second: 50,000 more bytes over 2,000 ms gives 25,000.
    port.rateUp = up * 1000.0 / double(elapsedMs);
    port.rateDown = down * 1000.0 / double(elapsedMs);
    port.historyUp[port.historyNext] = float(port.rateUp);
    port.historyDown[port.historyNext] = float(port.rateDown);
    // After slot 59 the ring wraps and overwrites the oldest sample. historyCount stops at
    // kHistory, so a full ring holds the last 60 rates.
    port.historyNext = (port.historyNext + 1) % kHistory;
    port.historyCount = std::min(kHistory, port.historyCount + 1);
}

void PortStatsModel::apply(const Readings &readings, qint64 elapsedMs)
{
    // A failed or unreadable reply leaves the last figures on screen.
    if (!readings.valid)
        return;
    const QVector<Reading> &in = readings.ports;
    // The same rows means the same port numbers in the same order; a change of index or state
    // alone does not count.
    bool sameRows = in.size() == ports.size();
    for (int i = 0; sameRows && i < in.size(); ++i)
        sameRows = ports.at(i).port == in.at(i).port;
    trafficUp = readings.bytesUp;
    trafficDown = readings.bytesDown;
    if (sameRows) {
        // The usual case: the same ports, updated in place.
        for (int i = 0; i < in.size(); ++i) {
            Port &port = ports[i];
            // Sampling must come before the copy, because addSample compares the new counters with
            // those still held in port.
            addSample(port, in.at(i), elapsedMs);
            // Assigning through the Reading base replaces only the engine's fields and keeps the
            // rates and the history ring.
            static_cast<Reading &>(port) = in.at(i);
        }
        if (!ports.isEmpty())
            emit dataChanged(index(0), index(ports.size() - 1));
    } else {
        // Ports came or went: rows in port order again, each keeping its graph.
        QVector<Port> next(in.size());
        for (int i = 0; i < in.size(); ++i) {
            // rowOfPort still maps the old rows here, since it is rebuilt only after the swap. A
            // port that is new gets a default Port, so it starts with no rate and an empty graph.
            const auto found = rowOfPort.constFind(in.at(i).port);
            if (found != rowOfPort.constEnd()) {
                next[i] = ports.at(*found);
                addSample(next[i], in.at(i), elapsedMs);
            }
            static_cast<Reading &>(next[i]) = in.at(i);
        }
        // The whole list is reset rather than rows inserted or removed, since ports may both come
        // and go in one reply.
        beginResetModel();
        ports.swap(next);
        rowOfPort.clear();
        rowsOfIndex.clear();
        rowOfPort.reserve(ports.size());
        for (int row = 0; row < ports.size(); ++row) {
            rowOfPort.insert(ports.at(row).port, row);
            // One configuration index may own several rows, appended in port order.
            rowsOfIndex[ports.at(row).index].append(row);
        }
        endResetModel();
    }
    // Counted on both paths: configuration() and history() are not roles, so views learn of new
    // figures only through figuresChanged.
    ++revisionNumber;
    emit figuresChanged();
}

void PortStatsModel::clear()
{
    // Also zeroes the traffic totals and raises the revision, so bindings reading configuration()
    // fall back to empty figures.
    beginResetModel();
    ports.clear();
    rowOfPort.clear();
    rowsOfIndex.clear();
    endResetModel();
    trafficUp = trafficDown = 0;
    ++revisionNumber;
    emit figuresChanged();
}

const PortStatsModel::Port *PortStatsModel::port(int number) const
{
    const auto found = rowOfPort.constFind(number);
    // Returns nullptr for a port the last reply did not list. The pointer is not valid after a
    // reset replaces ports.
    return found == rowOfPort.constEnd() ? nullptr : &ports.at(*found);
}

QVector<int> PortStatsModel::portsFailingWith(const QString &kind, qint64 sinceMs) const
{
    QVector<int> found;
    for (const Port &p : ports) {
        // The port must still be failing: one that recovered keeps its last error time but is left
        // out. The time test is strict, so a failure at exactly sinceMs is not counted.
        if (p.failing && p.lastErrorKind == kind && p.lastErrorTime > sinceMs)
            found.append(p.port);
    }
    return found;
}

QVariantMap PortStatsModel::configuration(int index) const
{
    // An index with no rows gives an empty state, zero ports and zero figures.
    const QVector<int> rows = rowsOfIndex.value(index);
    QString state;
    double open = 0, rateUp = 0, rateDown = 0, bytesUp = 0, bytesDown = 0;
    QStringList sessions, reasons;
    const Port *latestError = nullptr;
    for (int row : rows) {
        const Port &p = ports.at(row);
        // The gravest state of any port: another program's, then a wait for descriptors, then refusals.
        const QString own = p.state();
        const auto rank = [](const QString &name) {
            return name == QLatin1String("busy")   ? 3
                : name == QLatin1String("waiting") ? 2
                : name == QLatin1String("failing") ? 1
                                                   : 0;
        };
        // The first port sets the state, and later ones replace it only when strictly graver:
        // serving, failing, busy gives busy.
        if (state.isEmpty() || rank(own) > rank(state))
            state = own;
        // A serving port's past failure is no reason, and a port that is not serving but sent no
        // error adds no line.
        if ((p.busy || p.waiting || p.failing) && p.toldFailure())
            reasons.append(p.failureLine());
        open += p.open;
        rateUp += p.rateUp;
        rateDown += p.rateDown;
        bytesUp += p.bytesUp;
        bytesDown += p.bytesDown;
        sessions.append(p.session);
        // Among ports with a failure time, the newest wins; on a tie the earlier row is kept.
        if (p.lastErrorTime > 0 && (!latestError || p.lastErrorTime > latestError->lastErrorTime))
            latestError = &p;
    }
    return QVariantMap{{QStringLiteral("state"), state}, {QStringLiteral("ports"), rows.size()},
        {QStringLiteral("open"), open}, {QStringLiteral("rateUp"), rateUp}, {QStringLiteral("rateDown"), rateDown},
        {QStringLiteral("bytesUp"), bytesUp}, {QStringLiteral("bytesDown"), bytesDown},
        {QStringLiteral("sessions"), sessions}, {QStringLiteral("reasons"), reasons},
        {QStringLiteral("lastError"), latestError ? latestError->failureLine() : QString()},
        {QStringLiteral("lastErrorTime"), errorTime(latestError ? latestError->lastErrorTime : 0)},
        {QStringLiteral("lastErrorPort"), latestError ? latestError->port : 0}};
}

QVariantMap PortStatsModel::history(int index) const
{
    const QVector<int> rows = rowsOfIndex.value(index);
    // The graph is as long as the longest history among the configuration's ports.
    int depth = 0;
    for (int row : rows)
        depth = std::max(depth, ports.at(row).historyCount);
    // Sums per second, aligned on the newest sample of each port.
    QVariantList up, down;
    double peak = 0;
    for (int k = depth; k > 0; --k) {
        double sumUp = 0, sumDown = 0;
        for (int row : rows) {
            const Port &p = ports.at(row);
            // A port with fewer samples has none that far back, so the older columns sum only the
            // ports that have them. With counts 3 and 1, the first two columns come from one port
            // and the last from both.
            if (k > p.historyCount)
                continue;
            const int at = (p.historyNext - k + kHistory) % kHistory;
            sumUp += p.historyUp[at];
            sumDown += p.historyDown[at];
        }
        up.append(sumUp);
        down.append(sumDown);
        // peak covers both directions so that both lines fit one scale; it stays 0 when there are
        // no samples.
        peak = std::max(peak, std::max(sumUp, sumDown));
    }
    return QVariantMap{{QStringLiteral("up"), up}, {QStringLiteral("down"), down}, {QStringLiteral("peak"), peak}};
}
