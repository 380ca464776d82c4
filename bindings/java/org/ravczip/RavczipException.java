package org.ravczip;

import java.util.Map;

/**
 * A failed export. {@link #result()} is the export's result,
 * {@link #lastError()} the library's last error read right after the call:
 * for a refused addition (result CZIP_ERROR_ADD) the writer's reason,
 * otherwise whatever the latest addition left there.
 */
public final class RavczipException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    static final int REFUSED = 8;

    private static final Map<Integer, String> RESULTS = Map.of(
            2, "the buffer is smaller than the archive",
            3, "bad input: no handle or name, no data for a positive size, a negative size, or bad entry options",
            7, "the central directory did not fit into the archive's buffer",
            REFUSED, "the writer refused the entry",
            9, "no handle or buffer, or a negative buffer size");

    // The last error: a separate set of codes, where 2, 7 and 9 mean
    // something else than among the results.
    private static final Map<Integer, String> REASONS = Map.of(
            1, "the entry list could not take the entry",
            2, "unknown compression method",
            7, "the archive has no room: its fixed buffer is full, its buffer cannot grow, "
                    + "it would pass 2^31 - 1 bytes, or compression failed",
            9, "the name has 65536 bytes or more, is flagged as UTF-8 but is not valid UTF-8, "
                    + "or the writer's state is inconsistent");

    private final String function;
    private final Code result;
    private final Code lastError;

    RavczipException(String function, int result, int lastError) {
        super(describe(function, Code.result(result), Code.lastError(lastError)));
        this.function = function;
        this.result = Code.result(result);
        this.lastError = Code.lastError(lastError);
    }

    /** The export that failed, such as "CZIPDoActionEx". */
    public String function() {
        return function;
    }

    /** The export's result. */
    public Code result() {
        return result;
    }

    /** The library's last error, read right after the failed call. */
    public Code lastError() {
        return lastError;
    }

    /** {@code result().value()}, as earlier versions gave it. */
    public int code() {
        return result.value();
    }

    /**
     * The reason is the last error's only for a refused addition: after any
     * other failure the last error is still that of an earlier addition.
     */
    private static String describe(String function, Code result, Code lastError) {
        if (result.value() == REFUSED) {
            return function + " returned " + result + ", last error " + lastError + ": "
                    + meaning(REASONS, lastError.value());
        }
        return function + " returned " + result + ": " + meaning(RESULTS, result.value());
    }

    private static String meaning(Map<Integer, String> table, int code) {
        return table.getOrDefault(code, "unknown code");
    }
}
