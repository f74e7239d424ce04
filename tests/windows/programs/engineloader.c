/* A plain Windows host of the engine library: loads it with LoadLibraryW, runs Start on a thread of its own and
 * calls Close from the main thread, as the application does. Driven line by line on standard input:
 *   start       Start(user "demo", password, port) on a new thread; prints "started"
 *   close       Close from this thread, then waits for Start's thread; prints "closed <Close> <Start>"
 *   close-idle  Close while nothing runs; prints "close-idle <Close>"
 * usage: engineloader.exe LIBRARY PORT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

typedef int(__cdecl *StartFn)(const char *, int, const char *, int, int);
typedef int(__cdecl *CloseFn)(void);

static StartFn start;
static int port;
static volatile LONG startResult = -100;

static DWORD WINAPI serve(LPVOID unused)
{
    (void)unused;
    static const char user[] = "demo", password[] = "Oru-demo-2500";
    InterlockedExchange(&startResult, start(user, (int)strlen(user), password, (int)strlen(password), port));
    return 0;
}

int main(int argc, char **argv)
{
    wchar_t path[MAX_PATH];
    HMODULE library;
    CloseFn close;
    HANDLE thread = NULL;
    char line[64];

    if (argc != 3 || !MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, path, MAX_PATH)) {
        fprintf(stderr, "usage: engineloader.exe LIBRARY PORT\n");
        return 2;
    }
    port = atoi(argv[2]);
    library = LoadLibraryW(path);
    if (!library) {
        printf("cannot load %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    /* Through a generic function pointer: FARPROC's own type matches neither entry point. */
    start = (StartFn)(void (*)(void))GetProcAddress(library, "Start");
    close = (CloseFn)(void (*)(void))GetProcAddress(library, "Close");
    if (!start || !close) {
        printf("entry points missing\n");
        return 1;
    }
    printf("loaded\n");
    fflush(stdout);
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        if (strcmp(line, "start") == 0 && !thread) {
            startResult = -100;
            thread = CreateThread(NULL, 0, serve, NULL, 0, NULL);
            printf(thread ? "started\n" : "no thread\n");
        } else if (strcmp(line, "close") == 0 && thread) {
            const int closed = close();
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            thread = NULL;
            printf("closed %d %ld\n", closed, (long)startResult);
        } else if (strcmp(line, "close-idle") == 0 && !thread) {
            printf("close-idle %d\n", close());
        } else {
            printf("unexpected %s\n", line);
        }
        fflush(stdout);
    }
    return 0;
}
