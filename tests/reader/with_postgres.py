#!/usr/bin/python3
"""Runs a test program with a throwaway PostgreSQL server (servers.Postgres) in a
folder of the build tree: NT_TEST_POSTGRES names its maintenance database. Where
PostgreSQL cannot run here, says so and runs the program without it (its
PostgreSQL cases then skip). The server is stopped afterwards, also when the program
fails or this script is killed.

Usage: with_postgres.py --folder DIR -- PROGRAM [ARGS...]
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import servers  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--folder", required=True)
    p.add_argument("command", nargs=argparse.REMAINDER)
    a = p.parse_args()
    command = a.command[1:] if a.command[:1] == ["--"] else a.command
    env = dict(os.environ)
    why = servers.Postgres.available()
    if why:
        print("SKIPPED PostgreSQL: %s" % why, flush=True)
        return subprocess.run(command, env=env).returncode
    folder = servers.fresh_folder(a.folder, "postgres-%d" % os.getpid())
    try:
        with servers.Postgres(folder) as pg:
            env["NT_TEST_POSTGRES"] = pg.uri()
            return subprocess.run(command, env=env).returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
