"""What zipfile leaves unparsed in the records that the tests check: the
extra fields, the extended timestamp among them, and an entry's local
header. Scripts in other folders of tests/ import it after putting this
folder on sys.path."""

import struct

EXTENDED_TIMESTAMP = 0x5455
LOCAL_HEADER_SIGNATURE = 0x04034B50


def extra_fields(extra):
    """{tag: data} of an extra field block."""
    fields = {}
    while len(extra) >= 4:
        tag, size = struct.unpack_from("<HH", extra)
        fields[tag] = extra[4:4 + size]
        extra = extra[4 + size:]
    return fields


def extended_time(extra):
    """The UTC second of the extended-timestamp field in an extra field
    block, or None where it has none. A field without the modification
    time is an error: the writer stores that time or no field at all."""
    field = extra_fields(extra).get(EXTENDED_TIMESTAMP)
    if field is None:
        return None
    assert field[:1] and field[0] & 1, "the extended timestamp must hold the modification time"
    return struct.unpack_from("<i", field, 1)[0]


def local_header(path, info):
    """(method, extra field bytes) of an entry's local header, which zipfile
    does not show."""
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        signature, _, _, method = struct.unpack_from("<IHHH", header)
        assert signature == LOCAL_HEADER_SIGNATURE, "no local header at entry %r's offset" % info.filename
        name_length, extra_length = struct.unpack_from("<HH", header, 26)
        f.seek(info.header_offset + 30 + name_length)
        return method, f.read(extra_length)
