"""The part of docs/benchmarks.md that a driver other than run.py owns: the
lines between <!-- NAME:begin --> and <!-- NAME:end -->. report.py carries
such a section over when it rewrites the file; the driver that owns it
replaces only what lies between its markers."""
import os
import re

# The section bench/bindings/run.py writes.
BINDINGS = "bindings"


def markers(name):
    return "<!-- %s:begin -->" % name, "<!-- %s:end -->" % name


def _pattern(name):
    begin, end = markers(name)
    return re.compile(re.escape(begin) + r"\n(.*?)" + re.escape(end), re.S)


def read(path, name):
    """The body between the markers in the file at path, or None."""
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as handle:
        match = _pattern(name).search(handle.read())
    return match.group(1) if match else None


def block(name, body):
    begin, end = markers(name)
    return "%s\n%s%s" % (begin, body if body.endswith("\n") else body + "\n", end)


def replace(path, name, body):
    """Puts body between the markers of the file at path; the section is
    appended when the file has none."""
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    pattern = _pattern(name)
    if pattern.search(text):
        text = pattern.sub(lambda _: block(name, body), text, count=1)
    else:
        text = text.rstrip("\n") + "\n\n" + block(name, body) + "\n"
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)
