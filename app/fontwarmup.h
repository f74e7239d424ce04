#pragma once

// Reads the system's font configuration once, off the main thread, so that Qt's first use of fonts finds it
// ready: fontconfig's files and caches on Linux, the system's font list on Windows.
void warmUpFonts();
