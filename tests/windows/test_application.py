#!/usr/bin/env python3
"""The Windows application under Wine on an Xvfb screen, against the Linux stand-in service over TLS.

    with-wine --display test_application.py

Finds the Windows build in ORU_WINDOWS_BUILD_DIR and the Linux build (its oru-service and the Linux window's
screenshot) in ORU_BINARY_DIR. Screenshots go to ORU_WINDOWS_BUILD_DIR/screenshots for people to look at."""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from winetest import REPORT_WAIT_S, WineProgram, windows_path

BUILD = os.environ.get("ORU_WINDOWS_BUILD_DIR", "")
LINUX_BUILD = os.environ.get("ORU_BINARY_DIR", "")
SHOTS = os.path.join(BUILD, "screenshots")
WINDOW_TITLE = "ORU Manager"
EMAIL = "demo@oru.local"
PASSWORD = "Oru-demo-2500"

# Regions of the sign-in screen without text (x, y, width, height in window pixels), compared by mean colour with
# the Linux window: fonts differ between the platforms, the drawing around them must not.
SIGN_IN_REGIONS = [
    ("title bar", 140, 12, 700, 36),
    ("dimmed page", 60, 600, 1160, 120),
    ("dimmed step row", 40, 70, 180, 70),
    ("card body", 500, 472, 280, 24),
    ("card foot", 500, 552, 280, 22),
    ("sign-in button", 520, 508, 60, 30),
    ("e-mail field", 640, 378, 110, 26),
]
COLOUR_ALLOWANCE = 12  # per channel, of 255: anti-aliasing at the regions' edges
# The engine reaches the pool on this port of the pool hosts that sign-in hands out.
GATEWAY_PORT = 7777


def cache_value(name):
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            match = re.match(r"%s:[A-Z]+=(.*)$" % re.escape(name), line.strip())
            if match:
                return match.group(1)
    raise AssertionError("%s is not in the Windows build's cache" % name)


def port_is_free(port):
    """Nobody listens there (connections of an earlier run still closing do not count)."""
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def wait_until(condition, what, wait_s=REPORT_WAIT_S):
    """Polls condition until it is true; the bound only ends a test that would otherwise hang."""
    deadline = time.monotonic() + wait_s
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.25)


def windows_named(title):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                            capture_output=True, text=True)
    return result.stdout.split()


def screenshot(name):
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + ".png")
    subprocess.run(["import", "-window", "root", "-crop", "1280x815+0+0", "+repage", path], check=True)
    return path


def mean_colour(image, region):
    _, x, y, w, h = region
    out = subprocess.run(["convert", image, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-scale", "1x1!",
                          "-format", "%[fx:int(255*r+.5)] %[fx:int(255*g+.5)] %[fx:int(255*b+.5)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.split())


def click(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)


class Application(unittest.TestCase):
    """One application run, step by step: each step needs the previous one."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="oru-winapp-")
        cls.service = None
        cls.app = None
        service_port = int(cache_value("ORU_SERVICE_PORT"))
        echo_port = int(cache_value("ORU_ECHO_PORT"))
        for port in (service_port, echo_port, GATEWAY_PORT):
            if not port_is_free(port):
                raise AssertionError("port %d, built into the Windows application, is taken by another program"
                                     % port)
        service = os.path.join(LINUX_BUILD, "bin", "oru-service")
        if not os.access(service, os.X_OK):
            raise AssertionError("the Linux stand-in service is missing: %s (build oru-service)" % service)
        accounts = os.path.join(cls.work, "accounts.json")
        with open(accounts, "w", encoding="utf-8") as out:
            json.dump({"accounts": [{"username": "demo", "email": EMAIL, "password": PASSWORD,
                                     "balance": 25600}]}, out)
        cls.service_log = os.path.join(cls.work, "service.log")
        cls.service = subprocess.Popen(
            [service, "--port", str(service_port), "--cert", os.path.join(BUILD, "certs", "server.pem"),
             "--key", os.path.join(BUILD, "certs", "server.key"), "--accounts", accounts,
             "--gateway-port", str(GATEWAY_PORT),
             "--echo-port", str(echo_port), "--allow-local-targets"],
            stdout=open(cls.service_log, "w"), stderr=subprocess.STDOUT)
        wait_until(lambda: "listening on" in open(cls.service_log).read() or cls.service.poll() is not None,
                   "the stand-in service")
        if cls.service.poll() is not None:
            raise AssertionError("the stand-in service did not start:\n" + open(cls.service_log).read())
        cls.app_log = os.path.join(cls.work, "application.log")

    @classmethod
    def tearDownClass(cls):
        for program in (cls.app,):
            if program:
                program.kill()
        if cls.service:
            cls.service.kill()
            cls.service.wait()
        shutil.rmtree(cls.work, True)

    def start_application(self):
        return WineProgram(os.path.join(BUILD, "bin", "ORUManager.exe"),
                           env={"QT_FORCE_STDERR_LOGGING": "1"}, stderr_path=self.app_log)

    def test_1_trusts_the_service_ca_through_the_windows_store(self):
        # Qt's Schannel backend ignores the CAs added to its configuration; the user's root store is what it
        # trusts, so the test adds the build's CA there as a user would.
        trust = WineProgram(os.path.join(BUILD, "test-programs", "trustca.exe"),
                            windows_path(os.path.join(BUILD, "certs", "ca.pem")),
                            dll_dirs=[os.path.join(BUILD, "bin")])
        self.assertEqual(trust.line(), "trusted 1")
        trust.finish()

    def test_2_starts_and_shows_the_sign_in_card(self):
        type(self).app = self.start_application()
        window = wait_until(lambda: windows_named(WINDOW_TITLE), "the application's window")
        self.assertEqual(len(window), 1)
        card = SIGN_IN_REGIONS[3]
        # The card is drawn once the documents are loaded: its body turns white on the dimmed page.
        wait_until(lambda: mean_colour(screenshot("windows-signin-card"), card) == (255, 255, 255), "the sign-in card")
        shot = screenshot("windows-signin-card")
        linux = os.path.join(LINUX_BUILD, "screenshots", "signin-card.png")
        if not os.path.exists(linux):
            self.skipTest("no Linux screenshot to compare with (the ui tests make %s)" % linux)
        for region in SIGN_IN_REGIONS:
            with self.subTest(region[0]):
                ours, theirs = mean_colour(shot, region), mean_colour(linux, region)
                self.assertTrue(all(abs(a - b) <= COLOUR_ALLOWANCE for a, b in zip(ours, theirs)),
                                "%s: %s under Wine, %s on Linux" % (region[0], ours, theirs))

    def test_3_a_second_start_finds_the_first_and_leaves(self):
        second = self.start_application()
        second.process.wait(timeout=REPORT_WAIT_S)
        self.assertEqual(len(windows_named(WINDOW_TITLE)), 1)
        self.assertIsNone(self.app.process.poll())

    def test_4_signs_in_over_tls(self):
        window = windows_named(WINDOW_TITLE)[0]
        click(window, 638, 391)
        type_text(EMAIL)
        click(window, 638, 447)
        type_text(PASSWORD)
        click(window, 638, 523)
        # Signed in, the application keeps the account in the user's documents.
        documents = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", os.environ.get("USER", "root"),
                                 "Documents", "oruManager_Config", "proxyData.json")
        wait_until(lambda: os.path.exists(documents), "the account file after signing in")
        with open(documents, encoding="utf-8") as kept:
            self.assertEqual(json.load(kept).get("username"), "demo")
        screenshot("windows-signed-in")

    def test_5_creates_a_port_and_traffic_goes_through_it(self):
        window = windows_named(WINDOW_TITLE)[0]
        # The dialog opens on "Add new port"; a name is all it needs, the rest keeps its defaults.
        click(window, 1182, 172)
        wait_until(lambda: mean_colour(screenshot("windows-port-dialog"), ("name field", 700, 266, 60, 18))
                   == (255, 255, 255), "the port dialog")
        click(window, 677, 276)
        type_text("wine")
        click(window, 778, 573)
        # The engine, loaded from davOvediManger.dll, keeps the account's ports in the user's data folder.
        store = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", os.environ.get("USER", "root"),
                             "AppData", "Local", "oru-engine")

        def created_port():
            for name in (os.listdir(store) if os.path.isdir(store) else []):
                try:
                    with open(os.path.join(store, name), encoding="utf-8") as kept:
                        for proxy in json.load(kept).get("proxies", []):
                            if proxy.get("name") == "wine":
                                return proxy["port"]
                except (OSError, ValueError):
                    pass  # being replaced right now
            return None

        port = wait_until(created_port, "the engine's store to hold the new port")
        wait_until(lambda: not port_is_free(port), "the engine to listen on port %d" % port)
        # The dialog has closed (the page is no longer dimmed) and the list shows the port in its first row.

        def listed(shot):
            return (mean_colour(shot, SIGN_IN_REGIONS[1]) == (255, 255, 255)
                    and mean_colour(shot, ("first row", 60, 287, 1160, 20)) != (255, 255, 255))

        wait_until(lambda: listed(screenshot("windows-port-created")), "the port in the list")
        echo = "http://127.0.0.1:%s/ip" % cache_value("ORU_ECHO_PORT")
        # Every way a client uses the port ends at the pool's echo, which then sees one of the pool's exits
        # rather than this machine's own address.
        for way, options in [("absolute-form", ["-x", "http://127.0.0.1:%d" % port]),
                             ("CONNECT", ["-p", "-x", "http://127.0.0.1:%d" % port]),
                             ("SOCKS5", ["--socks5-hostname", "127.0.0.1:%d" % port])]:
            with self.subTest(way):
                answer = subprocess.run(["curl", "-sS", "--fail-with-body", "--max-time", "60", *options, echo],
                                        capture_output=True, text=True)
                self.assertEqual(answer.returncode, 0, answer.stderr + answer.stdout)
                exit_address = json.loads(answer.stdout)["ip"]
                self.assertTrue(exit_address.startswith("127."), exit_address)
                self.assertNotEqual(exit_address, "127.0.0.1")


if __name__ == "__main__":
    if not BUILD or not LINUX_BUILD:
        sys.exit("ORU_WINDOWS_BUILD_DIR and ORU_BINARY_DIR must name the Windows and the Linux build")
    unittest.main(verbosity=2)
