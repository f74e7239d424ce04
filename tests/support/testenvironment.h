#pragma once

#include <QString>

// Common set-up for every test: isolated standard paths and a loopback-only controller.
namespace TestEnvironment
{
// Moves HOME to a temporary folder of this process, turns on QStandardPaths test mode and empties the
// locations this suite may touch.
void isolateStandardPaths();
// Folder of the certificates generated for the build (ca.pem, server.pem, server.key).
QString certDir();
// Folder of the built programs (the application, the engine library, oru-service).
QString outputDir();
} // namespace TestEnvironment
