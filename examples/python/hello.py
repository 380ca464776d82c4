import ravczip

with ravczip.Archive() as archive:
    archive.add("hello.txt", b"Hello, ZIP!\n")
    data = archive.getvalue()
with open("hello.zip", "wb") as file:
    file.write(data)
print("wrote hello.zip:", len(data), "bytes")

try:
    with ravczip.Archive(64) as tiny:  # a fixed buffer of 64 bytes
        tiny.add("big.bin", bytes(4096))
except ravczip.AddError:
    print("big.bin refused: 64 bytes are too few")
