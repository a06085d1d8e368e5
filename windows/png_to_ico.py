#!/usr/bin/python3
"""Wraps a square PNG of up to 256 pixels into an .ico file (Windows Vista and later
read PNG entries as they are). Usage: png_to_ico.py INPUT.png OUTPUT.ico"""
import struct
import sys

png = open(sys.argv[1], "rb").read()
if png[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("not a PNG file")
width, height = struct.unpack(">II", png[16:24])
if width != height or width > 256:
    sys.exit("the icon must be square and at most 256 pixels")
size = 0 if width == 256 else width  # 0 stands for 256
header = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(png), 6 + 16)
with open(sys.argv[2], "wb") as out:
    out.write(header + entry + png)
