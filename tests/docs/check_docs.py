"""Checks that the README, docs/ and the NuGet package's README show what
the project has, so that none can drift from it:

- a code block right after a line <!-- file: PATH --> holds exactly the file
  PATH of the source tree; with PATH#NAME, the lines of PATH between the
  lines /* [NAME] */ and /* [end] */ (or // [NAME] and // [end]), without
  their common indentation;
- every C, C++, Python, JavaScript, C# or Java block is such a copy, so none
  can go untested, and every program in examples/ is shown somewhere; a
  block after <!-- example: NAME --> is one that a test takes from its page
  by name and runs (the examples of docs/windows.md), so a script or test of
  the tree must name NAME;
- every relative link leads to a file of the tree, and every #anchor to a
  heading of the page it names;
- docs/c-api.md has a heading with the exact prototype of every export of
  ravczip.h, each result constant in the results table and each last-error
  constant in the last-errors table, and neither in the other;
- the Java command lines run a class that examples/java declares.

usage: check_docs.py SOURCE-DIR
"""

import glob
import os
import re
import sys

MARKER = re.compile(r"^<!-- file: ([\w./-]+?)(?:#(\w+))? -->$")
EXTRACTED = re.compile(r"^<!-- example: ([\w.-]+) -->$")
FENCE = re.compile(r"^```(\w*)$")
CODE_LANGUAGES = {"c", "cpp", "c++", "python", "js", "javascript", "csharp", "cs", "java"}
PROGRAMS = ("*.c", "*.cpp", "*.py", "*.js", "*.cs", "*.java")
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


class Page:
    def __init__(self, source, path):
        self.source = source
        self.path = path
        self.name = os.path.relpath(path, source)
        with open(path, encoding="utf-8") as f:
            self.lines = f.read().splitlines()

    def blocks(self, problems):
        """(marker or None, language, code, line number) of each fenced block."""
        pending = None
        i = 0
        while i < len(self.lines):
            line = self.lines[i]
            marker = MARKER.match(line)
            extracted = EXTRACTED.match(line)
            fence = FENCE.match(line)
            if marker:
                pending = (marker.group(1), marker.group(2))
            elif extracted:
                pending = (None, extracted.group(1))
            elif fence:
                end = next((j for j in range(i + 1, len(self.lines)) if self.lines[j] == "```"), None)
                if end is None:
                    problems.append("%s:%d: the code block is not closed" % (self.name, i + 1))
                    return
                code = "".join(text + "\n" for text in self.lines[i + 1:end])
                yield pending, fence.group(1), code, i + 1
                pending = None
                i = end
            elif line.strip() and pending is not None:
                problems.append("%s:%d: the marker is not followed by a code block" % (self.name, i))
                pending = None
            i += 1

    def prose(self):
        """The lines outside fenced and indented code blocks."""
        inside = False
        for line in self.lines:
            if FENCE.match(line):
                inside = not inside
            elif not inside and not line.startswith("    "):
                yield line

    def anchors(self):
        found = set()
        for line in self.prose():
            heading = re.match(r"^#{1,6}\s+(.*?)\s*$", line)
            if heading:
                found.add(slug(heading.group(1)))
        return found


def slug(heading):
    """The anchor a heading gets where the pages are read (GitHub's rule)."""
    text = re.sub(r"[^\w\- ]", "", heading.lower())
    return text.replace(" ", "-")


def region(text, name, problems, where):
    lines = text.splitlines()
    starts = [i for i, line in enumerate(lines)
              if line.strip() in ("/* [%s] */" % name, "// [%s]" % name)]
    if len(starts) != 1:
        problems.append("%s: %d regions named %s" % (where, len(starts), name))
        return None
    end = next((i for i in range(starts[0] + 1, len(lines))
                if lines[i].strip() in ("/* [end] */", "// [end]")), None)
    if end is None:
        problems.append("%s: the region %s has no end" % (where, name))
        return None
    body = lines[starts[0] + 1:end]
    indent = min(len(line) - len(line.lstrip()) for line in body if line.strip())
    return "".join(line[indent:] + "\n" for line in body)


def named_by_a_runner(source, name):
    """Whether a script or test other than this one names the example."""
    this = os.path.abspath(__file__)
    for folder in ("scripts", "tests"):
        for root, _, files in os.walk(os.path.join(source, folder)):
            for file in files:
                path = os.path.join(root, file)
                if path == this or not file.endswith((".sh", ".py", ".cmake", ".txt", ".js")):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    if re.search(r"(?<![\w.-])%s(?![\w.-])" % re.escape(name), f.read()):
                        return True
    return False


def check_copies(source, pages, problems):
    shown = set()
    for page in pages:
        for marker, language, code, line in page.blocks(problems):
            where = "%s:%d" % (page.name, line)
            if marker is None:
                if language in CODE_LANGUAGES:
                    problems.append("%s: a %s block that is no copy of a file of examples/" % (where, language))
                continue
            path, name = marker
            if path is None:
                if not named_by_a_runner(source, name):
                    problems.append("%s: the example %s is run by no script or test" % (where, name))
                continue
            full = os.path.join(source, path)
            if not os.path.isfile(full):
                problems.append("%s: %s is not a file" % (where, path))
                continue
            with open(full, encoding="utf-8") as f:
                text = f.read()
            expected = text if name is None else region(text, name, problems, where)
            if expected is not None and code != expected:
                problems.append("%s: the block differs from %s%s" % (where, path, "#" + name if name else ""))
            shown.add(path)
    for pattern in PROGRAMS:
        for path in glob.glob(os.path.join(source, "examples", "*", pattern)):
            name = os.path.relpath(path, source)
            if name not in shown:
                problems.append("no page shows %s" % name)


def check_links(source, pages, problems):
    by_path = {os.path.normpath(page.path): page for page in pages}
    for page in pages:
        for line in page.prose():
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                full = os.path.normpath(os.path.join(os.path.dirname(page.path), path)) if path else page.path
                if not os.path.exists(full):
                    problems.append("%s: the link %s leads to no file" % (page.name, target))
                    continue
                if anchor:
                    linked = by_path.get(os.path.normpath(full))
                    if linked is None and full.endswith(".md"):
                        linked = Page(source, full)
                    if linked is not None and anchor not in linked.anchors():
                        problems.append("%s: the link %s leads to no heading" % (page.name, target))


def code_only(header):
    header = re.sub(r"/\*.*?\*/", " ", header, flags=re.S)
    return "\n".join(line for line in header.splitlines() if not line.lstrip().startswith("#"))


def declared_functions(header):
    # RAVCZIP_API <type> RAVCZIP_CALL <name>(<args>);  possibly over two lines
    pattern = re.compile(r"RAVCZIP_API\s+([\w\s*]+?)\s*RAVCZIP_CALL\s+(\w+)\s*\(([^)]*)\)\s*;")
    for result, name, args in pattern.findall(code_only(header)):
        args = ", ".join(" ".join(a.split()) for a in args.split(","))
        yield name, "%s %s(%s)" % (result.strip(), name, args)


def table_after(lines, heading):
    """The first column and the constant of each row of the first table
    below the heading."""
    start = lines.index(heading)
    rows = []
    for line in lines[start + 1:]:
        if line.startswith("#"):
            break
        if line.startswith("|"):
            rows.append(line)
        elif rows:
            break
    return rows


def check_reference(source, problems):
    with open(os.path.join(source, "include", "ravczip.h"), encoding="utf-8") as f:
        header = f.read()
    page = Page(source, os.path.join(source, "docs", "c-api.md"))
    functions = list(declared_functions(header))
    if len(functions) != 7:
        problems.append("expected seven exports in ravczip.h, found %d" % len(functions))
    for _, prototype in functions:
        if "### `%s`" % prototype not in page.lines:
            problems.append("docs/c-api.md has no heading for `%s`" % prototype)
    constants = re.findall(r"\b(CZIP_\w+)\s*=\s*(\d+)", header)
    if not constants:
        problems.append("no CZIP_ constants found in ravczip.h")
    tables = {"results": table_after(page.lines, "## Results"),
              "last errors": table_after(page.lines, "## Last errors")}
    for name, value in constants:
        home = "last errors" if name.startswith("CZIP_LAST_") else "results"
        for table, rows in tables.items():
            listed = any(row.startswith("| %s | `%s` |" % (value, name)) for row in rows)
            mentioned = any("`%s`" % name in row for row in rows)
            if table == home and not listed:
                problems.append("docs/c-api.md: the %s table has no row | %s | `%s` |" % (table, value, name))
            if table != home and mentioned:
                problems.append("docs/c-api.md: %s stands in the %s table" % (name, table))


JAVA_CLASS = re.compile(r"^(?:public\s+)?(?:final\s+)?class\s+(\w+)", re.M)


def check_java_commands(source, pages, problems):
    """A page's java command line runs a class of examples/java or of a Java
    block on the same page (java Name.java launches that source file)."""
    programs = set()
    for path in glob.glob(os.path.join(source, "examples", "java", "*.java")):
        with open(path, encoding="utf-8") as f:
            programs.update(JAVA_CLASS.findall(f.read()))
    for page in pages:
        classes = set(programs)
        for _, language, code, _ in page.blocks([]):
            if language == "java":
                classes.update(JAVA_CLASS.findall(code))
        for line in page.lines:
            words = line.split()
            while words and re.match(r"^[A-Z_]+=", words[0]):
                words.pop(0)  # RAVCZIP_LIBRARY=... java ...
            if words[:1] != ["java"] or "-cp" not in words:
                continue
            launched = re.sub(r"\.java$", "", words[-1])
            if launched not in classes:
                problems.append("%s: `%s` runs %s, which neither examples/java nor the page declares (%s)"
                                % (page.name, line.strip(), words[-1], ", ".join(sorted(classes))))


def check_stage_table(source, problems):
    """docs/development.md's table of stages names every stage script that
    scripts/test.sh runs."""
    with open(os.path.join(source, "scripts", "test.sh"), encoding="utf-8") as f:
        scripts = re.findall(r"\bbash (scripts/stages/[\w-]+\.sh)", f.read())
    with open(os.path.join(source, "docs", "development.md"), encoding="utf-8") as f:
        table = "\n".join(table_after(f.read().splitlines(), "| Stage | Script | Build directory |"))
    for script in scripts:
        if "`%s`" % script not in table:
            problems.append("docs/development.md's stage table lacks %s, which scripts/test.sh runs" % script)


def main():
    source = os.path.abspath(sys.argv[1])
    paths = [os.path.join(source, "README.md"), os.path.join(source, "CHANGELOG.md")]
    paths += sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    # The NuGet package's own README, for its users.
    paths.append(os.path.join(source, "packaging", "nuget", "README.md"))
    pages = [Page(source, path) for path in paths]
    problems = []
    check_copies(source, pages, problems)
    check_links(source, pages, problems)
    check_reference(source, problems)
    check_java_commands(source, pages, problems)
    check_stage_table(source, problems)
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
