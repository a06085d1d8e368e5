#!/usr/bin/python3
"""An agent's call at the served desk, in headless Chromium (browser.py) against
`serve` on a throwaway store (desk_harness.py), as a person clicks through it:

  log in; search by the caller's phone number typed with other spacing and the
  country code; open the subscriber; the neighbours section names the others behind
  the same access router and nobody else; open a run; mark it handled with a note
  and see the note kept (also after a reload and in the inbox); the hostile
  subscriber's page runs none of their fields; log out: the back button and the
  inbox's address both lead to the login.

A PNG of each page in --out for a person to look at. Without Chromium and its
driver the test says SKIPPED and ends with 77.

Usage: desk_browser_test.py --tool network-test-report --source DIR --build DIR [--out DIR]
"""

import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import browser  # noqa: E402
from checklist import check  # noqa: E402
import desk_harness as h  # noqa: E402


# The subscriber page's neighbours: the text from the heading that names them to the
# next heading of its rank (or the element whose id or class names them).
NEIGHBOURS = """
var e = document.querySelector('[id*=neighbo],[class*=neighbo]');
if (e) return e.innerText;
var head = Array.from(document.querySelectorAll('h2')).find(function (x) {
  return /neighbo/i.test(x.textContent); });
var text = '';
for (var n = head; n && (n === head || n.tagName !== 'H2'); n = n.nextElementSibling)
  text += n.innerText + '\\n';
return text;
"""


class Visit:
    """One agent in the browser at the desk."""

    def __init__(self, drv, desk, out):
        self.drv, self.desk, self.out = drv, desk, out
        self.shots = []

    def open(self, path):
        self.drv.open(self.desk.base + path)

    def path(self):
        return urllib.parse.urlsplit(self.drv.url()).path

    def shoot(self, name):
        if not self.out:
            return
        png = os.path.join(self.out, "desk_%s.png" % name)
        shot = self.drv.shoot(png)
        check(shot.startswith(b"\x89PNG"), "%s: a PNG in %s" % (name, png))

    def no_errors(self, what):
        # The browser asks every site for /favicon.ico on its own: the desk has none.
        bad = [e for e in self.drv.errors() if "/favicon.ico" not in e.get("message", "")]
        check(not bad, "%s: no script error or blocked fetch %s" % (what, bad[:2]))


def log_in(v, accounts):
    v.open("/")
    check(v.path() == "/login", "the inbox without a session leads to the login (%s)" % v.path())
    v.shoot("login")
    v.drv.type("input[name=user]", accounts.agent)
    v.drv.type("input[name=password]", accounts.passwords[accounts.agent], submit=True)
    check(v.path() == "/", "logged in: the inbox (%s)" % v.path())
    inbox = v.drv.text()
    check(h.CALLER.email in inbox or h.CALLER.name in inbox, "the inbox lists the caller's runs")
    check(accounts.agent in inbox, "the page's header names the agent")
    v.no_errors("inbox")
    v.shoot("inbox")


def search_and_open(v):
    typed = "+421 905 12 34 56"  # the stored phone is "0905 123 456"
    v.drv.type("input[name=q]", typed, submit=True)
    found = v.drv.text()
    check(v.path() == "/search" and h.CALLER.name in found and h.ELSEWHERE.name not in found,
          "search %r: the caller, nobody else (%s)" % (typed, v.path()))
    v.shoot("search")
    v.drv.click("a[href^='/subscriber/']")
    page = v.drv.text()
    check(v.path().startswith("/subscriber/") and h.CALLER.name in page and h.CALLER.email in page,
          "the subscriber's page: %s" % v.path())
    runs = len(v.drv.elements("a[href^='/run/']"))
    check(runs >= len(h.DAYS), "the subscriber's page links each of their %d runs (%d)" % (len(h.DAYS), runs))
    neighbours = v.drv.run(NEIGHBOURS)
    named = [s.name for s in h.NEIGHBOURS if s.name in neighbours or s.email in neighbours]
    check(len(named) == len(h.NEIGHBOURS) and h.ELSEWHERE.name not in neighbours and
          h.HOSTILE.email not in neighbours,
          "the neighbours: the others behind %s, nobody else %s %r" % (h.CALLER.router, named, neighbours[:200]))
    check(h.CALLER.router in page, "the subscriber's page names the access router %s" % h.CALLER.router)
    v.no_errors("subscriber")
    v.shoot("subscriber")


def open_and_mark(v, accounts):
    v.drv.click("a[href^='/run/']")
    run_path = v.path()
    check(run_path.startswith("/run/") and h.CALLER.name in v.drv.text(), "a run's page: %s" % run_path)
    check(v.drv.elements("a[href='%s/report']" % run_path), "the run's page links its raw report to download")
    v.no_errors("run")
    v.shoot("run")
    note = "Volal 3.1., linka sa opravuje – technik v pondelok"
    v.drv.type("form[action$='/mark'] [name=note]", note)
    v.drv.click("form[action$='/mark'] button")
    after = v.drv.text()
    check(note in after and v.path() in (run_path, "/"), "marked handled: the note shown (%s)" % v.path())
    v.open(run_path)
    kept = v.drv.text()
    check(note in kept and accounts.agent in kept, "the mark kept, with who made it, after a reload")
    v.open("/")
    check(note in v.drv.text() or "handled" in v.drv.text().lower(), "the inbox shows the run handled")
    v.shoot("marked")
    v.run_path = run_path


def hostile_page(v):
    v.drv.type("input[name=q]", h.HOSTILE.email, submit=True)
    v.drv.click("a[href^='/subscriber/']")
    title = v.drv.title()
    text = v.drv.text()
    check("pwned" not in title and "pwned" not in v.drv.run("return document.title"),
          "the hostile subscriber's page: none of their fields runs (title %r)" % title)
    check("<script>" in text and "\u202e" not in text and "\x1b" not in text,
          "the hostile subscriber's page: the script as text, the controls as marks")
    # A script of theirs that reached the page as markup would be refused by the page's
    # policy, and the console would say so.
    v.no_errors("the hostile subscriber's page")
    v.shoot("hostile")


def log_out(v):
    run_path = getattr(v, "run_path", "/")
    v.open(run_path)
    v.drv.click("form[action='/logout'] button")
    check(v.path() == "/login", "logged out: the login (%s)" % v.path())
    v.drv.back()
    back = v.drv.text()
    check(v.path() == "/login" or (h.CALLER.name not in back and h.CALLER.email not in back),
          "the back button after the logout: no subscriber shown (%s)" % v.path())
    v.open("/")
    check(v.path() == "/login", "the inbox's address after the logout: the login (%s)" % v.path())
    v.shoot("logged_out")


def main():
    a = h.arguments(("out", "the folder of the PNGs"))
    if not browser.available():
        print("SKIPPED desk in Chromium: chromium or chromedriver missing (scripts/setup.sh installs them)")
        return h.SKIP
    drv = None
    with h.scratch(a, "desk-browser-") as top:
        try:
            target = os.path.join(top, "desk.sqlite")
            tool = h.Tool(a.tool, target)
            accounts = h.make_store(tool, os.path.join(top, "reports"), a.source, huge=False)
            with h.Desk(tool.tool, target, os.path.join(top, "serve.log")) as desk:
                drv = browser.Driver()
                v = Visit(drv, desk, a.out and os.path.abspath(a.out))
                steps = [("log in", log_in, (v, accounts)), ("search and open", search_and_open, (v,)),
                         ("open and mark a run", open_and_mark, (v, accounts)),
                         ("the hostile page", hostile_page, (v,)), ("log out", log_out, (v,))]
                for what, step, args in steps:
                    try:
                        step(*args)
                    except (LookupError, OSError, KeyError) as e:  # a page without what a person needs
                        check(False, "%s: %s" % (what, e))
                        v.shoot("failed_" + what.replace(" ", "_"))
        finally:
            if drv:
                drv.close()
    return h.outcome()


if __name__ == "__main__":
    sys.exit(main())
