"""Checks that an assembly uses nothing of its framework beyond a list: its
assembly references, type references and member references, as monodis
reads them from the metadata, must each be a line of the list. The list
holds what .NET Framework 4.6.1 has, line by line as this script prints
it; a use that is not on it is named, so that it can be looked up in that
framework's reference before it is added.

usage: check_framework_references.py ASSEMBLY LIST
"""

import os
import re
import subprocess
import sys


def monodis(option, assembly):
    return subprocess.run([os.environ.get("RAVCZIP_MONODIS", "monodis"), option, assembly], check=True,
                          stdout=subprocess.PIPE, universal_newlines=True).stdout


def references(assembly):
    found = set()
    for name in re.findall(r"^\s*Name=(\S+)", monodis("--assemblyref", assembly), re.M):
        found.add("assembly " + name)
    for name in re.findall(r"^\d+: (\S.*)$", monodis("--typeref", assembly), re.M):
        found.add("type " + name)
    members = monodis("--memberref", assembly)
    for resolved, signature in re.findall(r"^\s*Resolved: (.*?)\s*\n\s*Signature: (.*?)\s*$", members, re.M):
        found.add("member %s %s" % (resolved, signature))
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    assembly, listing = sys.argv[1:]
    with open(listing, encoding="utf-8") as f:
        allowed = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    found = references(assembly)
    if not any(line.startswith("member ") for line in found):
        sys.exit("%s: monodis shows no member references" % assembly)
    unlisted = sorted(found - allowed)
    if unlisted:
        sys.exit("%s uses what %s does not list:\n  %s" % (assembly, listing, "\n  ".join(unlisted)))
    print("%s: its %d references are all listed in %s" % (assembly, len(found), listing))


if __name__ == "__main__":
    main()
