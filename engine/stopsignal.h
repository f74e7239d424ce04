#pragma once

// How oru-engine hears that it should stop, one file per platform: stopsignal_linux.cpp takes SIGINT and
// SIGTERM, stopsignal_windows.cpp Ctrl+C, Ctrl+Break and the console's closing (SetConsoleCtrlHandler).
namespace StopSignal
{
// Before any other thread starts, so that none of them takes the signals.
void install();
// Wakes wait(): the engine ended on its own.
void engineEnded();
// Waits for a stop or for engineEnded(); true when a stop was asked.
bool wait();
// The engine has closed after a stop: a console that is closing may now end the process.
void stopped();
} // namespace StopSignal
