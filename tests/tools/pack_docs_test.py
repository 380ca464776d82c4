"""ravczip-pack's three descriptions of itself agree: --help, the usage in
docs/packer.md and the manual page, which must also render with man without
a single warning.

Usage: pack_docs_test.py PATH-TO-RAVCZIP-PACK [unittest arguments]
"""
import os
import re
import subprocess
import unittest

import pack_support
from pack_support import run_tool

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PAGE = os.path.join(SOURCE, "docs", "packer.md")
MANUAL = os.path.join(SOURCE, "tools", "ravczip-pack.1")
OPTION = re.compile(r"(?<![\w-])(--?[\w@][\w-]*)")


def help_text():
    result = run_tool("--help")
    assert result.returncode == 0
    return result.stdout.decode()


def paragraph(text, first_line_start):
    """The lines from the one that starts with first_line_start to the next
    blank line."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(first_line_start))
    end = next((i for i in range(start, len(lines)) if not lines[i].strip()), len(lines))
    return lines[start:end]


def help_options(text):
    """Option spellings from the left column of --help's option list."""
    options = set()
    for line in paragraph(text, "Options")[1:]:
        left = re.split(r"\s{2,}", line.strip())[0]
        if left.startswith("-"):
            options.update(OPTION.findall(left))
    return options


def run_man(options, width):
    # man-db's sandbox cannot start in some containers; it guards nothing here.
    environment = dict(os.environ, MANWIDTH=str(width), LC_ALL="C.UTF-8", MANROFFSEQ="",
                       MAN_KEEP_FORMATTING="", MAN_DISABLE_SECCOMP="1")
    return subprocess.run(["man", *options, "-l", MANUAL], capture_output=True, env=environment,
                          timeout=60)


def rendered_manual(width=200):
    result = run_man(["-P", "cat"], width)
    assert result.returncode == 0, result.stderr
    return re.sub(r".\x08", "", result.stdout.decode("utf-8"))


def manual_section(text, title):
    lines = text.splitlines()
    start = lines.index(title)
    end = next((i for i in range(start + 1, len(lines)) if lines[i] and not lines[i][0].isspace()),
               len(lines))
    return lines[start + 1:end]


class DocumentationTest(unittest.TestCase):
    def test_docs_show_the_usage_and_options_of_help(self):
        text = help_text()
        with open(PAGE, encoding="utf-8") as f:
            page = f.read()
        section = page[page.index("## Usage"):]
        section = section[:section.index("\n## ", 1)]
        block = re.search(r"```text\n(.*?)```", section, re.S).group(1)
        expected = "\n".join(paragraph(text, "Usage:") + [""] + paragraph(text, "Options")) + "\n"
        self.assertEqual(block, expected)

    def test_manual_describes_every_option_of_help(self):
        text = help_text()
        manual = rendered_manual()
        tags = set()
        for line in manual_section(manual, "OPTIONS"):
            if re.match(r" {7}-", line):
                tags.update(OPTION.findall(line.strip().split("   ")[0]))
        self.assertEqual(tags, help_options(text))
        self.assertGreaterEqual(len(tags), 10)

    def test_manual_has_exit_statuses_refusals_and_what_is_not_stored(self):
        manual = rendered_manual()
        statuses = [line.split()[0] for line in manual_section(manual, "EXIT STATUS")
                    if re.match(r" {7}\d\s", line)]
        self.assertEqual(statuses, ["0", "1", "2"])
        refusals = " ".join(" ".join(manual_section(manual, "REFUSALS")).split())
        for refusal in ("is not a ZIP archive", "leads nowhere", "is a directory, a FIFO",
                        "is also one of the PATHs", "cannot be created"):
            self.assertIn(refusal, refusals)
        not_stored = " ".join(" ".join(manual_section(manual, "WHAT IS NOT STORED")).split())
        self.assertIn("File modes, owners and modification times are not stored", not_stored)
        self.assertIn("the local time at which the archive was started", not_stored)
        names = " ".join(" ".join(manual_section(manual, "NAMES")).split())
        self.assertIn("byte for byte", names)

    def test_manual_renders_without_warnings(self):
        # The check Debian's tools apply to a manual page: every groff
        # warning on, at the usual terminal width.
        result = run_man(["--warnings", "-E", "UTF-8", "-Tutf8", "-Z"], 80)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode(), "")
        self.assertTrue(result.stdout)


if __name__ == "__main__":
    pack_support.main()
