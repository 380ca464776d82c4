"""Writes the code block that follows <!-- example: NAME --> on a page to a
file, so that the build can compile and run it like the programs of
examples/. Rewritten only when it changed, so an unchanged example is not
rebuilt.

usage: extract_example.py PAGE NAME OUT-FILE
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import check_docs  # noqa: E402


def main():
    page_path, name, out = sys.argv[1:4]
    page = check_docs.Page(os.path.dirname(os.path.abspath(page_path)), page_path)
    problems = []
    found = [code for marker, _, code, _ in page.blocks(problems) if marker == (None, name)]
    if problems or len(found) != 1:
        sys.exit("%s: %d examples named %s %s" % (page_path, len(found), name, " ".join(problems)))
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            if f.read() == found[0]:
                return
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        f.write(found[0])


if __name__ == "__main__":
    main()
