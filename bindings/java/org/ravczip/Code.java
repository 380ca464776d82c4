package org.ravczip;

import java.io.Serializable;
import java.util.Map;
import java.util.Objects;

/**
 * One code of the library with its name in ravczip.h: an export's result
 * (CZIP_OK, CZIP_ERROR_*) or a last error (CZIP_LAST_*). The two tables
 * share the numbers 2, 7 and 9 with other meanings, so a code keeps the name
 * of the table it came from; {@link #name()} is null for a number that its
 * table does not have.
 */
public final class Code implements Serializable {
    private static final long serialVersionUID = 1L;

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

    private final int value;
    private final String name;

    private Code(int value, Map<Integer, String> names) {
        this.value = value;
        this.name = names.get(value);
    }

    static Code result(int value) {
        return new Code(value, RESULT_NAMES);
    }

    static Code lastError(int value) {
        return new Code(value, LAST_ERROR_NAMES);
    }

    /** The number. */
    public int value() {
        return value;
    }

    /** The name in ravczip.h, such as "CZIP_ERROR_ADD"; null for a number without one. */
    public String name() {
        return name;
    }

    /** "7 (CZIP_ERROR_TRAILER)", or the bare number without a name. */
    @Override
    public String toString() {
        return name == null ? String.valueOf(value) : value + " (" + name + ")";
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof Code && ((Code) other).value == value && Objects.equals(((Code) other).name, name);
    }

    @Override
    public int hashCode() {
        return Objects.hash(value, name);
    }
}
