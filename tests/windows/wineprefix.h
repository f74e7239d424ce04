#pragma once
// A Wine prefix of its own for one test program, in a temporary folder: created headless, and its wineserver
// (with every Windows program still running in it) ended when the object goes. Wine exits 0 even when it could
// not run a program, so every step here is judged by what it left behind, never by that exit code.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace WineTest
{
// Where the Windows build put its programs, and the programs of Wine, as the build tells the test.
inline QString windowsBin()
{
    return qEnvironmentVariable("ORU_WINDOWS_BIN");
}

class WinePrefix
{
public:
    WinePrefix() = default;
    ~WinePrefix() { end(); }
    WinePrefix(const WinePrefix &) = delete;
    WinePrefix &operator=(const WinePrefix &) = delete;

    // Empty when the prefix is ready, else what failed.
    QString create()
    {
        if (!folder.isValid())
            return QStringLiteral("no temporary folder");
        if (wine().isEmpty() || !QFileInfo(wine()).isExecutable())
            return QStringLiteral("wine64 not found (ORU_WINE=%1)").arg(wine());
        if (!QFileInfo(windowsBin() + "/oru-engine.exe").exists())
            return QStringLiteral("no Windows build in %1: run scripts/windows/build").arg(windowsBin());
        QProcess boot;
        boot.setProcessEnvironment(environment());
        boot.setProcessChannelMode(QProcess::MergedChannels);
        boot.start(wine(), {"wineboot", "-i"});
        boot.waitForFinished(180000);
        // wineboot returns before the registry is flushed; the server does so when it ends.
        QProcess wait;
        wait.setProcessEnvironment(environment());
        wait.start(wineServer(), {"-w"});
        wait.waitForFinished(120000);
        if (!QFileInfo(path() + "/system.reg").exists()
            || !QFileInfo(path() + "/drive_c/windows/system32/kernel32.dll").exists())
            return QStringLiteral("wineboot made no prefix: %1").arg(QString::fromLocal8Bit(boot.readAll()));
        return {};
    }

    QString path() const { return folder.path() + "/prefix"; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WINEPREFIX", path());
        // Wine links the prefix's Documents and other user folders to those of $HOME: a home of its own keeps
        // whatever the programs write in the temporary folder.
        QDir().mkpath(folder.path() + "/home");
        env.insert("HOME", folder.path() + "/home");
        env.insert("WINEDLLOVERRIDES", "mscoree,mshtml="); // no Mono or Gecko installer, no dialog
        env.insert("WINEDEBUG", "-all");
        env.insert("WINEARCH", "win64");
        // The Qt and C++ runtime DLLs the programs load, where the Windows build keeps them.
        // The build passes them with '|' between, since ';' separates a test's variables.
        env.insert("WINEPATH", qEnvironmentVariable("ORU_WINE_PATH").replace('|', ';'));
        env.remove("DISPLAY"); // console programs only: no window may open
        env.remove("WAYLAND_DISPLAY");
        return env;
    }

    static QString wine() { return qEnvironmentVariable("ORU_WINE"); }
    static QString wineServer() { return qEnvironmentVariable("ORU_WINESERVER"); }

    // The folder of C:\users\<user>\AppData\Local, where Qt keeps the engine's data on Windows.
    QString localAppData() const
    {
        return path() + "/drive_c/users/" + qEnvironmentVariable("USER", "root") + "/AppData/Local";
    }

    // Whether a wineserver of this prefix still runs: it works in a folder named after the prefix's device
    // and inode.
    bool serverRuns() const
    {
        struct stat info {
        };
        if (::stat(QFile::encodeName(path()).constData(), &info) != 0)
            return false;
        const QString name
            = QStringLiteral("server-%1-%2").arg(qulonglong(info.st_dev), 0, 16).arg(qulonglong(info.st_ino), 0, 16);
        const QStringList processes = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &pid : processes) {
            if (QFileInfo("/proc/" + pid + "/cwd").symLinkTarget().endsWith("/" + name))
                return true;
        }
        return false;
    }

    // Ends every program of the prefix and its wineserver, and waits for them; true when none is left.
    bool end()
    {
        if (ended || !QFileInfo(path()).exists())
            return true;
        ended = true;
        QProcess kill;
        kill.setProcessEnvironment(environment());
        kill.start(wineServer(), {"-k"});
        kill.waitForFinished(30000);
        QProcess wait;
        wait.setProcessEnvironment(environment());
        wait.start(wineServer(), {"-w"});
        wait.waitForFinished(30000);
        return !serverRuns();
    }

private:
    QTemporaryDir folder;
    bool ended = false;
};
} // namespace WineTest
