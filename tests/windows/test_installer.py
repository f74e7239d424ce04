#!/usr/bin/env python3
"""The installer under Wine: a silent per-user install, the installed application starting, a silent uninstall
that leaves nothing behind.

    with-wine --display test_installer.py

Finds the installer in ORU_WINDOWS_BUILD_DIR. Wine exits 0 even when a program cannot run, so every step is
judged by its effects: files, the Start-menu entry, the uninstall key, the window."""
import glob
import os
import subprocess
import sys
import unittest

from test_application import WINDOW_TITLE, screenshot, wait_until, windows_named
from winetest import WINE, WineProgram

BUILD = os.environ.get("ORU_WINDOWS_BUILD_DIR", "")
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ORUProxyManager"
# What the application needs beside itself, checked by name after the install.
EXPECTED_FILES = ["ORUManager.exe", "davOvediManger.dll", "oru-engine.exe", "Qt5Core.dll", "Qt5Quick.dll",
                  "libstdc++-6.dll", "platforms/qwindows.dll", "qml/QtQuick.2/qmldir", "config",
                  "country_image/ra.png", "Uninstall.exe"]


def user_folder():
    users = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users")
    return os.path.join(users, os.environ.get("USER") or "root")


def registry_key_exists(key):
    result = subprocess.run([WINE, "reg", "query", key], capture_output=True, text=True)
    return "DisplayName" in result.stdout


class Installer(unittest.TestCase):
    def test_install_start_uninstall(self):
        installers = glob.glob(os.path.join(BUILD, "ORUProxyManager-*-win64.exe"))
        self.assertEqual(len(installers), 1, "one installer in %s: %s" % (BUILD, installers))
        install_dir = os.path.join(user_folder(), "AppData", "Local", "Programs", "ORU Proxy Manager")
        menu = os.path.join(user_folder(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                            "ORU Proxy Manager")

        subprocess.run([WINE, installers[0], "/S"], check=False, timeout=600)
        for name in EXPECTED_FILES:
            with self.subTest(installed=name):
                self.assertTrue(os.path.exists(os.path.join(install_dir, name)), name)
        self.assertTrue(os.path.exists(os.path.join(menu, "ORU Proxy Manager.lnk")))
        self.assertTrue(registry_key_exists(UNINSTALL_KEY))

        app = WineProgram(os.path.join(install_dir, "ORUManager.exe"))
        try:
            wait_until(lambda: windows_named(WINDOW_TITLE), "the installed application's window")
            screenshot("windows-installed-application")
        finally:
            app.kill()
        wait_until(lambda: not windows_named(WINDOW_TITLE), "the application to end")

        # The uninstaller copies itself away and returns at once: its last step, the uninstall key, is waited for.
        subprocess.run([WINE, os.path.join(install_dir, "Uninstall.exe"), "/S"], check=False, timeout=600)
        wait_until(lambda: not registry_key_exists(UNINSTALL_KEY), "the uninstaller to remove its key")
        self.assertFalse(os.path.exists(install_dir), "the program folder is left")
        self.assertFalse(os.path.exists(menu), "the Start-menu folder is left")


if __name__ == "__main__":
    if not BUILD:
        sys.exit("ORU_WINDOWS_BUILD_DIR must name the Windows build")
    unittest.main(verbosity=2)
