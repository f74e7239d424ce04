#pragma once

#include <QLoggingCategory>

// The engine's own logging categories, apart from the application's "oru.*" ones, so that a host can turn the
// engine's chatter on or off by itself: QT_LOGGING_RULES="oru.engine.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcEngine) // oru.engine: start, serving, stop, settings
Q_DECLARE_LOGGING_CATEGORY(lcEngineApi) // oru.engine.api: requests to the local API and refusals
Q_DECLARE_LOGGING_CATEGORY(lcEnginePorts) // oru.engine.ports: the proxy ports' listeners
Q_DECLARE_LOGGING_CATEGORY(lcEngineStore) // oru.engine.store: the stored configurations
