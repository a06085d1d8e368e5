"""network-test-report's pages in headless Chromium, through chromedriver's plain
HTTP/JSON WebDriver interface on a loopback port of its own: the charts, the console,
the first fault verdict, and a PNG of the whole page for a person to look at; the
served desk driven as a person does (open, type, click, back, read). Every
process it starts ends with close(), and the browser's profile folder is removed.
"""

import base64
import json
import os
import random
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request


def available():
    return os.path.exists("/usr/bin/chromedriver") and os.path.exists("/usr/bin/chromium")


class Driver:
    """chromedriver over its plain HTTP/JSON WebDriver interface."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="nt-reader-chromium-")
        user_data = self.profile
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()
        self.proc = subprocess.Popen(["/usr/bin/chromedriver", "--port=%d" % self.port],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        for _ in range(100):
            try:
                self.call("GET", "/status")
                break
            except OSError:
                time.sleep(0.1)
        # Chromium's sandbox refuses to run as root; as anyone else it stays on.
        sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
        args = ["--headless", *sandbox, "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + user_data, "--window-size=1200,900"]
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": "/usr/bin/chromium", "args": args},
            "goog:loggingPrefs": {"browser": "ALL"}}}}
        self.session = None
        try:
            self.session = self.call("POST", "/session", caps)["sessionId"]
        except Exception:
            self.close()
            raise

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read().decode())["value"]
        except urllib.error.HTTPError as e:  # WebDriver's own error: said as it says it
            value = json.loads(e.read().decode() or "{}").get("value", {})
            raise OSError("WebDriver %s: %s" % (path.split("/")[-1], value.get("message", e.code))) from None

    def s(self, method, path, body=None):
        return self.call(method, "/session/%s%s" % (self.session, path), body)

    def close(self):
        try:
            if self.session:
                self.call("DELETE", "/session/" + self.session)
        except Exception:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def run(self, script):
        return self.s("POST", "/execute/sync", {"script": script, "args": []})

    def load(self, page):
        """Opens a page: its charts (kind, size, shown, marks) and the console's errors
        and warnings (a script error or a blocked fetch)."""
        self.s("POST", "/url", {"url": "file://" + page})
        charts = self.run(CHARTS)
        return charts, self.errors()

    # Driving a served page as a person does: open, type, click, read.
    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def open(self, url):
        self.s("POST", "/url", {"url": url})

    def settled(self, act):
        """Runs act, which leads to another page (a click, an Enter), and waits until
        that page has loaded."""
        # A mark of this page alone: one restored from the back/forward cache keeps its own.
        mark = "%x" % random.getrandbits(64)
        self.run("window.ntPage = '%s';" % mark)
        act()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                if self.run("return window.ntPage !== '%s' && document.readyState === 'complete';" % mark):
                    return
            except OSError:
                pass  # between the two pages
            time.sleep(0.05)
        raise OSError("no new page within 30 s after the action on %s" % self.url())

    def url(self):
        return self.s("GET", "/url")

    def back(self):
        self.settled(lambda: self.s("POST", "/back", {}))

    def elements(self, css):
        return [e[self.ELEMENT] for e in self.s("POST", "/elements", {"using": "css selector", "value": css})]

    def element(self, css):
        found = self.elements(css)
        if not found:
            raise LookupError("no element %s on %s" % (css, self.url()))
        return found[0]

    def type(self, css, text, submit=False):
        """Types text into a field; submit: then Enter, and waits for the next page."""
        e = self.element(css)
        self.s("POST", "/element/%s/clear" % e, {})
        self.s("POST", "/element/%s/value" % e, {"text": text})
        if submit:
            self.settled(lambda: self.s("POST", "/element/%s/value" % e, {"text": "\ue007"}))

    def click(self, css):
        """Clicks a link or a button and waits for the page it leads to."""
        e = self.element(css)
        self.settled(lambda: self.s("POST", "/element/%s/click" % e, {}))

    def text(self, css="body"):
        found = self.elements(css)
        return self.s("GET", "/element/%s/text" % found[0]) if found else ""

    def title(self):
        return self.s("GET", "/title")

    def errors(self):
        """The console's errors and warnings since last asked."""
        logs = self.s("POST", "/se/log", {"type": "browser"})
        return [entry for entry in logs if entry.get("level") in ("SEVERE", "WARNING")]

    def first_fault(self):
        return self.run("var e = document.querySelector('ul.verdicts li.fault'); "
                        "return e ? e.textContent : '';")

    def shoot(self, png):
        """A PNG of the whole page (up to 1800 pixels high); its bytes."""
        self.s("POST", "/window/rect", {"width": 1200, "height": 900})
        height = self.run("return document.documentElement.scrollHeight")
        self.s("POST", "/window/rect", {"width": 1200, "height": min(int(height) + 160, 1800)})
        shot = base64.b64decode(self.s("GET", "/screenshot"))
        os.makedirs(os.path.dirname(png), exist_ok=True)
        with open(png, "wb") as f:
            f.write(shot)
        return shot


def charts_shown(charts):
    return all(c["shown"] and c["w"] > 100 and c["h"] > 50 and c["marks"] > 3 for c in charts)


CHARTS = """
return Array.from(document.querySelectorAll('svg.chart')).map(function (e) {
  var r = e.getBoundingClientRect(), st = getComputedStyle(e);
  return {kind: e.dataset.chart, w: r.width, h: r.height, shown: st.display !== 'none' &&
          st.visibility !== 'hidden', marks: e.querySelectorAll('rect,circle,line').length};
});
"""


