/*
 * Defines the engine's four logging categories declared in enginelog.h.
 */
#include "enginelog.h"

Q_LOGGING_CATEGORY(lcEngine, "oru.engine")
Q_LOGGING_CATEGORY(lcEngineApi, "oru.engine.api")
Q_LOGGING_CATEGORY(lcEnginePorts, "oru.engine.ports")
Q_LOGGING_CATEGORY(lcEngineStore, "oru.engine.store")
