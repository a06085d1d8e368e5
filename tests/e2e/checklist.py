"""The check list the script-driven tests print: one line per check, and the failed
ones kept for the exit status."""

FAILURES = []


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what, flush=True)
    if not ok:
        FAILURES.append(what)
    return ok
