package ravczip;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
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
        ByteBuffer encoded;
        try {
            encoded = StandardCharsets.UTF_8.newEncoder()
                    .onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT)
                    .encode(CharBuffer.wrap(name));
        } catch (CharacterCodingException e) {
            throw new IllegalArgumentException("the name holds a lone surrogate, which has no UTF-8 form", e);
        }
        byte[] terminated = new byte[encoded.remaining() + 1];
        encoded.get(terminated, 0, terminated.length - 1);
        return checked(terminated);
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
