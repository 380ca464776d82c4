// CZIPEntryOptions as the tests write them: one call with the fields in the
// struct's order, structSize set, everything not given zero.
#ifndef RAVCZIP_TESTS_COMMON_ENTRY_OPTIONS_VALUE_H
#define RAVCZIP_TESTS_COMMON_ENTRY_OPTIONS_VALUE_H

#include <cstdint>

#include "ravczip.h"

namespace testcommon {

inline CZIPEntryOptions Options(uint32_t flags = 0, int32_t level = 0, uint32_t unixMode = 0, int64_t modified = 0) {
    CZIPEntryOptions o{};
    o.structSize = sizeof o;
    o.flags = flags;
    o.level = level;
    o.unixMode = unixMode;
    o.modified = modified;
    return o;
}

}  // namespace testcommon

#endif
