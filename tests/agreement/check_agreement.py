"""Checks that what the header says once is what every binding repeats.

  check_agreement.py versions ROOT   the version in project(ravczip VERSION ...)
                                     is the one in ravczip.h, each binding and
                                     its package files
  check_agreement.py codes ROOT      each binding's names of the result and
                                     last-error codes are ravczip.h's, with
                                     ravczip.h's values, and none is missing

Each disagreement is reported with the file, what was read there and what
was expected.
"""

import json
import os
import re
import sys
import tomllib
from xml.etree import ElementTree

PYTHON_BINDING = "bindings/python/ravczip/__init__.py"


def existing(root, candidates):
    """The first of the candidate paths (one path or a tuple) that exists."""
    if isinstance(candidates, str):
        candidates = (candidates,)
    for candidate in candidates:
        if os.path.exists(os.path.join(root, candidate)):
            return candidate
    return " or ".join(candidates)


def read(root, relative):
    try:
        with open(os.path.join(root, relative), encoding="utf-8") as f:
            return f.read()
    except OSError as error:
        raise LookupError("cannot read it: %s" % error.strerror) from None


def matched(pattern, flags=0):
    def extract(text):
        found = re.search(pattern, text, flags)
        if found is None:
            raise LookupError("nothing matches /%s/" % pattern)
        return ".".join(found.groups())
    return extract


def json_field(*keys):
    def extract(text):
        value = json.loads(text)
        for key in keys:
            if not isinstance(value, dict) or key not in value:
                raise LookupError("no %s" % "/".join(keys))
            value = value[key]
        return value
    return extract


def pyproject_version(text):
    project = tomllib.loads(text).get("project", {})
    if "version" not in project:
        raise LookupError("no version in [project]")
    return project["version"]


def pom_version(text):
    ns = {"m": "http://maven.apache.org/POM/4.0.0"}
    version = ElementTree.fromstring(text).find("m:version", ns)
    if version is None:
        raise LookupError("no <version> under <project>")
    return version.text.strip()


def define(name, quoted=False):
    value = r'"([^"]*)"' if quoted else r"(\d+)"
    return r"#define\s+%s\s+%s" % (name, value)


PROJECT_VERSION = ("CMakeLists.txt", "project(ravczip VERSION ...)",
                   matched(r"^project\(ravczip\s+VERSION\s+([0-9.]+)", re.M))

# (file, what is read there, how)
VERSIONS = [
    ("include/ravczip.h", "RAVCZIP_VERSION_MAJOR.MINOR.PATCH",
     matched(r"\s+".join([define("RAVCZIP_VERSION_MAJOR"), define("RAVCZIP_VERSION_MINOR"),
                          define("RAVCZIP_VERSION_PATCH")]))),
    ("include/ravczip.h", "RAVCZIP_VERSION_STRING", matched(define("RAVCZIP_VERSION_STRING", quoted=True))),
    (PYTHON_BINDING, "__version__", matched(r'^__version__\s*=\s*"([^"]*)"', re.M)),
    ("bindings/python/pyproject.toml", "[project] version", pyproject_version),
    ("bindings/node/index.js", "VERSION (exported as version)", matched(r"^const VERSION = '([^']*)';", re.M)),
    ("bindings/node/package.json", "version", json_field("version")),
    ("bindings/node/package-lock.json", "version", json_field("version")),
    ("bindings/node/package-lock.json", 'packages[""].version', json_field("packages", "", "version")),
    ("bindings/csharp/Archive.cs", "Archive.Version",
     matched(r'public static string Version\s*\{\s*get\s*\{\s*return\s*"([^"]*)";')),
    ("bindings/java/org/ravczip/Archive.java", "Archive.VERSION",
     matched(r'public static final String VERSION\s*=\s*"([^"]*)";')),
    ("bindings/java/pom.xml", "the project's <version>", pom_version),
]


def value_at(root, entry):
    candidates, what, extract = entry
    relative = existing(root, candidates)
    try:
        return relative, extract(read(root, relative))
    except (LookupError, ValueError) as error:
        raise SystemExit("%s: cannot read %s: %s" % (relative, what, error)) from None


def check_versions(root):
    _, expected = value_at(root, PROJECT_VERSION)
    problems = []
    for entry in VERSIONS:
        try:
            relative, found = value_at(root, entry)
        except SystemExit as failure:
            problems.append(str(failure))
            continue
        if found != expected:
            problems.append("%s: %s is %s, but CMakeLists.txt's project(ravczip VERSION ...) is %s"
                            % (relative, entry[1], found, expected))
    return problems


# The two tables in ravczip.h, by the tag of their enum.
HEADER_TABLES = {"CZIPResult": r"^CZIP_(OK|ERROR_\w+)$", "CZIPLastError": r"^CZIP_LAST_\w+$"}

# Files that repeat the names with their values, as (number, "NAME") pairs:
# 2: "CZIP_...", { 2, "CZIP_..." }, 2, "CZIP_..." in a Map.of.
BINDINGS_WITH_NAMES = [
    PYTHON_BINDING,
    "bindings/node/index.js",
    "bindings/csharp/Code.cs",
    "bindings/java/org/ravczip/Code.java",
]


def header_codes(root, problems):
    header = re.sub(r"/\*.*?\*/", " ", read(root, "include/ravczip.h"), flags=re.S)
    codes = {}
    for tag, name_rule in HEADER_TABLES.items():
        body = re.search(r"\benum\s+%s\s*\{([^}]*)\}" % tag, header)
        if body is None:
            problems.append("include/ravczip.h: no enum %s" % tag)
            continue
        for name, value in re.findall(r"\b(\w+)\s*=\s*(\d+)", body.group(1)):
            if not re.match(name_rule, name):
                problems.append("include/ravczip.h: %s in enum %s does not match %s, the table's prefix"
                                % (name, tag, name_rule))
            codes[name] = int(value)
    return codes


def check_codes(root):
    problems = []
    codes = header_codes(root, problems)
    if not codes:
        return problems + ["include/ravczip.h: no codes found"]
    for candidates in BINDINGS_WITH_NAMES:
        relative = existing(root, candidates)
        try:
            text = read(root, relative)
        except LookupError as error:
            problems.append("%s: %s" % (relative, error))
            continue
        pairs = re.findall(r"\b(\d+)\s*[:,]\s*[\"'](CZIP_\w+)[\"']", text)
        for value, name in pairs:
            if name not in codes:
                problems.append("%s: %s (%s) is not a name in ravczip.h" % (relative, name, value))
            elif codes[name] != int(value):
                problems.append("%s: %s is %s there, %d in ravczip.h" % (relative, name, value, codes[name]))
        for name in sorted(set(codes) - {name for _, name in pairs}):
            problems.append("%s: lacks %s (%d)" % (relative, name, codes[name]))
    return problems


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("versions", "codes"):
        sys.exit(__doc__)
    check = check_versions if sys.argv[1] == "versions" else check_codes
    problems = check(sys.argv[2])
    if problems:
        sys.exit("\n".join(problems))
    print("%s agree" % sys.argv[1])


if __name__ == "__main__":
    main()
