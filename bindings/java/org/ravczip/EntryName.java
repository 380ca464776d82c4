package org.ravczip;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Locale;
import java.util.Objects;

/**
 * Turns a name into the NUL-terminated bytes the library stores. Strings
 * become UTF-8; byte arrays are taken as they are. A NUL inside a name would
 * silently cut it short in the library, so it is refused here; so is a name
 * longer than a ZIP header holds.
 */
final class EntryName {
    static final int MAX_LENGTH = 65535;

    private EntryName() {
    }

    static byte[] fromString(String name) {
        Objects.requireNonNull(name, "name");
        // Most names are plain ASCII without a NUL: one pass copies them and
        // proves both, where the surrogate scan, the encoder, the copy that
        // adds the terminator and the NUL search would each pass over the
        // name on every entry. Any other name, or one over the limit, takes
        // the encoder and the checks.
        int length = name.length();
        if (length <= MAX_LENGTH) {
            byte[] ascii = new byte[length + 1];
            int i = 0;
            for (; i < length; ++i) {
                char c = name.charAt(i);
                if (c == 0 || c >= 0x80) { // NUL or beyond ASCII
                    break;
                }
                ascii[i] = (byte) c;
            }
            if (i == length) {
                return ascii;
            }
        }
        // getBytes would put '?' in a lone surrogate's place; checked here,
        // it needs no encoder of its own for every name.
        if (hasLoneSurrogate(name)) {
            throw new IllegalArgumentException("the name holds a lone surrogate, which has no UTF-8 form");
        }
        byte[] encoded = name.getBytes(StandardCharsets.UTF_8);
        return checked(Arrays.copyOf(encoded, encoded.length + 1));
    }

    /**
     * Whether the string name that gave these bytes is plain ASCII: UTF-8
     * spends one byte on each ASCII character and more on any other.
     */
    static boolean isAscii(byte[] terminated, String name) {
        return terminated.length - 1 == name.length();
    }

    private static boolean hasLoneSurrogate(String name) {
        for (int i = 0; i < name.length(); ++i) {
            char c = name.charAt(i);
            if (!Character.isSurrogate(c)) {
                continue;
            }
            if (!Character.isHighSurrogate(c) || i + 1 == name.length() || !Character.isLowSurrogate(name.charAt(i + 1))) {
                return true;
            }
            ++i;
        }
        return false;
    }

    static byte[] fromBytes(byte[] name) {
        Objects.requireNonNull(name, "name");
        byte[] terminated = new byte[name.length + 1];
        System.arraycopy(name, 0, terminated, 0, name.length);
        return checked(terminated);
    }

    private static byte[] checked(byte[] terminated) {
        int length = terminated.length - 1;
        if (length > MAX_LENGTH) {
            throw new IllegalArgumentException(String.format(Locale.ROOT,
                    "the name has %,d bytes, over the 65,535-byte limit of a ZIP entry name", length));
        }
        for (int i = 0; i < terminated.length - 1; ++i) {
            if (terminated[i] == 0) {
                throw new IllegalArgumentException("the name contains a NUL byte, which the library would take as its end");
            }
        }
        return terminated;
    }
}
