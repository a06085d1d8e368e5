"""The served desk under load, for desk_bench.py: agents that log in, each with its own
session on its own keep-alive connection (http.client), and ask the desk what support
staff ask it, each request timed from sending it to the last byte of the answer.

  Agent(port)                 one agent's connection; login(), get(path)
  make_accounts(tool, db, n)  n agent accounts (users add NAME --role agent, the
                              password on standard input)
  search_texts(people, ...)   what agents type into the search box, by kind
  sequential(agent, paths)    one agent asking one thing after another
  concurrent(port, logins, paths_of, per_agent, cpus)
                              agents in processes of their own on the given cores,
                              all started at once, each asking without pause
  figures(times)              median, 95th percentile and maximum in ms

Each agent's process runs off the desk's cores, so that the load does not take the
desk's CPU; Python's global lock is held by one agent only.
"""

import http.client
import multiprocessing
import os
import random
import re
import secrets
import subprocess
import time
import urllib.parse

import mails


class Agent:
    """One agent in a browser: its session cookie, its one connection kept open. A
    connection the desk closed (after its keep-alive count or idle time) is opened
    again on the next request, and counted."""

    def __init__(self, port, host="127.0.0.1", timeout=60):
        self.conn = http.client.HTTPConnection(host, port, timeout=timeout)
        self.cookie = ""
        self.reconnects = -1  # the first connection is not one

    def request(self, method, path, body=None, headers=None):
        h = dict(headers or {})
        if self.cookie:
            h["Cookie"] = self.cookie
        for again in (False, True):
            reused = self.conn.sock is not None
            if not reused:
                self.reconnects += 1
            start = time.perf_counter()
            try:
                self.conn.request(method, path, body=body, headers=h)
                reply = self.conn.getresponse()
                data = reply.read()
                return reply.status, reply, data, time.perf_counter() - start
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                # A kept connection the desk closed meanwhile: asked again on a new
                # one, as a browser does.
                self.conn.close()
                if again or not reused:
                    raise

    def get(self, path):
        status, _, data, seconds = self.request("GET", path)
        return status, data, seconds

    def login(self, user, password):
        # A login form may carry a token of its own: sent back as it came.
        status, _, page, _ = self.request("GET", "/login")
        fields = {"user": user, "password": password}
        for name, value in re.findall(rb'<input[^>]*type="hidden"[^>]*name="([^"]+)"[^>]*value="([^"]*)"', page):
            fields[name.decode()] = value.decode()
        body = urllib.parse.urlencode(fields)
        status, reply, _, _ = self.request("POST", "/login", body,
                                           {"Content-Type": "application/x-www-form-urlencoded"})
        cookies = [v.split(";", 1)[0] for k, v in reply.getheaders() if k.lower() == "set-cookie"]
        if status != 303 or not cookies:
            raise RuntimeError("login of %s: HTTP %d, %d cookie(s)" % (user, status, len(cookies)))
        self.cookie = "; ".join(cookies)
        return self


def make_accounts(tool, db, count, prefix="agent"):
    """`count` agent accounts in the store, each with a throwaway password of this run.
    Returns [(name, password)]."""
    logins = []
    for k in range(count):
        name, password = "%s%02d" % (prefix, k), "bench-" + secrets.token_urlsafe(12)
        typed = ("%s\n%s\n" % (password, password)).encode()
        p = subprocess.run([tool, "users", "add", name, "--role", "agent", "--db", db], input=typed,
                           capture_output=True, timeout=60)
        if p.returncode != 0 and b"exists" in p.stderr:  # a store measured before
            p = subprocess.run([tool, "users", "password", name, "--db", db], input=typed, capture_output=True,
                               timeout=60)
        if p.returncode != 0:
            raise RuntimeError("users add %s: %s" % (name, p.stderr.decode(errors="replace").strip()[-300:]))
        logins.append((name, password))
    return logins


def search_texts(people, per_kind, seed=7):
    """What agents type, `per_kind` of each kind, for subscribers picked as callers are
    (one who runs the test often calls often): {kind: [text]}. A phone in another
    spacing than the subscriber wrote it; a name without its diacritics; a router is
    an access router, picked among the subscribers' own."""
    rng = random.Random(seed)
    callers = rng.choices(people, [p["runs"] for p in people], k=per_kind * 3)
    named = [p for p in callers if p["name"]]
    return {
        "e-mail": [p["email"].lower() if k % 2 else p["email"].upper() for k, p in enumerate(callers[:per_kind])],
        "phone": [mails.phone_as_typed(p["digits"], 1 + int(p["id"]))
                  for k, p in enumerate(callers[per_kind:2 * per_kind])],
        "name": [mails.plain(p["name"]).lower() for p in named[:per_kind]],
        "public address": [p["public"] for p in callers[2 * per_kind:]],
        "router address": [p["access"] for p in rng.sample(people, per_kind)],
    }


def api_search(text):
    return "/api/search?q=" + urllib.parse.quote(text)


def figures(times):
    """(median, 95th percentile, maximum) of `times` (seconds) in ms."""
    t = sorted(times)
    if not t:
        return (float("nan"),) * 3
    at = lambda q: t[min(len(t) - 1, int(q * len(t)))]  # noqa: E731
    median = t[len(t) // 2] if len(t) % 2 else (t[len(t) // 2 - 1] + t[len(t) // 2]) / 2
    return median * 1e3, at(0.95) * 1e3, t[-1] * 1e3


def sequential(agent, paths):
    """Each path asked once, one after another: (times, statuses other than 200)."""
    times, bad = [], []
    for path in paths:
        status, _, seconds = agent.get(path)
        times.append(seconds)
        if status != 200:
            bad.append(status)
    return times, bad


def _agent(port, login, paths, per_agent, cpus, ready, go, out):
    os.sched_setaffinity(0, cpus)
    waited = False
    try:
        agent = Agent(port).login(*login)
        ready.wait()
        waited = True
        # A first request outside the figures, once every agent has logged in: the
        # connection warm, as a browser's is, and not idle past the desk's keep-alive.
        agent.get(paths[0])
        agent.reconnects = 0
    except Exception as e:  # noqa: BLE001 - told to the bench, which says it
        if not waited:
            ready.wait()
        go.wait()
        out.put(("error", "%s: %s" % (login[0], e)))
        return
    go.wait()
    times, bad = [], []
    for k in range(per_agent):
        status, _, seconds = agent.get(paths[k % len(paths)])
        times.append(seconds)
        if status != 200:
            bad.append(status)
    out.put(("done", times, bad, agent.reconnects))


def concurrent(port, logins, paths_of, per_agent, cpus):
    """Every login an agent in a process of its own on `cpus`, all asking at once
    without pause, each `per_agent` requests of its paths (paths_of(k) for agent k),
    in turn. Returns (times, bad statuses, reconnects, requests per second, errors)."""
    ctx = multiprocessing.get_context("fork")
    ready, go, out = ctx.Barrier(len(logins) + 1), ctx.Barrier(len(logins) + 1), ctx.Queue()
    procs = [ctx.Process(target=_agent, args=(port, login, paths_of(k), per_agent, cpus, ready, go, out))
             for k, login in enumerate(logins)]
    for p in procs:
        p.start()
    ready.wait(timeout=300)
    start = time.perf_counter()
    go.wait(timeout=300)
    times, bad, reconnects, errors = [], [], 0, []
    for _ in procs:
        item = out.get(timeout=900)
        if item[0] == "error":
            errors.append(item[1])
            continue
        times += item[1]
        bad += item[2]
        reconnects += item[3]
    for p in procs:
        p.join(timeout=60)
    wall = time.perf_counter() - start
    return times, bad, reconnects, (len(times) / wall if wall > 0 else 0.0), errors
