using System;
using System.Collections.Generic;

namespace Ravczip
{
    // A failed export. Code is the export's result; for a refused addition
    // (CZIPDoAction result 8) LastError is the writer's reason, else null.
    public sealed class RavczipException : Exception
    {
        internal const int Refused = 8;

        private static readonly Dictionary<int, string> Results = new Dictionary<int, string>
        {
            { 2, "the buffer is smaller than the archive" },
            { 3, "bad input: no handle or name, no data for a positive size, or a negative size" },
            { 7, "the central directory did not fit into the archive's buffer" },
            { Refused, "the writer refused the entry" },
            { 9, "no handle or buffer, or a negative buffer size" },
        };

        // ravczip.h's names of the two tables of codes, for messages.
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

        // The last error: a separate set of codes, where 2, 7 and 9 mean
        // something else than among the results.
        private static readonly Dictionary<int, string> Reasons = new Dictionary<int, string>
        {
            { 1, "the entry list could not take the entry" },
            { 2, "unknown compression method" },
            { 7, "the archive has no room: its fixed buffer is full, its buffer cannot grow, "
                + "it would pass 2^31 - 1 bytes, or compression failed" },
            { 9, "the name has 65536 bytes or more, or the writer's state is inconsistent" },
        };

        internal RavczipException(string function, int code)
            : base(function + " returned " + Numbered(ResultNames, code) + ": " + Meaning(Results, code))
        {
            Function = function;
            Code = code;
        }

        private RavczipException(string function, int code, int lastError)
            : base(function + " returned " + Numbered(ResultNames, code) + ", last error "
                + Numbered(LastErrorNames, lastError) + ": " + Meaning(Reasons, lastError))
        {
            Function = function;
            Code = code;
            LastError = lastError;
        }

        internal static RavczipException RefusedAddition(int lastError)
        {
            return new RavczipException("CZIPDoAction", Refused, lastError);
        }

        public string Function { get; private set; }

        public int Code { get; private set; }

        public int? LastError { get; private set; }

        // "7 (CZIP_ERROR_TRAILER)": the code with its name in ravczip.h, if it has one.
        private static string Numbered(Dictionary<int, string> names, int code)
        {
            string name;
            return names.TryGetValue(code, out name) ? code + " (" + name + ")" : code.ToString();
        }

        private static string Meaning(Dictionary<int, string> table, int code)
        {
            string meaning;
            return table.TryGetValue(code, out meaning) ? meaning : "unknown code";
        }
    }
}
