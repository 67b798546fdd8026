"""Xvfb, WebKitWebDriver and velk_converter sessions for the window tests.

Every process is started in a process group of its own and ended by its PID
(the application runs as a child of the driver, in the driver's group).
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from webdriver import WebDriver

# A page call from the test: resolves to {ok: true, value} or {ok: false, error}.
INVOKE_JS = """
const message = arguments[0];
const done = arguments[arguments.length - 1];
window.webkit.messageHandlers.velk.postMessage(message).then(
  // Answers arrive as JSON text; it is passed on too, since the WebDriver
  // transport of the parsed value keeps no key order.
  (text) => done({ok: true, value: JSON.parse(text), json: text}),
  (error) => done({ok: false, error: typeof error === 'string' ? error : String(error && error.message || error)}));
"""

READY_JS = """
const done = arguments[arguments.length - 1];
const check = () => {
  if (document.readyState === 'complete' && document.getElementById('root')?.childElementCount)
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  else
    setTimeout(check, 20);
};
check();
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


def stop_group(process, grace=5):
    """Ends a process we started, with everything in its process group."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait(timeout=grace)
    except ProcessLookupError:
        pass


class Display:
    """An Xvfb server on a display number it picks itself."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            stop_group(self.process)
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        wait_until(lambda: subprocess.run(["xdpyinfo", "-display", self.name],
                                          stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0,
                   15, "Xvfb")

    def move_pointer(self, x, y):
        """Puts the display's pointer at (x, y) of the screen, as a user's
        hand does: WebDriver clicks leave it where Xvfb started it, in the
        middle of the screen, which is over the window's mapping grid."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.name.encode())
        if not display:
            raise RuntimeError(f"cannot open display {self.name}")
        try:
            x11.XWarpPointer(display, 0, x11.XDefaultRootWindow(display), 0, 0, 0, 0, int(x), int(y))
            x11.XSync(display, 0)
        finally:
            x11.XCloseDisplay(display)

    def stop(self):
        stop_group(self.process)


class Driver:
    """WebKitWebDriver on loopback; the application inherits its environment."""

    def __init__(self, env, log_path):
        self.port = free_port()
        self.log = open(log_path, "ab")
        self.process = subprocess.Popen(
            ["WebKitWebDriver", "--host=127.0.0.1", f"--port={self.port}"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.client = WebDriver(f"http://127.0.0.1:{self.port}")
        wait_until(self.client.ready, 15, "WebKitWebDriver")

    def stop(self):
        stop_group(self.process)
        self.log.close()


class Harness:
    """One display and one driver for a test run, with fresh application
    folders (cache, data) so that runs never touch the user's own."""

    def __init__(self, binary, out_dir):
        self.binary = os.path.abspath(binary)
        self.out_dir = out_dir
        self.home = None
        self.driver = None
        self.display = Display()
        try:
            self.fresh_folders()
        except Exception:
            self.stop()
            raise

    def fresh_folders(self):
        """Gives the sessions opened from now on new, empty application
        folders. The application takes them from the environment it inherits
        from the driver, so the driver starts anew."""
        if self.driver:
            self.driver.stop()
            self.driver = None
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)
        self.home = tempfile.mkdtemp(prefix="velk-e2e-")
        self.env = dict(os.environ, DISPLAY=self.display.name, HOME=self.home,
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_RUNTIME_DIR=self.home, NO_AT_BRIDGE="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.driver = Driver(self.env, os.path.join(self.out_dir, "e2e-webdriver.log"))

    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "org.velknetwork.converter")

    def open_session(self, *args):
        try:
            session = self.driver.client.new_session(self.binary, ["--automation", *args])
        except OSError:
            # Seen on a loaded machine: the driver stops answering a new
            # session while the last window is still going away. A fresh
            # driver starts it without trouble.
            self.driver.stop()
            self.driver = Driver(self.env, os.path.join(self.out_dir, "e2e-webdriver.log"))
            session = self.driver.client.new_session(self.binary, ["--automation", *args])
        session.set_script_timeout(120)
        session.execute_async(READY_JS)
        return session

    def stop(self):
        if self.driver:
            self.driver.stop()
        self.display.stop()
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)


def invoke(session, cmd, args=None, timeout=60):
    message = {"cmd": cmd} if args is None else {"cmd": cmd, "args": args}
    return session.execute_async(INVOKE_JS, message, timeout=timeout)


def run_tests(module_globals):
    """Runs a test module's tests; its ARGS gets --binary (the program under
    test) and --out (where screenshots and logs go)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", required=True)
    module_globals["ARGS"], rest = parser.parse_known_args()
    unittest.main(module=module_globals["__name__"], argv=[sys.argv[0], "-v", *rest])
