"""ravczip-pack's descriptions of itself agree with it and with each other:
--help and the manual page list the same options, docs/packer.md shows the
usage and options of --help, the manual renders with man without a single
warning, the naming examples of --help and the manual do what they say, the
find examples of the README and docs/packer.md keep same-named files apart,
and the examples of what is stored (modes, links, -n, the order) stand in
all four and do what they say.

Usage: pack_docs_test.py PATH-TO-RAVCZIP-PACK [unittest arguments]
"""
import os
import re
import stat
import struct
import subprocess
import unittest
import zipfile

import pack_support
from pack_support import PackTestCase, listing, run_tool

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
README = os.path.join(SOURCE, "README.md")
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
                # A tag shorter than the indent has its text on its line,
                # after one space: the text starts with a capital letter.
                tags.update(OPTION.findall(re.split(r" {2,}| (?=[A-Z][a-z])", line.strip())[0]))
        self.assertEqual(tags, help_options(text))
        self.assertGreaterEqual(len(tags), 10)

    def test_manual_has_exit_statuses_refusals_and_what_is_not_stored(self):
        manual = rendered_manual()
        statuses = [line.split()[0] for line in manual_section(manual, "EXIT STATUS")
                    if re.match(r" {7}\d\s", line)]
        self.assertEqual(statuses, ["0", "1", "2"])
        refusals = " ".join(" ".join(manual_section(manual, "REFUSALS")).split())
        for refusal in ("is not a ZIP archive", "leads nowhere", "is a directory or a block device",
                        "exists in /dev or /proc without being a stream", "is also one of the PATHs",
                        "cannot be created", "writes the archive to standard output instead"):
            self.assertIn(refusal, refusals)
        streams = " ".join(" ".join(manual_section(manual, "STREAMS")).split())
        for phrase in ("/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N", "a FIFO, a character device or a socket",
                       "never replaced, renamed or removed", "Nothing that exists in /dev or /proc is ever replaced"):
            self.assertIn(phrase, streams)
        errors = " ".join(" ".join(manual_section(manual, "ERRORS")).split())
        for phrase in ("changed while being read", "would pass 2147483647 bytes", "memory ran out",
                       "compression failed", "SIGALRM, SIGUSR1, SIGUSR2", "SIGVTALRM, SIGPROF", "SIGKILL cannot be caught"):
            self.assertIn(phrase, errors)
        not_stored = " ".join(" ".join(manual_section(manual, "WHAT IS NOT STORED")).split())
        self.assertEqual(not_stored, "Owners and groups are not stored: whoever unpacks the archive owns what "
                                     "comes out.")
        names = " ".join(" ".join(manual_section(manual, "NAMES")).split())
        self.assertIn("byte for byte", names)
        self.assertIn("flagged as UTF-8", names)
        stored = " ".join(" ".join(manual_section(manual, "WHAT IS STORED")).split())
        for phrase in ("type and permission bits", "modification time", "empty directories are kept",
                       "Symbolic links, as links", "SOURCE_DATE_EPOCH"):
            self.assertIn(phrase, stored)
        environment = " ".join(" ".join(manual_section(manual, "ENVIRONMENT")).split())
        self.assertIn("SOURCE_DATE_EPOCH", environment)

    def test_manual_renders_without_warnings(self):
        # The check Debian's tools apply to a manual page: every groff
        # warning on, at the usual terminal width.
        result = run_man(["--warnings", "-E", "UTF-8", "-Tutf8", "-Z"], 80)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode(), "")
        self.assertTrue(result.stdout)


# A tree where two files share their own name, as the examples assume.
DOCS_FIXTURE = {"docs/a/README.md": b"first", "docs/b/README.md": b"second", "docs/notes.txt": b"notes"}


def manual_examples():
    """(command, names it stores, whether those are all) from the manual's
    NAMES section, where each example follows a '# stores ...' line."""
    lines = [line.strip() for line in manual_section(rendered_manual(), "NAMES")]
    examples = []
    for comment, command in zip(lines, lines[1:]):
        if comment.startswith("# stores "):
            examples.append((command, re.findall(r"[\w./-]+\.md", comment), "the rest" not in comment))
    return examples


def help_examples():
    """The same from --help's Names table: 'LABEL  COMMAND  stores NAMES',
    a row that may go on on the next line."""
    rows = []
    for line in paragraph(help_text(), "Names:"):
        if re.match(r" {4}\S", line):
            rows.append(re.split(r"\s{2,}", line.strip(), maxsplit=1)[1])
        elif re.match(r" {15}\S", line) and rows:
            rows[-1] += "  " + line.strip()
    examples = []
    for row in rows:
        command, stored = row.split("  stores ")
        examples.append((command.strip(), re.findall(r"[\w./-]+\.md", stored), "..." not in stored))
    return examples


def page_examples(page):
    """The same from a Markdown page's code block lines that end in
    '# stores NAMES'."""
    with open(page, encoding="utf-8") as f:
        found = re.findall(r"^ {4}(\S.*?)\s+# stores (.*)$", f.read(), re.M)
    return [(command, re.findall(r"[\w./-]+\.md", stored), "..." not in stored)
            for command, stored in found]


class ToolOnPathCase(PackTestCase):
    """Examples run as a user would type them, with the tool on the PATH."""

    def setUp(self):
        super().setUp()
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        os.symlink(pack_support.TOOL, os.path.join(bin_dir, "ravczip-pack"))
        self.environment = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])

    def run_example(self, command):
        """The archive that the command writes, once unzip has listed it."""
        archive = self.path(next(word for word in command.split() if word.endswith((".zip", ".epub"))))
        if os.path.exists(archive):
            os.remove(archive)
        result = subprocess.run(["sh", "-c", command], cwd=self.work, env=self.environment,
                                capture_output=True, timeout=pack_support.TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        listing(archive)
        return archive


class ExampleTest(ToolOnPathCase):
    """The naming examples, in a tree that has what they name. find gives
    its names in the order the system lists them, which the archive keeps:
    the names are compared, not their order."""

    def setUp(self):
        super().setUp()
        self.make_tree(DOCS_FIXTURE)

    def stored(self, command):
        return sorted(listing(self.run_example(command)))

    def check_examples(self, examples):
        # One for a file, a directory, -@ and -j.
        self.assertEqual(len(examples), 4, examples)
        self.assertTrue(any("-@" in command for command, _, _ in examples))
        self.assertTrue(any(" -j " in command for command, _, _ in examples))
        for command, names, complete in examples:
            with self.subTest(command):
                self.assertTrue(names)
                stored = self.stored(command)
                if complete:
                    self.assertEqual(stored, sorted(names))
                else:
                    self.assertLessEqual(set(names), set(stored))

    def test_manual_examples_store_what_they_say(self):
        self.check_examples(manual_examples())

    def test_help_examples_store_what_they_say(self):
        self.check_examples(help_examples())

    def test_page_examples_store_what_they_say(self):
        for page in (README, PAGE):
            with self.subTest(page=os.path.basename(page)):
                self.check_examples(page_examples(page))

    def test_find_examples_keep_same_named_files_apart(self):
        # In inline code or on a line of a code block, before any comment.
        find = re.compile(r"(?:^ {4}|`)(find [^`\n#]*-print0 \| ravczip-pack -@ --null [^`\s]+)", re.M)
        for page in (README, PAGE):
            with open(page, encoding="utf-8") as f:
                commands = find.findall(f.read())
            self.assertTrue(commands, "%s shows no 'find ... -print0 | ravczip-pack -@ --null' example" % page)
            for command in commands:
                with self.subTest(page=os.path.basename(page), command=command):
                    self.assertEqual(self.stored(command), ["docs/a/README.md", "docs/b/README.md"])


# The examples of what is stored, the same command in each of --help, the
# manual, docs/packer.md and the README, each run here on a tree that has
# what it names.
MODES = "ravczip-pack proj.zip proj"
LINKS = "ravczip-pack site.zip site"
SUFFIXES = "ravczip-pack -n .png:.jpg site.zip site"
ORDER = "ravczip-pack -X -n mimetype book.epub mimetype META-INF OEBPS"
STORED_FIXTURE = {"proj/build.sh": b"#!/bin/sh\necho built\n", "proj/private.txt": b"mine",
                  "site/v2/index.html": b"<p>version two</p>" * 40, "site/latest": ("link", "v2"),
                  "site/logo.png": os.urandom(2000), "mimetype": b"application/epub+zip",
                  "META-INF/container.xml": b"<container/>", "OEBPS/content.opf": b"<package/>"}


def documents():
    """Each place's text, with runs of white space made one space (the
    manual's lines are filled)."""
    texts = {"--help": help_text(), "the manual": rendered_manual()}
    for page in (README, PAGE):
        with open(page, encoding="utf-8") as f:
            texts[os.path.basename(page)] = f.read()
    return {place: " ".join(text.split()) for place, text in texts.items()}


class StoredExampleTest(ToolOnPathCase):
    def setUp(self):
        super().setUp()
        self.make_tree(STORED_FIXTURE)
        os.chmod(self.path("proj", "build.sh"), 0o755)
        os.chmod(self.path("proj", "private.txt"), 0o600)

    def test_every_place_shows_the_examples(self):
        for place, text in documents().items():
            for command in (MODES, LINKS, SUFFIXES, ORDER):
                with self.subTest(place, command=command):
                    self.assertIn(command, text)

    def infos(self, command):
        archive = self.run_example(command)
        with zipfile.ZipFile(archive) as opened:
            return {info.filename: info for info in opened.infolist()}, archive

    def test_modes(self):
        infos, _ = self.infos(MODES)
        self.assertEqual(infos["proj/build.sh"].external_attr >> 16, stat.S_IFREG | 0o755)
        self.assertEqual(infos["proj/private.txt"].external_attr >> 16, stat.S_IFREG | 0o600)

    def test_links(self):
        infos, archive = self.infos(LINKS)
        self.assertEqual(stat.S_IFMT(infos["site/latest"].external_attr >> 16), stat.S_IFLNK)
        with zipfile.ZipFile(archive) as opened:
            self.assertEqual(opened.read("site/latest"), b"v2")

    def test_suffixes(self):
        infos, _ = self.infos(SUFFIXES)
        self.assertEqual(infos["site/logo.png"].compress_type, zipfile.ZIP_STORED)
        self.assertEqual(infos["site/v2/index.html"].compress_type, zipfile.ZIP_DEFLATED)

    def test_order(self):
        infos, archive = self.infos(ORDER)
        first = next(iter(infos.values()))
        self.assertEqual((first.filename, first.compress_type, first.extra), ("mimetype", zipfile.ZIP_STORED, b""))
        with open(archive, "rb") as f:
            head = f.read(30)
        self.assertEqual(struct.unpack_from("<HH", head, 26), (8, 0), "a name of 8 bytes and no local extra field")


if __name__ == "__main__":
    pack_support.main()
