// The installed C++ header: one entry, the archive written to the argument.
#include <ravczip.hpp>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    ravczip::Archive zip;
    if (zip.add("consumer.txt", std::string_view("installed and found\n"))) return 1;
    std::error_code ec;
    const auto bytes = zip.finish(ec);
    if (ec) return 1;
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
