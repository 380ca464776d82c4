// The allocator tests run without a test framework, whose own allocations
// would meet the interposer: a failed check is printed and counted, and the
// test's main returns nonzero when any failed.
#ifndef RAVCZIP_FAULT_CHECK_H
#define RAVCZIP_FAULT_CHECK_H

#include <cerrno>  // program_invocation_short_name (glibc)
#include <cstdio>
#include <string>

namespace faultcheck {

inline int failures = 0;

inline void Expect(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "FAIL %s: %s\n", program_invocation_short_name, what.c_str());
    ++failures;
}

}  // namespace faultcheck

#endif
