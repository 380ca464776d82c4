"""Every call of the package, as a host that checks its types writes it:
tests/python/CMakeLists.txt runs mypy --strict over this file and the
package, and runs it. The lines marked "type: ignore[...]" must be errors:
--strict warns of an ignore that ignores nothing, so each shows that the
annotations refuse what the binding refuses."""

import array
import datetime
import io
import zipfile
from typing import List, Optional

import ravczip


def build() -> bytes:
    with ravczip.Archive() as archive:
        archive.add("mimetype", b"application/epub+zip", stored=True)
        archive.add("données.txt", bytearray(b"text"), level=1, utf8=None)
        archive.add(b"raw", memoryview(b"bytes"), utf8=False)
        archive.add(bytearray(b"array"), array.array("B", [1, 2]), utf8=True)
        archive.add("bin/", mode=0o40755, stored=True, modified=datetime.datetime(2024, 5, 6, 7, 8, 10))
        archive.add("bin/tool", b"#!/bin/sh\n", mode=0o100755, modified=1714979290)
        archive.add("later", b"x", modified=1714979290.5)
        length: int = archive.size()
        last: ravczip.Code = archive.last_error()
        name: Optional[str] = last.name
        assert (length, last, name) == (archive.size(), 0, "CZIP_LAST_OK")
        value: bytes = archive.getvalue()
        closed: bool = archive.closed
        assert not closed
    archive.close()
    return value


def refusals() -> List[str]:
    seen = []
    try:
        with ravczip.Archive(64) as tiny:
            tiny.add("big.bin", bytes(4096))
    except ravczip.AddError as error:
        result: ravczip.Code = error.result
        last_error: ravczip.Code = error.last_error
        seen.append("%s %s %s" % (result.name, last_error.name, error.reason))
    try:
        ravczip.Archive(10).getvalue()
    except ravczip.RavczipError as error:
        maybe: Optional[ravczip.Code] = error.last_error
        seen.append("%s %s %s %s" % (error.function, error.result.name, maybe, error.meaning))
        old: int = error.code
        old_name: Optional[str] = error.code_name
        seen.append("%d %s" % (old, old_name))
    return seen


def constants() -> str:
    names = ravczip.RESULT_NAMES[8] + ravczip.LAST_ERROR_NAMES[7]
    texts = ravczip.EXPORT_RESULTS[8] + ravczip.ADD_ERRORS[7]
    return "%s %s %s %d %d" % (ravczip.__version__, names, texts, ravczip.INT32_MAX, ravczip.MAX_NAME_LENGTH)


def refused_by_the_types(archive: ravczip.Archive) -> None:
    archive.add(5, b"")  # type: ignore[arg-type]
    archive.add("n", "text")  # type: ignore[arg-type]
    archive.add("n", b"", stored=None)  # type: ignore[arg-type]
    archive.add("n", b"", level="9")  # type: ignore[arg-type]
    archive.add("n", b"", modified="2024-01-01")  # type: ignore[arg-type]
    archive.add("n", b"", mode=420.0)  # type: ignore[arg-type]
    archive.add("n", b"", utf8="yes")  # type: ignore[arg-type]
    archive.add("n", b"", 9)  # type: ignore[misc, arg-type]
    ravczip.Archive("64")  # type: ignore[arg-type]


if __name__ == "__main__":
    with zipfile.ZipFile(io.BytesIO(build())) as z:
        assert z.testzip() is None
        print(len(z.namelist()), "entries")
    for line in refusals() + [constants()]:
        print(line)
