// Checks a retrieved archive with libzip, a reader this project did not
// write, opened in-process from memory.
#ifndef RAVCZIP_FAULT_ZIP_ORACLE_H
#define RAVCZIP_FAULT_ZIP_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ExpectedEntry {
    std::string name;           // raw bytes, no NUL inside
    const uint8_t* data;        // the bytes the host added
    size_t size;
};

// Opens the archive with libzip and checks that it lists exactly `entries`,
// in order, each deflated and inflating to its bytes, and that the archive's
// length is exactly what those entries and their directory take (no stray
// bytes between records). With `checkConsistency` libzip also compares every
// local header with its central header; it refuses repeated names then, so
// callers pass false when names repeat. Returns "" when the archive passes,
// else what was wrong.
std::string CheckArchiveWithLibzip(const uint8_t* archive, size_t length,
                                   const std::vector<ExpectedEntry>& entries,
                                   bool checkConsistency);

// True when some name occurs twice.
bool NamesRepeat(const std::vector<ExpectedEntry>& entries);

#endif
