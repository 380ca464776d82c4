"""Build ZIP archives in memory with the ravczip shared library, via ctypes.

    import ravczip
    with ravczip.Archive() as archive:
        archive.add("hello.txt", b"Hello\\n")
        archive.add("mimetype", b"application/epub+zip", stored=True)
        data = archive.getvalue()

The library is looked up, on first use, in this order: the path in the
RAVCZIP_LIBRARY environment variable; a library file next to this module;
the system's library search by name.

Names: a str is stored as its UTF-8 bytes, flagged as UTF-8 (general-purpose
bit 11) when it is not plain ASCII, as zipfile does; bytes are stored as
given, flagged only with utf8=True. Data: any bytes-like object; text must
be encoded first.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import datetime
import math
import os
import struct
import sys
import threading
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Mapping, Optional, Tuple, Union

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer

__all__ = ["Archive", "RavczipError", "AddError", "Code", "EXPORT_RESULTS", "ADD_ERRORS", "RESULT_NAMES",
           "LAST_ERROR_NAMES", "INT32_MAX", "MAX_NAME_LENGTH"]

# The library's version, RAVCZIP_VERSION_STRING in ravczip.h.
__version__ = "0.2.0"

INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)
# The longest name a ZIP header holds, in bytes.
MAX_NAME_LENGTH = 65535

# Results of the exports.
EXPORT_RESULTS: Dict[int, str] = {
    0: "success",
    2: "the buffer is smaller than the archive",
    3: "bad input: no handle or name, no data for a positive size, a negative size, or bad entry options",
    7: "the central directory did not fit into the archive's buffer",
    8: "the writer refused the entry (see the last error)",
    9: "no handle or buffer, or a negative buffer size",
}

# ravczip.h's names of the two tables of codes.
RESULT_NAMES: Dict[int, str] = {
    0: "CZIP_OK",
    2: "CZIP_ERROR_BUFFER_TOO_SMALL",
    3: "CZIP_ERROR_INPUT",
    7: "CZIP_ERROR_TRAILER",
    8: "CZIP_ERROR_ADD",
    9: "CZIP_ERROR_ARGUMENT",
}
LAST_ERROR_NAMES: Dict[int, str] = {
    0: "CZIP_LAST_OK",
    1: "CZIP_LAST_NO_MEMORY",
    2: "CZIP_LAST_BAD_METHOD",
    7: "CZIP_LAST_WRITE",
    9: "CZIP_LAST_INVALID",
}

# Values of the last error: why the writer refused an addition. The numbers
# 2, 7 and 9 mean something else here than among the export results.
ADD_ERRORS: Dict[int, str] = {
    0: "the latest addition succeeded",
    1: "the entry list could not take the entry",
    2: "unknown compression method",
    7: "the archive has no room: its fixed buffer is full, its buffer cannot grow, "
    "it would pass 2^31 - 1 bytes, or compression failed",
    9: "the name has 65536 bytes or more, is not valid UTF-8 where flagged so, "
    "or the writer's state is inconsistent",
}

_ADD_REFUSED = 8
_LAST_WRITE = 7
_LAST_INVALID = 9

# CZIPEntryOptions: structSize, flags, level, unixMode, modified, at the
# offsets 0, 4, 8, 12 and 16 on every platform.
_OPTIONS = struct.Struct("=IIiIq")
_STORED = 0x1
_UTF8 = 0x2
_MODIFIED = 0x4
# The options of a non-ASCII text name given without any other: the most
# common use of the second export, packed once.
_UTF8_ONLY = _OPTIONS.pack(_OPTIONS.size, _UTF8, 0, 0, 0)
_PACK_OPTIONS = _OPTIONS.pack
_OPTIONS_SIZE = _OPTIONS.size
_INT64_MIN = -(2**63)
_INT64_MAX = 2**63 - 1


class Code(int):
    """A code of ravczip.h: an int, equal to its number, whose name is its
    name in ravczip.h ("CZIP_ERROR_ADD", "CZIP_LAST_WRITE"), or None for a
    number the header does not define. The results of the exports and the
    last errors are two tables that share numbers (2, 7 and 9), so the name
    also tells which table a code comes from."""

    name: Optional[str]

    def __new__(cls, value: int, name: Optional[str] = None) -> Code:
        code = super().__new__(cls, value)
        code.name = name
        return code

    def __repr__(self) -> str:
        return "Code(%d, %r)" % (self, self.name)

    # The number, as for any int (int's own __str__ would be this __repr__).
    __str__ = int.__repr__


def _result(value: int) -> Code:
    return Code(value, RESULT_NAMES.get(value))


def _last_error(value: int) -> Code:
    return Code(value, LAST_ERROR_NAMES.get(value))


def _numbered(code: Code) -> str:
    return "%d (%s)" % (code, code.name) if code.name else "%d" % code


class RavczipError(Exception):
    """An export of the library failed. result is that export's result and
    last_error the library's last error read right after the call, each a
    Code (an int with the name of ravczip.h); last_error is None where no
    handle was there to ask. meaning is the result's general text and
    reason the actual cause where it is known.

    code and code_name are the older spelling: here the result and its
    name; in AddError, the last error and its name."""

    def __init__(self, function: str, result: int, reason: Optional[str] = None, *,
                 last_error: Optional[int] = None) -> None:
        self.function = function
        self.result = _result(result)
        self.last_error = None if last_error is None else _last_error(last_error)
        self.meaning = self._meaning()
        self.reason = reason or self.meaning
        super().__init__("%s returned %s: %s" % (function, self._codes(), self.reason))

    @property
    def code(self) -> Code:
        return self.result

    @property
    def code_name(self) -> Optional[str]:
        return self.code.name

    def _meaning(self) -> str:
        return EXPORT_RESULTS.get(self.result, "unknown code")

    def _codes(self) -> str:
        return _numbered(self.result)


class AddError(RavczipError):
    """The writer refused an entry: result 8 (CZIP_ERROR_ADD), and
    last_error says why (CZIP_LAST_NO_MEMORY, CZIP_LAST_WRITE or
    CZIP_LAST_INVALID). meaning is the last error's general text, reason
    the actual cause where the sizes and the name tell it (a fixed buffer
    without room, the 2^31 - 1 limit, no memory, a name that is not UTF-8).
    code is the last error, as it always was for this class."""

    last_error: Code

    def __init__(self, function: str, last_error: int, reason: Optional[str] = None, *,
                 result: int = _ADD_REFUSED) -> None:
        super().__init__(function, result, reason, last_error=last_error)

    @property
    def code(self) -> Code:
        return self.last_error

    def _meaning(self) -> str:
        assert self.last_error is not None
        return ADD_ERRORS.get(self.last_error, "unknown code")

    def _codes(self) -> str:
        assert self.last_error is not None
        return "%s, last error %s" % (_numbered(self.result), _numbered(self.last_error))


def _library_names() -> List[str]:
    if sys.platform == "win32":
        return ["ravczip.dll"]
    if sys.platform == "darwin":
        return ["libravczip.dylib"]
    return ["libravczip.so", "libravczip.so.0"]


def _library_path() -> str:
    explicit = os.environ.get("RAVCZIP_LIBRARY")
    if explicit:
        # Absolute, since the loader takes a path without a slash for a name
        # and would look it up in the system's directories instead.
        return os.path.abspath(explicit)
    here = os.path.dirname(os.path.abspath(__file__))
    for name in _library_names():
        candidate = os.path.join(here, name)
        if os.path.exists(candidate):
            return candidate
    # By name, the last of the names: on Linux the SONAME, which every layout
    # has, where the unversioned link comes only with a build, an install
    # tree or the development package.
    return ctypes.util.find_library("ravczip") or _library_names()[-1]


class _Library:
    """The exports, declared. Every one has its prototype: without restype
    ctypes takes an int result, which would cut a 64-bit handle; without
    argtypes it would pass Python ints as C ints whatever the parameter's
    width.

    add_entry and add_entry_with are CZIPDoAction and CZIPDoActionEx
    without argtypes, for add: converting four or five arguments through
    their declared types costs about as much as the rest of a small
    addition. add passes only what the C types take unchanged: the handle
    as a c_void_p, the name as bytes (NUL-terminated in every bytes object),
    the data as bytes, a ctypes array or None, the size as an int within
    0..INT32_MAX (a C int, which is int32_t wherever the library builds),
    the options as the 24 bytes of a CZIPEntryOptions."""

    def __init__(self, lib: ctypes.CDLL) -> None:
        handle = ctypes.c_void_p
        i32 = ctypes.c_int32

        def declared(name: str, argtypes: List[Any], restype: Any) -> Any:
            function = getattr(lib, name)
            function.argtypes = argtypes
            function.restype = restype
            return function

        def undeclared(name: str) -> Any:
            function = lib._FuncPtr((name, lib))
            function.restype = i32
            return function

        self.initialize: Callable[[int], Optional[int]] = declared("CZIPInitialize", [i32], handle)
        self.finalize: Callable[[Any], int] = declared("CZIPFinalize", [handle], i32)
        declared("CZIPDoAction", [handle, ctypes.c_char_p, ctypes.c_void_p, i32], i32)
        declared("CZIPDoActionEx", [handle, ctypes.c_char_p, ctypes.c_void_p, i32, ctypes.c_char_p], i32)
        self.get_size: Callable[[Any, Any], int] = declared("CZIPGetSizeBuffer", [handle, ctypes.POINTER(i32)],
                                                            i32)
        self.get_buffer: Callable[[Any, Any, int], int] = declared("CZIPGetBuffer", [handle, ctypes.c_void_p, i32],
                                                                   i32)
        self.last_error: Callable[[Any], int] = declared("CZIPGetLastError", [handle], i32)
        self.add_entry: Callable[[Any, bytes, Any, int], int] = undeclared("CZIPDoAction")
        self.add_entry_with: Callable[[Any, bytes, Any, int, bytes], int] = undeclared("CZIPDoActionEx")


def _bytes_api() -> Optional[Tuple[Any, Any]]:
    # CPython's PyBytes_FromStringAndSize(NULL, n) makes a bytes object whose
    # contents are left to the caller to fill before anyone else sees it.
    # Prototypes of our own: the attributes of ctypes.pythonapi are shared
    # with the whole process, so declaring them there would change another
    # module's declarations, and another module's would change ours.
    api = getattr(ctypes, "pythonapi", None)
    if api is None or sys.implementation.name != "cpython":
        return None
    create = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_void_p, ctypes.c_ssize_t)(
        ("PyBytes_FromStringAndSize", api))
    address = ctypes.PYFUNCTYPE(ctypes.c_void_p, ctypes.py_object)(("PyBytes_AsString", api))
    return create, address


_BYTES_API = _bytes_api()


def _new_bytes(length: int) -> Tuple[Union[bytes, bytearray], Any]:
    """(object, address) of length writable bytes: a fresh bytes object, so
    the archive is copied only once, where the interpreter allows it; else a
    bytearray, which getvalue turns into bytes with a second copy."""
    if _BYTES_API is not None and length > 0:
        create, address = _BYTES_API
        value: bytes = create(None, length)
        return value, address(value)
    buffer = bytearray(length)
    return buffer, (ctypes.c_char * length).from_buffer(buffer)


_lib: Optional[_Library] = None


def _where_it_is_looked_for() -> str:
    return ("It is taken from the path in RAVCZIP_LIBRARY when that is set, else as %s beside "
            "this module in %s, else by name through the system's library search (LD_LIBRARY_PATH "
            "and the system's library directories, where the libravczip0 package installs it)"
            % (" or ".join(_library_names()), os.path.dirname(os.path.abspath(__file__))))


def _library() -> _Library:
    global _lib
    if _lib is None:
        path = _library_path()
        try:
            # CDLL, not WinDLL: the exports use the C calling convention, which on
            # 32-bit Windows differs from the system's stdcall.
            loaded = ctypes.CDLL(path)
        except OSError as error:
            raise OSError("cannot load the ravczip library (%s). %s" % (error, _where_it_is_looked_for())) from error
        try:
            _lib = _Library(loaded)
        except AttributeError as error:
            # ctypes reports a missing export as an AttributeError, which
            # would say nothing about the file being the wrong one.
            raise OSError("%s is not the ravczip library: %s. %s"
                          % (path, error, _where_it_is_looked_for())) from None
    return _lib


_Name = Union[str, bytes, bytearray, memoryview]
_Time = Union[datetime.datetime, int, float]


def _encoded(name: str) -> bytes:
    # str.encode, not name.encode: a subclass's own encode could return
    # anything, and the name stored is the string's text.
    try:
        return str.encode(name, "utf-8")
    except UnicodeEncodeError as error:
        raise UnicodeEncodeError(
            "utf-8", name, error.start, error.end,
            "a lone surrogate (U+%04X) has no UTF-8 form, so no ZIP entry name can hold it"
            % ord(name[error.start])) from None


def _name_bytes(name: _Name) -> Tuple[bytes, bool]:
    """The name's bytes, and whether it is text beyond ASCII (which the
    automatic rule flags as UTF-8)."""
    if isinstance(name, str):
        encoded = _encoded(name)
        beyond_ascii = len(encoded) != str.__len__(name)
    elif isinstance(name, (bytes, bytearray, memoryview)):
        encoded = bytes(name)
        beyond_ascii = False
    else:
        raise TypeError("name must be str (stored as UTF-8) or bytes, bytearray or memoryview "
                        "(stored as given), not %s" % type(name).__name__)
    if 0 in encoded:
        raise _nul_in_name()
    if len(encoded) > MAX_NAME_LENGTH:
        raise _name_too_long(encoded)
    return encoded, beyond_ascii


def _nul_in_name() -> ValueError:
    return ValueError("name contains a NUL byte, which the library would take as its end")


def _name_too_long(name: Union[bytes, str]) -> ValueError:
    return ValueError("name has {:,} bytes, over the {:,}-byte limit of a ZIP entry name"
                      .format(len(name), MAX_NAME_LENGTH))


def _whole_number(value: object, keyword: str, accepted: str) -> int:
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError("%s must be %s, not %s" % (keyword, accepted, type(value).__name__))
    return int(value.__index__())  # type: ignore[attr-defined]


def _seconds(modified: _Time) -> int:
    """Seconds since 1970-01-01 00:00:00 UTC, rounded down: a naive datetime
    is the local time, as datetime.timestamp() and os.utime take it."""
    if isinstance(modified, datetime.datetime):
        seconds: float = modified.timestamp()
    elif isinstance(modified, float):
        seconds = modified
    elif isinstance(modified, bool) or not hasattr(type(modified), "__index__"):
        raise TypeError("modified must be a datetime.datetime (naive: local time) or seconds since the "
                        "epoch (int or float), not %s" % type(modified).__name__)
    else:
        seconds = int(modified.__index__())
    if isinstance(seconds, float):
        if not math.isfinite(seconds):
            raise ValueError("modified must be a finite time, not %r" % seconds)
        seconds = math.floor(seconds)
    if not _INT64_MIN <= seconds <= _INT64_MAX:
        raise ValueError("modified is %d seconds from the epoch, beyond what 64 bits hold" % seconds)
    return seconds


def _entry_options(beyond_ascii: bool, stored: bool, level: Optional[int], modified: Optional[_Time],
                   mode: Optional[int], utf8: Optional[bool]) -> Optional[bytes]:
    """The CZIPEntryOptions of add's keywords, checked so that the library
    refuses none of them, or None where they ask for nothing beyond
    CZIPDoAction's entry. The common types are taken first, written out:
    this runs on every addition with options."""
    if stored is False:
        flags = 0
    elif stored is True:
        flags = _STORED
    else:
        raise TypeError("stored must be True or False, not %s" % type(stored).__name__)
    if utf8 is None:
        if beyond_ascii:
            flags |= _UTF8
    elif utf8 is True:
        flags |= _UTF8
    elif utf8 is not False:
        raise TypeError("utf8 must be True, False or None, not %s" % type(utf8).__name__)
    if level is None:
        deflate_level = 0
    elif type(level) is int and 1 <= level <= 9 and not flags & _STORED:
        deflate_level = level
    else:
        deflate_level = _checked_level(level, stored)
    if mode is None:
        unix_mode = 0
    elif type(mode) is int and 0 < mode <= 0xFFFF:
        unix_mode = mode
    else:
        unix_mode = _checked_mode(mode)
    if modified is None:
        seconds = 0
    else:
        seconds = _seconds(modified)
        flags |= _MODIFIED
    if not flags and not deflate_level and not unix_mode:
        return None
    return _PACK_OPTIONS(_OPTIONS_SIZE, flags, deflate_level, unix_mode, seconds)


def _checked_level(level: object, stored: bool) -> int:
    deflate_level = _whole_number(level, "level", "an int from 1 to 9")
    if stored:
        raise ValueError("level is for deflated entries; a stored entry has none")
    if not 1 <= deflate_level <= 9:
        raise ValueError("level must lie between 1 (fastest) and 9 (smallest), not %d; "
                         "stored=True keeps the data uncompressed" % deflate_level)
    return deflate_level


def _checked_mode(mode: object) -> int:
    unix_mode = _whole_number(mode, "mode", "an int, an st_mode such as 0o100644")
    if not 0 < unix_mode <= 0xFFFF:
        raise ValueError("mode must be an st_mode from 1 to 0o177777 (file type and permission bits, "
                         "such as 0o100644), not %s; None leaves it out" % oct(unix_mode))
    return unix_mode


DATA_TYPES = "a bytes-like object (bytes, bytearray, memoryview, array.array, mmap, ...)"


def _data_view(data: object) -> memoryview:
    if isinstance(data, str):
        raise TypeError("data must be %s, not str: encode text first, e.g. text.encode('utf-8')"
                        % DATA_TYPES)
    try:
        return memoryview(data)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError("data must be %s, not %s" % (DATA_TYPES, type(data).__name__)) from None


def _checked_size(size: int) -> int:
    if size > INT32_MAX:
        raise ValueError("data has %d bytes; the library takes at most %d" % (size, INT32_MAX))
    return size


def _data_pointer(data: object) -> Tuple[Any, int, Any]:
    """Returns (pointer argument, size, keep-alive) for any bytes-like
    object: bytes, a ctypes array or None, as the undeclared exports take
    them."""
    if isinstance(data, bytes):
        # Passed as it is, with the length of its own buffer: bytes.__len__,
        # which a subclass's __len__ or __buffer__ cannot change.
        size = _checked_size(bytes.__len__(data))
        return (data if size else None), size, None
    # The length comes from the view whose memory is passed, never from
    # the object itself.
    view = _data_view(data)
    size = _checked_size(view.nbytes)
    if size == 0:
        return None, 0, None
    if not view.c_contiguous or view.readonly:
        # ctypes reaches only writable contiguous buffers without a copy.
        copy = view.tobytes()
        return copy, size, copy
    array = (ctypes.c_char * size).from_buffer(view.cast("B"))
    return array, size, (array, view)


def _checked_initial_size(initial_size: int) -> int:
    # bool is an int, but Archive(True) (a fixed buffer of one byte) is
    # never what was meant.
    if isinstance(initial_size, bool) or not hasattr(type(initial_size), "__index__"):
        raise TypeError("initial_size must be an int (0: growable; > 0: a fixed buffer of that "
                        "many bytes; < 0: growable from that many), not %s" % type(initial_size).__name__)
    initial_size = initial_size.__index__()
    if not INT32_MIN <= initial_size <= INT32_MAX:
        raise ValueError("initial_size must lie between %d and %d, not %d" % (INT32_MIN, INT32_MAX, initial_size))
    return initial_size


# What one more entry adds to the finished archive, at least and at most:
# its local header and central record, each with the name and an extended
# timestamp; its data, which level 9 shrinks at most about 1032 times and
# grows by zlib's bound for stored blocks; the ZIP64 end records that appear
# at 65535 entries.
_RECORDS = 30 + 46
_TIMESTAMP_FIELDS = 2 * 9
_ZIP64_RECORDS = 56 + 20


def _added_bounds(name_length: int, data_length: int) -> Tuple[int, int]:
    records = _RECORDS + 2 * name_length
    least = records + data_length // 1100
    most = (records + _TIMESTAMP_FIELDS + data_length + (data_length >> 12) + (data_length >> 14)
            + (data_length >> 25) + 13 + _ZIP64_RECORDS)
    return least, most


def _refusal_reason(last_error: int, fixed_size: int, archive_size: int, name_length: int,
                    data_length: int) -> str:
    """The cause of a refusal with last error 7, as far as the sizes tell."""
    if last_error != _LAST_WRITE:
        return ADD_ERRORS.get(last_error, "unknown code")
    least, most = _added_bounds(name_length, data_length)
    limit = fixed_size or INT32_MAX
    if archive_size + most <= limit:
        return "out of memory: the compressor or the archive's buffer could not be allocated"
    if fixed_size:
        return "the fixed buffer of %d bytes has no room for the entry" % fixed_size
    if archive_size + least > limit:
        return "the archive would pass 2^31 - 1 bytes"
    return "the archive would pass 2^31 - 1 bytes, or memory ran out"


def _is_utf8(name: bytes) -> bool:
    try:
        name.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


class Archive:
    """One archive handle. The archive stays open after getvalue(): entries
    may be added and the larger archive taken again. close() (or leaving a
    with block) releases it.

    Calls from several threads take turns; a close() from another thread
    waits for a running call. Each call converts its arguments (names, data
    and options) before it takes the handle, so a conversion that runs code
    of the caller's (a name's __bytes__, a mode's __index__, a datetime's
    tzinfo) and closes the archive makes the call raise ValueError. A
    close() that runs inside a call on the same archive and thread (from a
    signal handler, a finalizer, a trace function) is deferred: the archive
    counts as closed at once (closed is True, later calls raise ValueError),
    the call in progress finishes with the handle it took, and the handle
    is released as that call returns."""

    # Slots: add reads four of these on every call, and a slot is read
    # faster than an entry of the instance's dictionary.
    __slots__ = ("_handle", "_closing", "_lock", "_unreleased", "_fixed_size", "_lib", "_add_entry",
                 "_add_entry_with", "__weakref__")

    def __init__(self, initial_size: int = 0) -> None:
        """initial_size as for CZIPInitialize: 0 grows from 1024 bytes, a
        negative value grows from its magnitude, a positive one is a fixed
        buffer of that many bytes."""
        self._handle: Optional[ctypes.c_void_p] = None
        # Set by close() before it waits for the lock: the lock is not fair,
        # so a thread adding in a loop could otherwise take it again and
        # again, and keep a close from another thread out for ever. Calls
        # that start after it refuse at once.
        self._closing = False
        # ctypes lets go of the interpreter lock during a library call, and
        # the library's calls on one handle must not overlap. Reentrant, as
        # a signal handler may call in while a call holds it: the library is
        # never entered twice, as Python code runs in a thread only between
        # its library calls.
        self._lock = threading.RLock()
        # A handle that close() took from a call running on its thread,
        # released as the outermost call returns.
        self._unreleased: Optional[ctypes.c_void_p] = None
        initial_size = _checked_initial_size(initial_size)
        self._fixed_size = max(initial_size, 0)
        lib = _library()
        handle = lib.initialize(initial_size)
        if not handle:
            raise MemoryError("CZIPInitialize could not allocate the archive")
        self._lib = lib
        self._add_entry = lib.add_entry
        self._add_entry_with = lib.add_entry_with
        # A c_void_p, which the undeclared exports pass as a pointer.
        self._handle = ctypes.c_void_p(handle)

    # Every call that uses the handle does so between self._lock.acquire()
    # and a release in the finally block that follows it at once, and then
    # ends with "if self._unreleased is not None: self._release_deferred()".
    # Whether this thread holds the lock tells close() whether it was called
    # within a call on this thread.

    def _open_handle(self) -> ctypes.c_void_p:
        handle = self._handle
        if handle is None or self._closing:
            raise _closed()
        return handle

    def _release_deferred(self) -> None:
        """Releases the handle that close() took, unless a call on this
        thread is still running: the end of the outermost one does it."""
        if self._lock._is_owned():  # type: ignore[attr-defined]
            return
        with self._lock:
            handle, self._unreleased = self._unreleased, None
            if handle is not None:
                self._lib.finalize(handle)

    def add(self, name: _Name, data: ReadableBuffer = b"", *, stored: bool = False, level: Optional[int] = None,
            modified: Optional[_Time] = None, mode: Optional[int] = None, utf8: Optional[bool] = None) -> None:
        """Adds one entry.

        name is a str (stored as UTF-8, flagged as UTF-8 when not plain
        ASCII) or bytes, bytearray or memoryview (stored as given). data is
        any bytes-like object: bytes and writable contiguous buffers are
        passed without a copy; other read-only or strided buffers are
        copied once, since ctypes cannot take their address.

        stored: keep the data uncompressed (method 0).
        level: deflate level 1 (fastest) to 9 (smallest); None: 9.
        modified: the entry's time, a datetime.datetime (naive: local time)
            or seconds since the epoch; None: the time the archive was
            created. The MS-DOS fields get its local time, and an extended
            timestamp field its exact second (1970 to 2038).
        mode: the entry's st_mode (file type and permission bits, such as
            0o100644, 0o40755 for a directory, 0o120777 for a symbolic
            link); None: no mode, the entry is "made by MS-DOS".
        utf8: None flags str names beyond ASCII as UTF-8; True flags the
            name as UTF-8 whatever it is (bytes that are not valid UTF-8
            are then refused); False never flags it."""
        # The common types' conversions written out, as their functions'
        # calls would cost a tenth of a small addition each.
        if type(name) is str and name.isascii():
            if len(name) > MAX_NAME_LENGTH:
                raise _name_too_long(name)
            if "\0" in name:
                raise _nul_in_name()
            encoded = name.encode()
            beyond_ascii = False
        else:
            encoded, beyond_ascii = _name_bytes(name)
        pointer: Any
        keep: Any
        if type(data) is bytes:
            pointer, size, keep = data, len(data), None
            if size > INT32_MAX:
                _checked_size(size)
        else:
            pointer, size, keep = _data_pointer(data)
        if (beyond_ascii or stored is not False or level is not None or modified is not None or mode is not None
                or utf8 is not None):
            if (beyond_ascii and stored is False and level is None and modified is None and mode is None
                    and utf8 is None):
                options: Optional[bytes] = _UTF8_ONLY
            else:
                options = _entry_options(beyond_ascii, stored, level, modified, mode, utf8)
        else:
            options = None
        lock = self._lock
        try:
            # Within the try: an exception that a signal handler raises as
            # acquire returns still finds the lock released.
            lock.acquire()
            try:
                handle = self._handle
                if handle is None or self._closing:
                    raise _closed()
                if options is None:
                    result = self._add_entry(handle, encoded, pointer, size)
                else:
                    result = self._add_entry_with(handle, encoded, pointer, size, options)
                if result:
                    self._raise_for_addition(result, handle, encoded, size, options)
            finally:
                lock.release()
        finally:
            # The pointer into the caller's buffer is gone before add
            # raises: an exception's traceback keeps this frame, and a
            # buffer still exported there could not be resized, closed or
            # released by the caller's except block.
            pointer = keep = None
            if self._unreleased is not None:
                self._release_deferred()

    def _raise_for_addition(self, result: int, handle: ctypes.c_void_p, name: bytes, size: int,
                            options: Optional[bytes]) -> None:
        function = "CZIPDoAction" if options is None else "CZIPDoActionEx"
        last_error = self._lib.last_error(handle)
        if result != _ADD_REFUSED:
            raise RavczipError(function, result, last_error=last_error)
        if last_error == _LAST_INVALID and options is not None and _OPTIONS.unpack(options)[1] & _UTF8 \
                and not _is_utf8(name):
            reason = "the name is not valid UTF-8, which utf8=True asks for"
        else:
            # A refused entry leaves the archive as it was: its length is
            # the one before the call.
            reason = _refusal_reason(last_error, self._fixed_size, self._size_of(handle), len(name), size)
        raise AddError(function, last_error, reason)

    def _size_of(self, handle: ctypes.c_void_p) -> int:
        length = ctypes.c_int32(0)
        self._lib.get_size(handle, ctypes.byref(length))
        return length.value

    def size(self) -> int:
        """The exact length of the archive getvalue() returns now."""
        lock = self._lock
        try:
            lock.acquire()
            try:
                return self._size_of(self._open_handle())
            finally:
                lock.release()
        finally:
            if self._unreleased is not None:
                self._release_deferred()

    def getvalue(self) -> bytes:
        """The finished archive as bytes: the library copies it once, into
        the bytes object returned. A close() that comes while it runs (from
        a signal handler, a finalizer) lets it finish with the handle it
        took and return the archive."""
        lock = self._lock
        try:
            lock.acquire()
            try:
                handle = self._open_handle()
                length = self._size_of(handle)
                value, address = _new_bytes(length)
                result = self._lib.get_buffer(handle, address, length)
                if result != 0:
                    raise RavczipError("CZIPGetBuffer", result, last_error=self._lib.last_error(handle))
            finally:
                lock.release()
        finally:
            if self._unreleased is not None:
                self._release_deferred()
        return bytes(value) if isinstance(value, bytearray) else value

    def last_error(self) -> Code:
        """The writer's code for the latest addition that reached it, with
        its CZIP_LAST_* name."""
        lock = self._lock
        try:
            lock.acquire()
            try:
                return _last_error(self._lib.last_error(self._open_handle()))
            finally:
                lock.release()
        finally:
            if self._unreleased is not None:
                self._release_deferred()

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Releases the handle, after a call running in another thread; one
        running on this thread (close() called from within it) keeps the
        handle until it returns. Later calls do nothing."""
        self._closing = True
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                self._unreleased = handle
        if self._unreleased is not None:
            self._release_deferred()

    def __reduce_ex__(self, protocol: Any) -> Any:
        # copy.copy would otherwise give a second object with the same
        # handle, used after the other closes it and released twice; pickle
        # would carry a bare address. copy, deepcopy and pickle all ask here.
        raise TypeError("a ravczip.Archive cannot be copied or pickled: it owns a library handle, "
                        "which only one object may use and release; create a new Archive instead")

    def __enter__(self) -> Archive:
        self._open_handle()
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is not None:
            self.close()


def _closed() -> ValueError:
    return ValueError("the archive is closed")
