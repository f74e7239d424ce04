#include "fontwarmup.h"

#include <windows.h>

namespace
{
int CALLBACK countFamily(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM count)
{
    ++*reinterpret_cast<int *>(count);
    return 1;
}
} // namespace

// Qt's font database enumerates the system's font families through GDI on its first use; enumerating them once
// here brings the font list and its files into memory while the window is still being made.
void warmUpFonts()
{
    const HDC screen = GetDC(nullptr);
    if (!screen)
        return;
    LOGFONTW all = {};
    all.lfCharSet = DEFAULT_CHARSET;
    int families = 0;
    EnumFontFamiliesExW(screen, &all, countFamily, reinterpret_cast<LPARAM>(&families), 0);
    ReleaseDC(nullptr, screen);
}
