// The manual-configuration document that the user edits and the engine applies.
#include "proxystore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace
{
// Swallows every Qt log message so that warnings the store prints for rejected documents do not
// flood the fuzzer's output.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

// Two records: index 1 holds ports 20000 and 20001 (multiply 2), index 3 holds port 20002, and
// next_index 4 lies above both indexes.
const char seed[] = R"({"next_index":4,"proxies":[)"
                    R"({"index":1,"name":"a","zone":"oru","country":"US","state":"","city":"","asn":"",)"
                    R"("session_time":0,"ip_type":1,"multiply":2,"port":20000,"proxy_server_region":"us","session":1},)"
                    R"({"index":3,"name":"b","zone":"mobile","multiply":1,"port":20002}]})";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The comma expression installs the handler once per process; the static int exists only to
    // run it on the first call.
    static const int installed = (qInstallMessageHandler(quiet), 0);
    // One temporary folder serves every input and is removed when the process exits.
    static QTemporaryDir dir;
    (void)installed;
    // Each input starts from a fresh store loaded with the same seed, so no input depends on an
    // earlier one.
    ProxyStore store = ProxyStore::atPath(dir.filePath(QStringLiteral("store.json")));
    store.loadDocument(QByteArray(seed));
    const QString document = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    // Only an accepted replacement is checked; a refused document may leave the store in any
    // state.
    const StoreResult result = store.replaceAll(document);
    if (result.ok) {
        // Indexes and ports stay unique whatever the document said.
        QSet<int> indexes;
        QSet<int> ports;
        for (const QJsonValue &value : store.records()) {
            const QJsonObject record = value.toObject();
            const int index = record.value(QStringLiteral("index")).toInt();
            if (indexes.contains(index))
                std::abort();
            indexes.insert(index);
            // A record carrying the unusable key is exempt from the port checks, though its index
            // still had to be unique above.
            if (record.contains(QLatin1String(ProxyStore::kUnusableKey)))
                continue;
            const int port = record.value(QStringLiteral("port")).toInt();
            // A record occupies multiply ports from its own: port 20000 with multiply 2 takes
            // 20000 and 20001, so another record at 20001 aborts.
            for (int p = port; p < port + record.value(QStringLiteral("multiply")).toInt(); ++p) {
                if (ports.contains(p) || p < 1 || p > ProxyStore::kLastPort)
                    std::abort();
                ports.insert(p);
            }
        }
    }
    return 0;
}
