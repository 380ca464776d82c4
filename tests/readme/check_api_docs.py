"""Checks that the README documents the C interface as ravczip.h declares
it: every function with its exact prototype as a heading, and every result
and last-error constant with its value in a table row ("| N `NAME` |").

usage: check_api_docs.py README.md ravczip.h
"""

import re
import sys


def code_only(header):
    header = re.sub(r"/\*.*?\*/", " ", header, flags=re.S)
    return "\n".join(line for line in header.splitlines() if not line.lstrip().startswith("#"))


def declared_functions(header):
    # RAVCZIP_API <type> RAVCZIP_CALL <name>(<args>);  possibly over two lines
    pattern = re.compile(r"RAVCZIP_API\s+([\w\s*]+?)\s*RAVCZIP_CALL\s+(\w+)\s*\(([^)]*)\)\s*;")
    for result, name, args in pattern.findall(code_only(header)):
        args = ", ".join(" ".join(a.split()) for a in args.split(","))
        yield "%s %s(%s)" % (result.strip(), name, args)


def declared_constants(header):
    return re.findall(r"\b(CZIP_\w+)\s*=\s*(\d+)", header)


def main():
    readme_path, header_path = sys.argv[1], sys.argv[2]
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    with open(header_path, encoding="utf-8") as f:
        header = f.read()
    problems = []
    functions = list(declared_functions(header))
    if len(functions) != 6:
        problems.append("expected six exports in the header, found %d" % len(functions))
    for prototype in functions:
        if "### `%s`" % prototype not in readme:
            problems.append("no README heading for `%s`" % prototype)
    constants = declared_constants(header)
    if not constants:
        problems.append("no CZIP_ constants found in the header")
    for name, value in constants:
        if "| %s `%s` |" % (value, name) not in readme:
            problems.append("no README table row for %s = %s" % (name, value))
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
