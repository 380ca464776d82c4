#include <ravczip.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

int main() {
    // One time for every entry, so that two builds of the same files give
    // the same bytes: 2023-11-14 22:13:20 UTC.
    const std::chrono::system_clock::time_point built{std::chrono::seconds(1700000000)};
    ravczip::EntryOptions directory, script, text, link;
    directory.stored = true;  // a directory: a name ending in '/', no data, stored
    directory.unixMode = 040755;
    script.unixMode = 0100755;  // extracted with its executable bit
    script.level = 6;
    text.utf8 = true;  // readers show the name as UTF-8
    text.unixMode = 0100644;
    link.stored = true;  // a symbolic link: its target as the data, stored
    link.unixMode = 0120777;
    for (ravczip::EntryOptions* options : {&directory, &script, &text, &link}) options->modified = built;

    ravczip::Archive archive;
    std::error_code ec = archive.add("tool/", "", 0, directory);
    if (!ec) ec = archive.add("tool/run.sh", "#!/bin/sh\necho \"ravczip\"\n", script);
    if (!ec) ec = archive.add("tool/caf\xC3\xA9.txt", "caf\xC3\xA9\n", text);
    if (!ec) ec = archive.add("tool/latest", "run.sh", link);
    const std::vector<std::uint8_t> data = ec ? std::vector<std::uint8_t>() : archive.finish(ec);
    std::FILE* file = ec ? nullptr : std::fopen("tool.zip", "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "tool.zip: %s\n", ec ? ec.message().c_str() : "cannot be created");
        return 1;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    if (std::fclose(file) != 0 || !written) return 1;
    std::printf("wrote tool.zip: %zu bytes\n", data.size());

    ravczip::EntryOptions tooHigh;
    tooHigh.level = 10;
    if (archive.add("more.txt", "more", tooHigh) == ravczip::Refusal::badLevel) {
        std::puts("level 10 refused: 1 to 9, or 0 for 9");
    }
    return 0;
}
