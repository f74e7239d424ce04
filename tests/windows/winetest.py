"""Runs Windows programs under Wine for the windows tests (inside tests/windows/with-wine) and reads their reports.

Wine exits 0 even when it cannot start a program, so a test judges only what a program reports or does."""
import os
import queue
import subprocess
import threading

WINE = os.environ.get("ORU_WINE", "/usr/lib/wine/wine64")
# Bounds a wait for a report that never comes; the programs answer within a few seconds under Wine.
REPORT_WAIT_S = 120


def windows_path(path):
    """The path as a Windows program under Wine sees it (Wine maps the Linux root to drive Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineProgram:
    """A Windows program under Wine whose standard output is read line by line."""

    def __init__(self, exe, *args, dll_dirs=(), env=None, stderr_path=None):
        environment = dict(os.environ)
        environment.update(env or {})
        if dll_dirs:
            environment["WINEPATH"] = ";".join(windows_path(d) for d in dll_dirs)
        stderr = open(stderr_path, "a") if stderr_path else subprocess.DEVNULL
        self.process = subprocess.Popen([WINE, exe, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=stderr, env=environment, text=True)
        if stderr_path:
            stderr.close()
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\r\n"))
        self.lines.put(None)

    def line(self, wait_s=REPORT_WAIT_S):
        """The next line the program reports; None when it ended without one."""
        try:
            return self.lines.get(timeout=wait_s)
        except queue.Empty:
            raise AssertionError("no report from the Windows program within %d s" % wait_s)

    def has_reported(self):
        return not self.lines.empty()

    def tell(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def kill(self):
        self.process.kill()
        self.process.wait()
        self._close()

    def _close(self):
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass

    def finish(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
            except OSError:
                pass
            try:
                self.process.wait(timeout=REPORT_WAIT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._close()
