"""Build ZIP archives in memory with the ravczip shared library, via ctypes.

    import ravczip
    with ravczip.Archive() as archive:
        archive.add("hello.txt", b"Hello\\n")
        data = archive.getvalue()

The library is looked up, on first use, in this order: the path in the
RAVCZIP_LIBRARY environment variable; a library file next to this module;
the system's library search by name.
"""

import ctypes
import ctypes.util
import os
import sys

__all__ = ["Archive", "RavczipError", "AddError", "EXPORT_RESULTS", "ADD_ERRORS", "INT32_MAX"]

INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)

# Results of the exports.
EXPORT_RESULTS = {
    0: "success",
    2: "the buffer is smaller than the archive",
    3: "bad input: no handle or name, no data for a positive size, a negative size, "
    "or no memory for the input stream",
    7: "the central directory did not fit into the archive's buffer",
    8: "the writer refused the entry (see the last error)",
    9: "no handle or buffer, or a negative buffer size",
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


class RavczipError(Exception):
    """An export of the library failed; code is that export's result."""

    table = EXPORT_RESULTS

    def __init__(self, function, code):
        self.function = function
        self.code = code
        self.meaning = self.table.get(code, "unknown code")
        super().__init__("%s: %d (%s)" % (function, code, self.meaning))


class AddError(RavczipError):
    """The writer refused an entry (CZIPDoAction result 8); code is the
    library's last error, which says why."""

    table = ADD_ERRORS


def _library_names():
    if sys.platform == "win32":
        return ["ravczip.dll"]
    if sys.platform == "darwin":
        return ["libravczip.dylib"]
    return ["libravczip.so", "libravczip.so.0"]


def _library_path():
    explicit = os.environ.get("RAVCZIP_LIBRARY")
    if explicit:
        return explicit
    here = os.path.dirname(os.path.abspath(__file__))
    for name in _library_names():
        candidate = os.path.join(here, name)
        if os.path.exists(candidate):
            return candidate
    return ctypes.util.find_library("ravczip") or _library_names()[0]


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


_lib = None


def _library():
    global _lib
    if _lib is None:
        path = _library_path()
        try:
            # CDLL, not WinDLL: the exports use the C calling convention, which on
            # 32-bit Windows differs from the system's stdcall.
            loaded = ctypes.CDLL(path)
        except OSError as error:
            raise OSError(
                "cannot load the ravczip library (%s). It is taken from the path in RAVCZIP_LIBRARY "
                "when that is set, else as %s beside this module in %s, else by name through "
                "the system's library search (LD_LIBRARY_PATH and the system's library "
                "directories, where the libravczip0 package installs it)"
                % (error, " or ".join(_library_names()), os.path.dirname(os.path.abspath(__file__)))
            ) from error
        _lib = _declare(loaded)
    return _lib


def _name_bytes(name):
    if isinstance(name, str):
        name = name.encode("utf-8")
    elif isinstance(name, (bytes, bytearray, memoryview)):
        name = bytes(name)
    else:
        raise TypeError("name must be str or bytes, not %s" % type(name).__name__)
    if b"\0" in name:
        raise ValueError("name contains a NUL byte, which the library would take as its end")
    return name


def _data_pointer(data):
    """Returns (pointer argument, size, keep-alive) for any bytes-like object."""
    view = memoryview(data)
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


class Archive:
    """One archive handle. The archive stays open after getvalue(): entries
    may be added and the larger archive taken again. close() (or leaving a
    with block) releases it."""

    def __init__(self, initial_size=0):
        """initial_size as for CZIPInitialize: 0 grows from 1024 bytes, a
        negative value grows from its magnitude, a positive one is a fixed
        buffer of that many bytes."""
        if not INT32_MIN <= initial_size <= INT32_MAX:
            raise ValueError("initial_size must fit into 32 bits")
        self._handle = None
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
        handle = self._open_handle()
        name = _name_bytes(name)
        pointer, size, keep = _data_pointer(data)
        result = self._lib.CZIPDoAction(handle, name, pointer, size)
        del keep  # the buffer had to outlive the call
        if result == 8:
            raise AddError("CZIPDoAction", self._lib.CZIPGetLastError(handle))
        if result != 0:
            raise RavczipError("CZIPDoAction", result)

    def size(self):
        """The exact length of the archive getvalue() returns now."""
        length = ctypes.c_int32(0)
        self._lib.CZIPGetSizeBuffer(self._open_handle(), ctypes.byref(length))
        return length.value

    def getvalue(self):
        """The finished archive as bytes."""
        handle = self._open_handle()
        length = self.size()
        buffer = ctypes.create_string_buffer(length)
        result = self._lib.CZIPGetBuffer(handle, buffer, length)
        if result != 0:
            raise RavczipError("CZIPGetBuffer", result)
        return buffer.raw

    def last_error(self):
        """The writer's code for the latest addition that reached it."""
        return self._lib.CZIPGetLastError(self._open_handle())

    @property
    def closed(self):
        return self._handle is None

    def close(self):
        if self._handle is not None:
            handle, self._handle = self._handle, None
            self._lib.CZIPFinalize(handle)

    def __enter__(self):
        self._open_handle()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            self.close()
