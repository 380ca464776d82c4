using System;

namespace Ravczip
{
    // How one entry is stored. A new instance, or null in its place, adds the
    // entry exactly as Add without options does; each property changes one
    // thing. An instance may be reused for any number of entries.
    //
    // Each property keeps its value in plain fields, in the form the library
    // takes (a time as its Unix second), so that Add reads them without
    // unwrapping Nullables on every entry. Add checks the values, not the
    // setters: an instance may hold a bad value until it is used.
    public sealed class EntryOptions
    {
        internal bool HasLevel, HasUnixMode, HasModified, HasUtf8, Utf8Value;
        internal int LevelValue, UnixModeValue;
        internal long ModifiedSeconds;
        private DateTimeOffset modified;

        // The data unchanged (method 0), with their CRC-32, instead of deflated.
        public bool Stored { get; set; }

        // The deflate level, 1 (fastest) to 9 (smallest); null is 9. Not with Stored.
        public int? Level
        {
            get { return HasLevel ? LevelValue : (int?)null; }
            set
            {
                HasLevel = value.HasValue;
                LevelValue = value.GetValueOrDefault();
            }
        }

        // The entry's modification time; null is the time the archive was
        // created. Readers see its local time, to two seconds, and (from 1970
        // to 2038) the exact UTC second.
        public DateTimeOffset? Modified
        {
            get { return HasModified ? modified : (DateTimeOffset?)null; }
            set
            {
                HasModified = value.HasValue;
                modified = value.GetValueOrDefault();
                ModifiedSeconds = modified.ToUnixTimeSeconds();
            }
        }

        // The entry's st_mode, file type and permission bits (at most 0xFFFF,
        // such as 0x81A4 for a file with mode 644); null or 0 is none. Readers
        // such as unzip restore it.
        public int? UnixMode
        {
            get { return HasUnixMode ? UnixModeValue : (int?)null; }
            set
            {
                HasUnixMode = value.HasValue;
                UnixModeValue = value.GetValueOrDefault();
            }
        }

        // Whether the name is flagged as UTF-8; null lets the name decide: a
        // string name is flagged when it is not plain ASCII, a byte name is not.
        // A byte name flagged as UTF-8 must be valid UTF-8.
        public bool? Utf8
        {
            get { return HasUtf8 ? Utf8Value : (bool?)null; }
            set
            {
                HasUtf8 = value.HasValue;
                Utf8Value = value.GetValueOrDefault();
            }
        }
    }
}
