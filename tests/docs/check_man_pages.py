"""Checks the section 3 manual pages in man/: ravczip(3) and one page per
export of ravczip.h, no more, no fewer. Each renders with man --warnings
without a single warning, as Debian's lintian renders it; names itself in
NAME; shows its prototype, as the header declares it, in SYNOPSIS; shows in
EXAMPLES the lines of examples/c/reference.c between its function's markers
(ravczip(3): all of examples/c/hello.c), which the tests build and run; and
refers in SEE ALSO only to pages that exist.

usage: check_man_pages.py SOURCE-DIR
"""

import os
import re
import subprocess
import sys
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if __name__ == "__main__" else os.getcwd()
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import check_docs  # noqa: E402

MAN = os.path.join(SOURCE, "man")
OVERVIEW = "ravczip"


def read(*parts):
    with open(os.path.join(SOURCE, *parts), encoding="utf-8") as f:
        return f.read()


def exports():
    return dict(check_docs.declared_functions(read("include", "ravczip.h")))


def run_man(options, page, width):
    # man-db's sandbox cannot start in some containers; it guards nothing here.
    environment = dict(os.environ, MANWIDTH=str(width), LC_ALL="C.UTF-8", MANROFFSEQ="",
                       MAN_KEEP_FORMATTING="", MAN_DISABLE_SECCOMP="1")
    return subprocess.run(["man", *options, "-l", os.path.join(MAN, page + ".3")],
                          capture_output=True, env=environment, timeout=60)


def rendered(page):
    result = run_man(["-P", "cat"], page, 200)
    assert result.returncode == 0, result.stderr
    return re.sub(r".\x08", "", result.stdout.decode("utf-8"))


def section(text, title):
    """The lines of one section, without the page's indentation."""
    lines = text.splitlines()
    start = lines.index(title)
    end = next((i for i in range(start + 1, len(lines)) if lines[i] and not lines[i][0].isspace()),
               len(lines))
    body = lines[start + 1:end]
    while body and not body[-1].strip():
        body.pop()
    indent = min(len(line) - len(line.lstrip()) for line in body if line.strip())
    return [line[indent:].rstrip() for line in body]


def example_code(page):
    """What EXAMPLES must show: a code block, without the text around it."""
    if page == OVERVIEW:
        return read("examples", "c", "hello.c")
    problems = []
    code = check_docs.region(read("examples", "c", "reference.c"), page, problems, "reference.c")
    assert not problems, problems
    return code


class ManualPages(unittest.TestCase):
    def test_one_page_per_export_and_the_overview(self):
        pages = sorted(name[:-2] for name in os.listdir(MAN) if name.endswith(".3"))
        self.assertEqual(pages, sorted(list(exports()) + [OVERVIEW]))
        self.assertEqual(sorted(f for f in os.listdir(MAN) if not f.endswith(".3")), [])

    def test_pages_render_without_warnings(self):
        # The check lintian applies to a manual page: every groff warning on,
        # at the usual terminal width.
        for page in [OVERVIEW, *exports()]:
            with self.subTest(page=page):
                result = run_man(["--warnings", "-E", "UTF-8", "-Tutf8", "-Z"], page, 80)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr.decode(), "")
                self.assertTrue(result.stdout)

    def test_name_and_synopsis_match_the_header(self):
        declared = exports()
        for page in [OVERVIEW, *declared]:
            with self.subTest(page=page):
                text = rendered(page)
                name = " ".join(section(text, "NAME"))
                self.assertRegex(name, r"^%s - \S" % re.escape(page))
                synopsis = " ".join(" ".join(section(text, "SYNOPSIS")).split())
                self.assertIn("#include <ravczip.h>", synopsis)
                shown = declared if page == OVERVIEW else {page: declared[page]}
                for prototype in shown.values():
                    self.assertIn(prototype + ";", synopsis.replace("( ", "("))

    def test_examples_are_the_tested_programs(self):
        for page in [OVERVIEW, *exports()]:
            with self.subTest(page=page):
                code = example_code(page).splitlines()
                shown = section(rendered(page), "EXAMPLES")
                start = next((i for i, line in enumerate(shown) if line.strip() == code[0].strip()), None)
                self.assertIsNotNone(start, "EXAMPLES does not show %r" % code[0])
                block = shown[start:start + len(code)]
                indent = min(len(line) - len(line.lstrip()) for line in block if line.strip())
                self.assertEqual([line[indent:] for line in block], [line.rstrip() for line in code])

    def test_see_also_names_pages_that_exist(self):
        known = {(name, "3") for name in [OVERVIEW, *exports()]} | {("ravczip-pack", "1")}
        for page in [OVERVIEW, *exports()]:
            with self.subTest(page=page):
                see_also = " ".join(section(rendered(page), "SEE ALSO"))
                references = set(re.findall(r"([\w-]+)\((\d)\)", see_also))
                self.assertTrue(references)
                self.assertLessEqual(references, known)


if __name__ == "__main__":
    unittest.main()
