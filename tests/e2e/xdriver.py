"""Small X11 helpers for driving the real window under Xvfb: a private X server,
finding the top-level window, screenshots as PNG, the close request a window
manager would send, and mouse and keyboard input through xdotool (XTEST)."""

import ctypes
import os
import signal
import struct
import subprocess
import time
import zlib

from Xlib import X, display as xdisplay, protocol


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def die_with_parent():
    """For Popen's preexec_fn: the child ends when this process does, so a test
    that is killed (a time-out) leaves no server behind."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


class Xvfb:
    """A private X server on the first free display number, without TCP."""

    def __init__(self, width=1280, height=800):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True, preexec_fn=die_with_parent)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.display = xdisplay.Display(self.name)

    def stop(self):
        try:
            if getattr(self, "display", None):
                self.display.close()
        except Exception:
            pass
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def env(self):
        e = dict(os.environ)
        e["DISPLAY"] = self.name
        e.pop("WAYLAND_DISPLAY", None)
        e["QT_QPA_PLATFORM"] = "xcb"
        return e

    # --- windows -----------------------------------------------------------------

    def find_window(self, title, timeout):
        """The mapped top-level window with this title, or None after timeout s."""
        deadline = time.monotonic() + timeout
        root = self.display.screen().root
        while time.monotonic() < deadline:
            for w in root.query_tree().children:
                try:
                    if w.get_wm_name() == title and w.get_attributes().map_state == X.IsViewable:
                        return w
                    name = w.get_full_property(self.display.intern_atom("_NET_WM_NAME"),
                                               self.display.intern_atom("UTF8_STRING"))
                    if name and name.value.decode("utf-8", "replace") == title and \
                            w.get_attributes().map_state == X.IsViewable:
                        return w
                except Exception:
                    continue
            time.sleep(0.2)
        return None

    def origin(self, window):
        """The window's top-left corner on the screen."""
        g = window.get_geometry()
        t = window.translate_coords(self.display.screen().root, 0, 0)
        return -t.x, -t.y, g.width, g.height

    def request_close(self, window):
        """What a window manager sends when the user clicks the close control.

        Bare Xvfb has no window manager, so no key or title bar button can close a
        window; the WM_PROTOCOLS client message with WM_DELETE_WINDOW is sent here
        directly, which is all a window manager does for that click."""
        wm_protocols = self.display.intern_atom("WM_PROTOCOLS")
        wm_delete = self.display.intern_atom("WM_DELETE_WINDOW")
        protocols = window.get_wm_protocols() or []
        if wm_delete not in protocols:
            raise RuntimeError("the window does not take WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                             data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.display.flush()

    # --- input -------------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(), check=True,
                       timeout=30)

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", x, y, "click", 1)

    def key(self, *keys):
        self.xdotool("key", "--delay", 60, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 60, text)

    # --- pictures ----------------------------------------------------------------

    def grab(self, x=0, y=0, width=None, height=None):
        """Pixels of the screen (or a part of it) as rows of RGB bytes."""
        screen = self.display.screen()
        width = width or screen.width_in_pixels
        height = height or screen.height_in_pixels
        image = screen.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        if isinstance(data, str):
            data = data.encode("latin-1")
        stride = len(data) // height
        rows = []
        for row in range(height):
            line = data[row * stride: row * stride + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3] = line[2::4]
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows.append(bytes(rgb))
        return width, height, rows

    def screenshot(self, path):
        width, height, rows = self.grab()
        write_png(path, width, height, rows)
        return path


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)
