import datetime

import ravczip

released = datetime.datetime(2024, 5, 6, 12, 0, 0)  # naive: local time
with ravczip.Archive() as archive:
    archive.add("mimetype", b"application/epub+zip", stored=True)
    archive.add("bin/", b"", stored=True, mode=0o40755, modified=released)
    archive.add("bin/hello.sh", b"#!/bin/sh\necho hello\n", mode=0o100755, modified=released)
    archive.add("données.txt", "Grüße\n".encode(), level=1, modified=released)
    data = archive.getvalue()
with open("entries.zip", "wb") as file:
    file.write(data)
print("wrote entries.zip:", len(data), "bytes")

try:
    with ravczip.Archive() as archive:
        archive.add(b"caf\xe9.txt", b"", utf8=True)  # Latin-1 bytes, flagged as UTF-8
except ravczip.AddError as error:
    print("refused:", error.result.name, error.last_error.name)
