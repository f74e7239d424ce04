// The engine's stored file of configurations: any content loads, nothing is lost, and what loads lists and saves.
#include "proxystore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace
{
void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int installed = (qInstallMessageHandler(quiet), 0);
    static QTemporaryDir dir;
    (void)installed;
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    ProxyStore store = ProxyStore::atPath(dir.filePath(QStringLiteral("store.json")));
    store.loadDocument(content);
    const QJsonArray records = store.records();
    // Every stored record is either served or kept: none is dropped.
    const QJsonDocument document = QJsonDocument::fromJson(content);
    const QJsonValue proxies = document.object().value(QStringLiteral("proxies"));
    if (document.isObject() && proxies.isArray() && records.size() != proxies.toArray().size())
        std::abort();
    store.changeSession(QStringLiteral("1"));
    return 0;
}
