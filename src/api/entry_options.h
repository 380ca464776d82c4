// CZIPEntryOptions, the host's per-entry choices, in the writer's terms.
#ifndef RAVCZIP_ENTRY_OPTIONS_H
#define RAVCZIP_ENTRY_OPTIONS_H

#include "ravczip.h"
#include "../zip/zip_writer.h"

// The settings for an entry added with `options` (NULL: the writer's
// defaults, as for CZIPDoAction). False, with *settings undefined, for
// options this version does not accept.
bool EntrySettingsFromOptions(const ZipWriter* writer, const CZIPEntryOptions* options,
                              ZipEntrySettings* settings);

#endif
