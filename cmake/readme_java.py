#!/usr/bin/env python3
"""readme_java.py README.md OUTDIR NAME.java...: writes each Java program of the README (a ```java block whose
first line is "// NAME.java: ...") to OUTDIR/NAME.java, rewriting a file only when its text changed, and fails
when one of the names given is not in the README."""
import os
import re
import sys


def main(readme, out, expected):
    programs = {}
    block = None
    for line in open(readme, encoding="utf-8").read().splitlines():
        if block is None:
            if line.strip() == "```java":
                block = []
        elif line.strip() == "```":
            m = re.match(r"// (\w+\.java):", block[0]) if block else None
            if m:
                programs[m.group(1)] = "\n".join(block) + "\n"
            block = None
        else:
            block.append(line)
    missing = [name for name in expected if name not in programs]
    if missing:
        sys.exit("readme_java: the README has no program " + ", ".join(missing))
    os.makedirs(out, exist_ok=True)
    for name, text in programs.items():
        path = os.path.join(out, name)
        if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
