// Times what the live port figures cost for 1,000 ports, against a bare JSON parse of the same "/getPortStats"
// reply: reading a reply (done on the monitor's reading thread), the model update (on the GUI thread), the same
// with a list bound to the model as the port list binds to it, and whole polls over HTTP (the GUI thread's CPU time
// per poll).
#include "portmonitor.h"
#include "portstatsmodel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTcpServer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The 1,000 ports fall into groups of kPerConfiguration by index i / 10 + 1, giving configurations
// 1 to 100, the same range the QML list asks for with index + 1.
constexpr int kPorts = 1000;
constexpr int kPerConfiguration = 10;

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The reply of the round'th poll: every port has carried a little more since the last one.
QByteArray statsReply(int round)
{
    QJsonArray ports;
    double up = 0, down = 0;
    for (int i = 0; i < kPorts; ++i) {
        // Byte counts grow linearly with round, so each reply shows traffic since the previous
        // one; for example, round 2, port 8 gives 1000·2·2 = 4000 up and 9000·2·4 = 72000 down,
        // and up and down also sum into the totals.
        const double portUp = 1000.0 * round * (i % 7 + 1), portDown = 9000.0 * round * (i % 5 + 1);
        up += portUp;
        down += portDown;
        // Port 0 and every 97th port are "busy", every 50th port carries a targeting error with
        // failures equal to round, and odd ports are sticky with a session whose last digit is i %
        // 10.
        ports.append(QJsonObject{{"port", 20000 + i}, {"index", i / kPerConfiguration + 1},
            {"state", i % 97 ? "listening" : "busy"}, {"open", i % 3}, {"total", 40 * round}, {"bytes_up", portUp},
            {"bytes_down", portDown}, {"session", i % 2 ? QStringLiteral("3fa9c1d2e4b%1").arg(i % 10) : QString()},
            {"last_error", i % 50 ? "" : "targeting refused by the pool: Unknown city: atlantis"},
            {"last_error_kind", i % 50 ? "" : "targeting"}, {"last_error_time", i % 50 ? 0.0 : 1.76e12},
            {"failing", i % 50 == 0}, {"failures", i % 50 ? 0 : round}, {"sticky", i % 2 == 1}});
    }
    const QJsonObject data{{"ports", ports}, {"bytes_up", up}, {"bytes_down", down}, {"open_connections", 600},
        {"max_connections", 4096}, {"refused_connections", 0}};
    return QJsonDocument(QJsonObject{{"code", 1}, {"msg", ""}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// The vector is taken by value and sorted; with 60 runs the median is index 30, the upper middle
// value.
double medianMs(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The run number is handed to the work, so each run can use a reply of its own instead of
// repeating one.
double timeEach(int runs, const std::function<void(int)> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work(i);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return medianMs(times);
}

// CLOCK_THREAD_CPUTIME_ID counts only the calling thread, so the network thread and the canned
// server are left out; for example, 2 s and 500000000 ns give 2500 ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Serves canned "/getPortStats" replies on a loopback port, one request per connection, from a thread of its own
// so that its work is not counted on the GUI thread.
class CannedEngine
{
public:
    // Binding loopback with port 0 lets the kernel choose a free port, which getsockname reads
    // back into port; the serving thread starts only once the listener is ready.
    explicit CannedEngine(std::vector<QByteArray> bodies)
        : bodies(std::move(bodies))
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 16);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { serve(); });
    }
    // stopping is set first, and shutdown wakes an accept that is blocked, so it fails and serve
    // returns before join.
    ~CannedEngine()
    {
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        thread.join();
    }
    // Filled in by the constructor; the polling client builds its base URL from it.
    int port = 0;

private:
    // Each accepted connection gets one answer: the request is read only up to the end of its
    // head, then the reply goes out with Content-Length and "Connection: close", and the socket is
    // closed.
    void serve()
    {
        for (int served = 0; !stopping; ++served) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0)
                return;
            char head[4096];
            QByteArray request;
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(client, head, sizeof head, 0);
                if (n <= 0)
                    break;
                request.append(head, int(n));
            }
            // Bodies go round-robin by connection count; with 61 bodies, connection 61 gets body 0
            // again.
            const QByteArray &body = bodies[std::size_t(served) % bodies.size()];
            const QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            // send may write only part of the response, so the loop carries on from sent;
            // MSG_NOSIGNAL keeps a client that went away from raising SIGPIPE.
            for (qint64 sent = 0; sent < response.size();) {
                const ssize_t n
                    = ::send(client, response.constData() + sent, size_t(response.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(client);
        }
    }
    std::vector<QByteArray> bodies;
    int listener = -1;
    // Atomic because the main thread writes it while the serving thread reads it.
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// A list of configurations bound to the figures as the port list is: each delegate asks for its configuration
// again on every reply; the view is as tall as the window's list (about 20 rows).
const char *const kListDocument = R"(
import QtQuick 2.12
ListView {
    width: 1200; height: 680
    model: 100
    delegate: Item {
        width: 1200; height: 34
        readonly property var live: figures.revision >= 0 ? figures.configuration(index + 1) : ({})
        Rectangle { width: 8; height: 8; radius: 4; visible: live.state === "busy" || live.state === "failing"
                    color: live.state === "busy" ? "#e24646" : "#f0a020" }
        Text { x: 20; text: (live.rateDown / 1024).toFixed(1) + " KB/s" }
    }
}
)";
} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform must be set before QGuiApplication is created, so the bench runs
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);

    const int runs = 60;
    std::vector<QByteArray> replies;
    // One reply more than there are runs: reply 0 fills the model before timing, and run i uses
    // reply i + 1, so each timed update meets fresh counters.
    for (int round = 1; round <= runs + 1; ++round)
        replies.push_back(statsReply(round));
    std::printf("%d ports in %d configurations, reply %.0f KiB, median of %d runs\n", kPorts,
        kPorts / kPerConfiguration, replies.front().size() / 1024.0, runs);

    const double bareMs = timeEach(runs, [&](int i) {
        const QJsonDocument document = QJsonDocument::fromJson(replies[std::size_t(i) + 1]);
        if (document.isNull())
            std::abort();
    });

    const double readMs = timeEach(runs, [&](int i) {
        // A reading that reports itself invalid stops the program, so a broken reply cannot pass
        // as a fast one.
        if (!PortStatsModel::read(replies[std::size_t(i) + 1]).valid)
            std::abort();
    });

    // All replies are read in advance, so the update timings below contain no reading.
    std::vector<PortStatsModel::Readings> readings;
    for (const QByteArray &reply : replies)
        readings.push_back(PortStatsModel::read(reply));
    PortStatsModel plain;
    // The first reply is applied outside the timer, so the timed updates change an already filled
    // model instead of creating its rows.
    plain.apply(readings.front(), 0);
    const double applyMs = timeEach(runs, [&](int i) { plain.apply(readings[std::size_t(i) + 1], 1000); });
    // The row count must equal kPorts after the updates, or the figures would describe an
    // incomplete model.
    if (plain.rowCount() != kPorts)
        std::abort();

    PortStatsModel bound;
    QQmlEngine qml;
    // The name "figures" must match what kListDocument refers to; the context property must exist
    // before the component is created.
    qml.rootContext()->setContextProperty(QStringLiteral("figures"), &bound);
    QQmlComponent component(&qml);
    component.setData(kListDocument, QUrl());
    // The unique_ptr owns the list's root; if creation fails, the component's errors are printed
    // and the program exits with 1.
    std::unique_ptr<QObject> list(component.create());
    if (!list) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    bound.apply(readings.front(), 0);
    // Processing events after the first update keeps the initial delegate creation out of the
    // timed runs.
    QCoreApplication::processEvents();
    const double boundMs = timeEach(runs, [&](int i) {
        bound.apply(readings[std::size_t(i) + 1], 1000);
        QCoreApplication::processEvents(); // the bindings that the update marked dirty
    });

    // Whole polls: request, reply through Qt's network thread, handling; only the GUI thread's CPU time counts.
    CannedEngine canned(replies);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(canned.port);
    // The monitor turns each request path into a URL on the canned server's port.
    PortMonitor polled([base](const QString &path) { return base + path; });
    QQmlEngine qmlPolled;
    qmlPolled.rootContext()->setContextProperty(QStringLiteral("figures"), polled.model());
    QQmlComponent polledComponent(&qmlPolled);
    polledComponent.setData(kListDocument, QUrl());
    std::unique_ptr<QObject> polledList(polledComponent.create());
    polled.setIntervalMs(1);
    int replies_seen = 0;
    // Each figuresChanged emission is counted as one reply handled.
    QObject::connect(polled.model(), &PortStatsModel::figuresChanged, [&] { ++replies_seen; });
    polled.setEngineRunning(true);
    polled.setShown(true);
    // The first three replies are a warm-up and are left out of the figures.
    while (replies_seen < 3)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const int counted = runs;
    const int startReplies = replies_seen;
    // CPU time is taken only after the warm-up; for example, 120 ms over 60 counted replies gives
    // 2 ms per poll.
    const double cpuStart = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    while (replies_seen < startReplies + counted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double pollCpuMs = (threadCpuMs() - cpuStart) / counted;
    const double pollWallMs = wall.nsecsElapsed() / 1e6 / counted;
    polled.setShown(false);

    std::printf("%-56s %8.2f ms\n", "bare JSON parse of the reply", bareMs);
    // Every ratio is taken against the bare parse of the same reply.
    std::printf("%-56s %8.2f ms  (x%.2f)\n", "reading the reply (on the reading thread)", readMs, readMs / bareMs);
    std::printf("%-56s %8.2f ms  (x%.2f)\n", "model update (GUI thread)", applyMs, applyMs / bareMs);
    std::printf("%-56s %8.2f ms  (x%.2f)\n", "model update with a bound list of 20 rows (GUI thread)", boundMs,
        boundMs / bareMs);
    std::printf("%-56s %8.2f ms  (x%.2f)\n", "whole poll over HTTP with the list: GUI-thread CPU", pollCpuMs,
        pollCpuMs / bareMs);
    std::printf("%-56s %8.2f ms\n", "  (wall time per poll, back to back)", pollWallMs);
    return 0;
}
