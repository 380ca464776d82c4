/*
 * Packs one entry in memory, saves it as hello.zip, then shows a refused addition; the same error
 * code guards adding and finishing, so a failed add skips the rest.
 */
#include <ravczip.hpp>

#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

int main() {
    ravczip::Archive archive;  // growable
    std::error_code ec = archive.add("hello.txt", "Hello, ZIP!\n");
    const std::vector<std::uint8_t> data = ec ? std::vector<std::uint8_t>() : archive.finish(ec);
    std::FILE* file = ec ? nullptr : std::fopen("hello.zip", "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "hello.zip: %s\n", ec ? ec.message().c_str() : "cannot be created");
        return 1;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // fclose comes first so that the file is closed even after a short write.
    if (std::fclose(file) != 0 || !written) return 1;
    std::printf("wrote hello.zip: %zu bytes\n", data.size());

    ravczip::Archive tiny(64);  // a fixed buffer of 64 bytes
    const std::vector<std::uint8_t> big(4096);
    // The ZIP records alone need 30 + 7 + 46 + 7 + 22 = 112 bytes.
    if (tiny.add("big.bin", big) == ravczip::AddError::fixedBufferFull) {
        std::puts("big.bin refused: 64 bytes are too few");
    }
    return 0;
}
