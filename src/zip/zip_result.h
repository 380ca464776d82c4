// Result codes of the archive writer. The archive handle keeps the result of
// the latest entry addition as its last error, so these values are seen by
// hosts and never change.
#ifndef RAVCZIP_ZIP_RESULT_H
#define RAVCZIP_ZIP_RESULT_H

enum ZipResult : int {
    ZipOk = 0,
    ZipNoMemory = 1,     // the entry list cannot take the entry's central record
    ZipBadMethod = 2,    // the template's method is neither stored nor deflate
    ZipShortInput = 6,   // the input gave fewer bytes than asked
    ZipWriteFailed = 7,  // the output stream has no room, or the data step failed
    ZipInvalid = 9,      // a size or name the format cannot hold, or an offset past the data
};

#endif
