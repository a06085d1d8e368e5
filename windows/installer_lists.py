#!/usr/bin/python3
"""Writes the installer's two file lists from the program folder it packs, so that
the uninstaller removes exactly the files the installer wrote and nothing else:

  install.nsh    SetOutPath and File for every file, folder by folder, and their
                 size (INSTALLED_KB, for Apps and features);
  uninstall.nsh  Delete for every file, then RMDir (never /r) for every folder,
                 deepest first: a folder goes only when nothing else is left in it.

Usage: installer_lists.py PROGRAM_FOLDER OUTPUT_FOLDER"""
import os
import sys


def nsis(text):
    """A file name inside an NSIS string in double quotes: "$" is NSIS's escape."""
    if '"' in text or "`" in text or "\n" in text:
        sys.exit("installer_lists: a file name NSIS cannot carry: %r" % text)
    return text.replace("$", "$$")


def main():
    source, out = sys.argv[1], sys.argv[2]
    folders = []  # relative, "" for the program folder itself
    files = {}
    for here, dirs, names in os.walk(source):
        dirs.sort()
        rel = os.path.relpath(here, source)
        rel = "" if rel == "." else rel
        folders.append(rel)
        files[rel] = sorted(names)
    if not files.get("", []):
        sys.exit("installer_lists: %s holds no program" % source)

    def inst(rel):
        return "$INSTDIR" + ("\\" + nsis(rel.replace("/", "\\")) if rel else "")

    size = sum(os.path.getsize(os.path.join(source, rel, name))
               for rel in folders for name in files[rel])
    install = ["; Made by windows/installer_lists.py from %s; do not edit." % source,
               "!define INSTALLED_KB %d" % ((size + 1023) // 1024)]
    for rel in folders:
        install.append('SetOutPath "%s"' % inst(rel))
        for name in files[rel]:
            path = os.path.join(source, rel, name)
            install.append('File "/oname=%s" "%s"' % (nsis(name), nsis(path)))
    install.append('SetOutPath "$INSTDIR"')

    uninstall = ["; Made by windows/installer_lists.py from %s; do not edit." % source]
    for rel in folders:
        for name in files[rel]:
            uninstall.append('Delete "%s\\%s"' % (inst(rel), nsis(name)))
    for rel in sorted((f for f in folders if f), key=lambda f: -f.count(os.sep)):
        uninstall.append('RMDir "%s"' % inst(rel))

    os.makedirs(out, exist_ok=True)
    for name, lines in (("install.nsh", install), ("uninstall.nsh", uninstall)):
        with open(os.path.join(out, name), "w", encoding="utf-8-sig") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
