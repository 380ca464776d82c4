using System;
using System.Collections.Generic;

namespace Ravczip
{
    // A failed export. Result is the export's result, LastError the library's
    // last error read right after the call: for a refused addition (result
    // CZIP_ERROR_ADD) the writer's reason; otherwise whatever the latest
    // addition left there.
    public sealed class RavczipException : Exception
    {
        internal const int Refused = 8;

        private static readonly Dictionary<int, string> Results = new Dictionary<int, string>
        {
            { 2, "the buffer is smaller than the archive" },
            { 3, "bad input: no handle or name, no data for a positive size, a negative size, or bad entry options" },
            { 7, "the central directory did not fit into the archive's buffer" },
            { Refused, "the writer refused the entry" },
            { 9, "no handle or buffer, or a negative buffer size" },
        };

        // The last error: a separate set of codes, where 2, 7 and 9 mean
        // something else than among the results.
        private static readonly Dictionary<int, string> Reasons = new Dictionary<int, string>
        {
            { 1, "the entry list could not take the entry" },
            { 2, "unknown compression method" },
            { 7, "the archive has no room: its fixed buffer is full, its buffer cannot grow, "
                + "it would pass 2^31 - 1 bytes, or compression failed" },
            { 9, "the name has 65536 bytes or more, is flagged as UTF-8 but is not valid UTF-8, "
                + "or the writer's state is inconsistent" },
        };

        internal RavczipException(string function, int result, int lastError)
            : base(Describe(function, Ravczip.Code.Result(result), Ravczip.Code.LastError(lastError)))
        {
            Function = function;
            // The type, not the property of that name.
            Result = Ravczip.Code.Result(result);
            LastError = Ravczip.Code.LastError(lastError);
        }

        // The export that failed, such as "CZIPDoActionEx".
        public string Function { get; private set; }

        public Code Result { get; private set; }

        public Code LastError { get; private set; }

        // Result.Value, as earlier versions named it.
        public int Code
        {
            get { return Result.Value; }
        }

        // The reason is the last error's only for a refused addition: after any
        // other failure the last error is still that of an earlier addition.
        private static string Describe(string function, Code result, Code lastError)
        {
            if (result.Value == Refused)
                return function + " returned " + result + ", last error " + lastError + ": "
                    + Meaning(Reasons, lastError.Value);
            return function + " returned " + result + ": " + Meaning(Results, result.Value);
        }

        private static string Meaning(Dictionary<int, string> table, int code)
        {
            string meaning;
            return table.TryGetValue(code, out meaning) ? meaning : "unknown code";
        }
    }
}
