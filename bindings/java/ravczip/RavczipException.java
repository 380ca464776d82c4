package ravczip;

import java.util.Map;
import java.util.OptionalInt;

/**
 * A failed export. {@link #code()} is the export's result; for a refused
 * addition (CZIPDoAction result 8) {@link #lastError()} is the writer's
 * reason.
 */
public final class RavczipException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    static final int REFUSED = 8;

    private static final Map<Integer, String> RESULTS = Map.of(
            2, "the buffer is smaller than the archive",
            3, "bad input: no handle or name, no data for a positive size, or a negative size",
            7, "the central directory did not fit into the archive's buffer",
            REFUSED, "the writer refused the entry",
            9, "no handle or buffer, or a negative buffer size");

    // ravczip.h's names of the two tables of codes, for messages.
    private static final Map<Integer, String> RESULT_NAMES = Map.of(
            0, "CZIP_OK",
            2, "CZIP_ERROR_BUFFER_TOO_SMALL",
            3, "CZIP_ERROR_INPUT",
            7, "CZIP_ERROR_TRAILER",
            8, "CZIP_ERROR_ADD",
            9, "CZIP_ERROR_ARGUMENT");

    private static final Map<Integer, String> LAST_ERROR_NAMES = Map.of(
            0, "CZIP_LAST_OK",
            1, "CZIP_LAST_NO_MEMORY",
            2, "CZIP_LAST_BAD_METHOD",
            7, "CZIP_LAST_WRITE",
            9, "CZIP_LAST_INVALID");

    // The last error: a separate set of codes, where 2, 7 and 9 mean
    // something else than among the results.
    private static final Map<Integer, String> REASONS = Map.of(
            1, "the entry list could not take the entry",
            2, "unknown compression method",
            7, "the archive has no room: its fixed buffer is full, its buffer cannot grow, "
                    + "it would pass 2^31 - 1 bytes, or compression failed",
            9, "the name has 65536 bytes or more, or the writer's state is inconsistent");

    private final String function;
    private final int code;
    private final OptionalInt lastError;

    RavczipException(String function, int code) {
        super(function + " returned " + numbered(RESULT_NAMES, code) + ": " + meaning(RESULTS, code));
        this.function = function;
        this.code = code;
        this.lastError = OptionalInt.empty();
    }

    private RavczipException(String function, int code, int lastError) {
        super(function + " returned " + numbered(RESULT_NAMES, code) + ", last error "
                + numbered(LAST_ERROR_NAMES, lastError) + ": " + meaning(REASONS, lastError));
        this.function = function;
        this.code = code;
        this.lastError = OptionalInt.of(lastError);
    }

    static RavczipException refusedAddition(int lastError) {
        return new RavczipException("CZIPDoAction", REFUSED, lastError);
    }

    /** The export that failed, e.g. "CZIPDoAction". */
    public String function() {
        return function;
    }

    /** The export's result. */
    public int code() {
        return code;
    }

    /** For a refused addition, the library's last error: why it was refused. */
    public OptionalInt lastError() {
        return lastError;
    }

    /** "7 (CZIP_ERROR_TRAILER)": the code with its name in ravczip.h, if it has one. */
    private static String numbered(Map<Integer, String> names, int code) {
        String name = names.get(code);
        return name != null ? code + " (" + name + ")" : String.valueOf(code);
    }

    private static String meaning(Map<Integer, String> table, int code) {
        return table.getOrDefault(code, "unknown code");
    }
}
