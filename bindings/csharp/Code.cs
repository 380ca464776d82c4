using System;
using System.Collections.Generic;

namespace Ravczip
{
    // One code of the library with its name in ravczip.h: an export's result
    // (CZIP_OK, CZIP_ERROR_*) or a last error (CZIP_LAST_*). The two tables
    // share the numbers 2, 7 and 9 with other meanings, so a code keeps the
    // name of the table it came from; Name is null for a number its table
    // does not have.
    public sealed class Code : IEquatable<Code>
    {
        private static readonly Dictionary<int, string> ResultNames = new Dictionary<int, string>
        {
            { 0, "CZIP_OK" },
            { 2, "CZIP_ERROR_BUFFER_TOO_SMALL" },
            { 3, "CZIP_ERROR_INPUT" },
            { 7, "CZIP_ERROR_TRAILER" },
            { 8, "CZIP_ERROR_ADD" },
            { 9, "CZIP_ERROR_ARGUMENT" },
        };

        private static readonly Dictionary<int, string> LastErrorNames = new Dictionary<int, string>
        {
            { 0, "CZIP_LAST_OK" },
            { 1, "CZIP_LAST_NO_MEMORY" },
            { 2, "CZIP_LAST_BAD_METHOD" },
            { 7, "CZIP_LAST_WRITE" },
            { 9, "CZIP_LAST_INVALID" },
        };

        private Code(int value, Dictionary<int, string> names)
        {
            Value = value;
            string name;
            Name = names.TryGetValue(value, out name) ? name : null;
        }

        internal static Code Result(int value)
        {
            return new Code(value, ResultNames);
        }

        internal static Code LastError(int value)
        {
            return new Code(value, LastErrorNames);
        }

        public int Value { get; private set; }

        public string Name { get; private set; }

        // "7 (CZIP_ERROR_TRAILER)", or the bare number without a name.
        public override string ToString()
        {
            return Name == null ? Value.ToString() : Value + " (" + Name + ")";
        }

        public bool Equals(Code other)
        {
            return other != null && other.Value == Value && other.Name == Name;
        }

        public override bool Equals(object other)
        {
            return Equals(other as Code);
        }

        public override int GetHashCode()
        {
            return Value ^ (Name == null ? 0 : Name.GetHashCode());
        }
    }
}
