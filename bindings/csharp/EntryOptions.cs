using System;

namespace Ravczip
{
    // How one entry is stored. A new instance, or null in its place, adds the
    // entry exactly as Add without options does; each property changes one
    // thing. An instance may be reused for any number of entries.
    public sealed class EntryOptions
    {
        // The data unchanged (method 0), with their CRC-32, instead of deflated.
        public bool Stored { get; set; }

        // The deflate level, 1 (fastest) to 9 (smallest); null is 9. Not with Stored.
        public int? Level { get; set; }

        // The entry's modification time; null is the time the archive was
        // created. Readers see its local time, to two seconds, and (from 1970
        // to 2038) the exact UTC second.
        public DateTimeOffset? Modified { get; set; }

        // The entry's st_mode, file type and permission bits (at most 0xFFFF,
        // such as 0x81A4 for a file with mode 644); null or 0 is none. Readers
        // such as unzip restore it.
        public int? UnixMode { get; set; }

        // Whether the name is flagged as UTF-8; null lets the name decide: a
        // string name is flagged when it is not plain ASCII, a byte name is not.
        // A byte name flagged as UTF-8 must be valid UTF-8.
        public bool? Utf8 { get; set; }
    }
}
