"""Build ZIP archives in memory with the ravczip shared library, via ctypes.

    import ravczip
    with ravczip.Archive() as archive:
        archive.add("hello.txt", b"Hello\\n")
        data = archive.getvalue()

The library is looked up, on first use, in this order: the path in the
RAVCZIP_LIBRARY environment variable; a library file next to this module;
the system's library search by name.

Names: a str is stored as its UTF-8 bytes, bytes as given, and the archive
marks no character set, so readers guess: bsdtar and 7-Zip show UTF-8 names
as written, zipfile decodes them as code page 437 unless opened with
metadata_encoding="utf-8". Data: any bytes-like object; text must be
encoded first.
"""

import ctypes
import ctypes.util
import os
import sys
import threading

__all__ = ["Archive", "RavczipError", "AddError", "EXPORT_RESULTS", "ADD_ERRORS", "RESULT_NAMES",
           "LAST_ERROR_NAMES", "INT32_MAX", "MAX_NAME_LENGTH"]

# The library's version, RAVCZIP_VERSION_STRING in ravczip.h.
__version__ = "0.1.0"

INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)
# The longest name a ZIP header holds, in bytes.
MAX_NAME_LENGTH = 65535

# Results of the exports.
EXPORT_RESULTS = {
    0: "success",
    2: "the buffer is smaller than the archive",
    3: "bad input: no handle or name, no data for a positive size, or a negative size",
    7: "the central directory did not fit into the archive's buffer",
    8: "the writer refused the entry (see the last error)",
    9: "no handle or buffer, or a negative buffer size",
}

# ravczip.h's names of the two tables of codes, for messages.
RESULT_NAMES = {
    0: "CZIP_OK",
    2: "CZIP_ERROR_BUFFER_TOO_SMALL",
    3: "CZIP_ERROR_INPUT",
    7: "CZIP_ERROR_TRAILER",
    8: "CZIP_ERROR_ADD",
    9: "CZIP_ERROR_ARGUMENT",
}
LAST_ERROR_NAMES = {
    0: "CZIP_LAST_OK",
    1: "CZIP_LAST_NO_MEMORY",
    2: "CZIP_LAST_BAD_METHOD",
    7: "CZIP_LAST_WRITE",
    9: "CZIP_LAST_INVALID",
}

# Values of the last error: why the writer refused an addition. The numbers
# 2, 7 and 9 mean something else here than among the export results.
ADD_ERRORS = {
    0: "the latest addition succeeded",
    1: "the entry list could not take the entry",
    2: "unknown compression method",
    7: "the archive has no room: its fixed buffer is full, its buffer cannot grow, "
    "it would pass 2^31 - 1 bytes, or compression failed",
    9: "the name has 65536 bytes or more, or the writer's state is inconsistent",
}


def _numbered(code, names):
    name = names.get(code)
    return "%d (%s)" % (code, name) if name else "%d" % code


class RavczipError(Exception):
    """An export of the library failed; code is that export's result and
    code_name its name in ravczip.h (None for a code the header lacks)."""

    table = EXPORT_RESULTS
    names = RESULT_NAMES

    def __init__(self, function, code, reason=None):
        self.function = function
        self.code = code
        self.code_name = self.names.get(code)
        self.meaning = self.table.get(code, "unknown code")
        self.reason = reason or self.meaning
        super().__init__("%s returned %s: %s" % (function, self._codes(), self.reason))

    def _codes(self):
        return _numbered(self.code, self.names)


class AddError(RavczipError):
    """The writer refused an entry (CZIPDoAction result 8, CZIP_ERROR_ADD);
    code is the library's last error (code_name its CZIP_LAST_* name),
    meaning its general text, and reason the actual cause where the sizes
    tell it (a fixed buffer without room, the 2^31 - 1 limit, no memory)."""

    table = ADD_ERRORS
    names = LAST_ERROR_NAMES

    def _codes(self):
        return "%s, last error %s" % (_numbered(8, RESULT_NAMES), _numbered(self.code, self.names))


def _library_names():
    if sys.platform == "win32":
        return ["ravczip.dll"]
    if sys.platform == "darwin":
        return ["libravczip.dylib"]
    return ["libravczip.so", "libravczip.so.0"]


def _library_path():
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


def _declare(lib):
    # Every export is declared: without restype ctypes takes an int result,
    # which would cut a 64-bit handle; without argtypes it would pass Python
    # ints as C ints whatever the parameter's width.
    handle = ctypes.c_void_p
    i32 = ctypes.c_int32
    signatures = {
        "CZIPInitialize": ([i32], handle),
        "CZIPFinalize": ([handle], i32),
        "CZIPDoAction": ([handle, ctypes.c_char_p, ctypes.c_void_p, i32], i32),
        "CZIPGetSizeBuffer": ([handle, ctypes.POINTER(i32)], i32),
        "CZIPGetBuffer": ([handle, ctypes.c_void_p, i32], i32),
        "CZIPGetLastError": ([handle], i32),
    }
    for name, (argtypes, restype) in signatures.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = restype
    return lib


def _bytes_api():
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


def _new_bytes(length):
    """(object, address) of length writable bytes: a fresh bytes object, so
    the archive is copied only once, where the interpreter allows it; else a
    bytearray, which getvalue turns into bytes with a second copy."""
    if _BYTES_API is not None and length > 0:
        create, address = _BYTES_API
        value = create(None, length)
        return value, address(value)
    value = bytearray(length)
    return value, (ctypes.c_char * length).from_buffer(value)


_lib = None


def _where_it_is_looked_for():
    return ("It is taken from the path in RAVCZIP_LIBRARY when that is set, else as %s beside "
            "this module in %s, else by name through the system's library search (LD_LIBRARY_PATH "
            "and the system's library directories, where the libravczip0 package installs it)"
            % (" or ".join(_library_names()), os.path.dirname(os.path.abspath(__file__))))


def _library():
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
            _lib = _declare(loaded)
        except AttributeError as error:
            # ctypes reports a missing export as an AttributeError, which
            # would say nothing about the file being the wrong one.
            raise OSError("%s is not the ravczip library: %s. %s"
                          % (path, error, _where_it_is_looked_for())) from None
    return _lib


def _name_bytes(name):
    if isinstance(name, str):
        name = name.encode("utf-8")
    elif isinstance(name, (bytes, bytearray, memoryview)):
        name = bytes(name)
    else:
        raise TypeError("name must be str (stored as UTF-8) or bytes, bytearray or memoryview "
                        "(stored as given), not %s" % type(name).__name__)
    if b"\0" in name:
        raise ValueError("name contains a NUL byte, which the library would take as its end")
    if len(name) > MAX_NAME_LENGTH:
        raise ValueError("name has {:,} bytes, over the {:,}-byte limit of a ZIP entry name"
                         .format(len(name), MAX_NAME_LENGTH))
    return name


DATA_TYPES = "a bytes-like object (bytes, bytearray, memoryview, array.array, mmap, ...)"


def _data_view(data):
    if isinstance(data, str):
        raise TypeError("data must be %s, not str: encode text first, e.g. text.encode('utf-8')"
                        % DATA_TYPES)
    try:
        return memoryview(data)
    except TypeError:
        raise TypeError("data must be %s, not %s" % (DATA_TYPES, type(data).__name__)) from None


def _data_pointer(data):
    """Returns (pointer argument, size, keep-alive) for any bytes-like object."""
    view = _data_view(data)
    size = view.nbytes
    if size > INT32_MAX:
        raise ValueError("data has %d bytes; the library takes at most %d" % (size, INT32_MAX))
    if size == 0:
        return None, 0, None
    if isinstance(data, bytes):
        return data, size, data
    if not view.c_contiguous or view.readonly:
        # ctypes reaches only writable contiguous buffers without a copy.
        copy = view.tobytes()
        return copy, size, copy
    array = (ctypes.c_char * size).from_buffer(view.cast("B"))
    return array, size, (array, view)


def _add_entry(lib, handle, name, data):
    """CZIPDoAction on any bytes-like data; returns (result, size). The
    pointer into the caller's buffer lives only in this frame, so it is
    gone before add raises: an exception's traceback keeps the frames it
    passed, and a buffer still exported there could not be resized, closed
    or released by the caller's except block."""
    pointer, size, keep = _data_pointer(data)
    result = lib.CZIPDoAction(handle, name, pointer, size)
    return result, size


def _checked_initial_size(initial_size):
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
# its local header and central record, each with the name; its deflated
# data, which level 9 shrinks at most about 1032 times and grows by zlib's
# bound for stored blocks; the ZIP64 end records that appear at 65535
# entries.
_RECORDS = 30 + 46
_ZIP64_RECORDS = 56 + 20


def _added_bounds(name_length, data_length):
    records = _RECORDS + 2 * name_length
    least = records + data_length // 1100
    most = (records + data_length + (data_length >> 12) + (data_length >> 14) + (data_length >> 25)
            + 13 + _ZIP64_RECORDS)
    return least, most


def _refusal_reason(last_error, fixed_size, archive_size, name_length, data_length):
    """The cause of a refusal with last error 7, as far as the sizes tell."""
    if last_error != 7:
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


class Archive:
    """One archive handle. The archive stays open after getvalue(): entries
    may be added and the larger archive taken again. close() (or leaving a
    with block) releases it. Calls from several threads take turns."""

    def __init__(self, initial_size=0):
        """initial_size as for CZIPInitialize: 0 grows from 1024 bytes, a
        negative value grows from its magnitude, a positive one is a fixed
        buffer of that many bytes."""
        self._handle = None
        # ctypes lets go of the interpreter lock during a library call, and
        # the library's calls on one handle must not overlap. Reentrant, as
        # add and getvalue ask size() within their turn.
        self._lock = threading.RLock()
        initial_size = _checked_initial_size(initial_size)
        self._fixed_size = max(initial_size, 0)
        lib = _library()
        handle = lib.CZIPInitialize(initial_size)
        if not handle:
            raise MemoryError("CZIPInitialize could not allocate the archive")
        self._lib = lib
        self._handle = handle

    def _open_handle(self):
        if self._handle is None:
            raise ValueError("the archive is closed")
        return self._handle

    def add(self, name, data=b""):
        """Adds one entry. name is str (stored as UTF-8) or bytes (stored
        as given); data is any bytes-like object. bytes and writable
        contiguous buffers are passed without a copy; other read-only or
        strided buffers are copied once, since ctypes cannot take their
        address."""
        with self._lock:
            handle = self._open_handle()
            name = _name_bytes(name)
            result, size = _add_entry(self._lib, handle, name, data)
            if result == 8:
                # A refused entry leaves the archive as it was: size() is its
                # length before the call.
                code = self._lib.CZIPGetLastError(handle)
                raise AddError("CZIPDoAction", code,
                               _refusal_reason(code, self._fixed_size, self.size(), len(name), size))
            if result != 0:
                raise RavczipError("CZIPDoAction", result)

    def size(self):
        """The exact length of the archive getvalue() returns now."""
        length = ctypes.c_int32(0)
        with self._lock:
            self._lib.CZIPGetSizeBuffer(self._open_handle(), ctypes.byref(length))
        return length.value

    def getvalue(self):
        """The finished archive as bytes: the library copies it once, into
        the bytes object returned."""
        with self._lock:
            handle = self._open_handle()
            length = self.size()
            value, address = _new_bytes(length)
            result = self._lib.CZIPGetBuffer(handle, address, length)
        if result != 0:
            raise RavczipError("CZIPGetBuffer", result)
        return bytes(value) if isinstance(value, bytearray) else value

    def last_error(self):
        """The writer's code for the latest addition that reached it."""
        with self._lock:
            return self._lib.CZIPGetLastError(self._open_handle())

    @property
    def closed(self):
        return self._handle is None

    def close(self):
        """Releases the handle, after a call running in another thread;
        later calls do nothing."""
        with self._lock:
            if self._handle is not None:
                handle, self._handle = self._handle, None
                self._lib.CZIPFinalize(handle)

    def __reduce_ex__(self, protocol):
        # copy.copy would otherwise give a second object with the same
        # handle, used after the other closes it and released twice; pickle
        # would carry a bare address. copy, deepcopy and pickle all ask here.
        raise TypeError("a ravczip.Archive cannot be copied or pickled: it owns a library handle, "
                        "which only one object may use and release; create a new Archive instead")

    def __enter__(self):
        self._open_handle()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            self.close()
