#!/usr/bin/env python3
"""Writes a man page with a break point (groff's \\:) after each wide character, so that
groff, which breaks lines only at spaces, can break Japanese text that has none; joins
source lines that end and begin with one without the space a line end makes; and sets the
text flush left and unhyphenated, as spaces to stretch are few."""
import sys

def is_wide(c):
    return ord(c) >= 0x2E80  # CJK scripts, kana and full-width forms

def main(source, target):
    with open(source, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    for n, line in enumerate(lines):
        if line.startswith(".") and not line.startswith((".B ", ".I ", ".BR ", ".IR ", ".RB ", ".BI ")):
            out.append(line)  # requests such as .TH and .SH are left whole
            if line.startswith(".TH "):
                out.extend([".ad l", ".nh"])
            continue
        text = []
        for i, c in enumerate(line):
            text.append(c)
            if is_wide(c) and i + 1 < len(line):
                text.append("\\:")
        following = lines[n + 1] if n + 1 < len(lines) else ""
        if line and is_wide(line[-1]) and following and is_wide(following[0]):
            text.append("\\c")
        out.append("".join(text))
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(out))

if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
