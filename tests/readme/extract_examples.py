"""Writes the README's examples to files so the build can compile and run them.

An example is a fenced code block right after a line <!-- example: NAME -->.
Every C, C++, Python or JavaScript block must be such an example (so none can go
untested), and the examples found must be exactly the NAMEs the build expects.

usage: extract_examples.py README.md OUTDIR NAME...
"""

import os
import re
import sys

MARKER = re.compile(r"^<!-- example: ([\w.-]+) -->$")
FENCE = re.compile(r"^```(\w*)$")
CODE_LANGUAGES = {"c", "cpp", "c++", "python", "js", "javascript"}


def examples(lines):
    found = {}
    pending = None
    i = 0
    while i < len(lines):
        line = lines[i]
        marker = MARKER.match(line)
        fence = FENCE.match(line)
        if marker:
            pending = marker.group(1)
        elif fence:
            language = fence.group(1)
            end = next((j for j in range(i + 1, len(lines)) if lines[j] == "```"), None)
            if end is None:
                sys.exit("README line %d: the code block is not closed" % (i + 1))
            if pending is None and language in CODE_LANGUAGES:
                sys.exit("README line %d: a %s block without an example marker" % (i + 1, language))
            if pending is not None:
                if pending in found:
                    sys.exit("README: example %s appears twice" % pending)
                found[pending] = "".join(line + "\n" for line in lines[i + 1:end])
            pending = None
            i = end
        elif line.strip() and pending is not None:
            sys.exit("README line %d: the marker for %s is not followed by a code block" % (i, pending))
        i += 1
    return found


def main():
    readme, outdir, expected = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(readme, encoding="utf-8") as f:
        found = examples(f.read().splitlines())
    if sorted(found) != sorted(expected):
        sys.exit("README examples are %s, the build expects %s" % (sorted(found), sorted(expected)))
    os.makedirs(outdir, exist_ok=True)
    for name, code in found.items():
        path = os.path.join(outdir, name)
        # Rewritten only when changed, so unchanged examples are not rebuilt.
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                if f.read() == code:
                    continue
        with open(path, "w", encoding="utf-8") as f:
            f.write(code)


if __name__ == "__main__":
    main()
