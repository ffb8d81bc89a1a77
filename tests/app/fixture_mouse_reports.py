#!/usr/bin/env python3
"""A program that asks its terminal for mouse reports.

Turns on button-event tracking (1002) with SGR reports (1006), then writes
each report it reads to the file named by its argument, one a line
("code;column;row" and M for a press or motion, m for a release), and
"released N" after the Nth release. "ready" is the file's first line.
"""
import os
import re
import sys
import termios
import tty

out = open(sys.argv[1], "w")
fd = sys.stdin.fileno()
tty.setraw(fd)
os.write(1, b"\x1b[?1002h\x1b[?1006hmouse reports on\r\n")
out.write("ready\n")
out.flush()
pending = b""
releases = 0
report = re.compile(rb"\x1b\[<(\d+);(\d+);(\d+)([Mm])")
while True:
    data = os.read(fd, 1024)
    if not data:
        break
    pending += data
    while True:
        found = report.search(pending)
        if not found:
            break
        pending = pending[found.end():]
        line = b"%s;%s;%s%s" % found.groups()
        out.write(line.decode() + "\n")
        os.write(1, line + b"\r\n")
        if found.group(4) == b"m":
            releases += 1
            out.write("released %d\n" % releases)
        out.flush()
