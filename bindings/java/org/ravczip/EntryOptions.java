package org.ravczip;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.time.Instant;
import java.util.Objects;
import java.util.Optional;
import java.util.OptionalInt;

/**
 * How one entry is stored. Immutable: each {@code with...} method returns a
 * copy with one thing changed, so one instance may serve any number of
 * entries and threads. {@link #DEFAULT}, or null in its place, adds the
 * entry exactly as {@code add} without options does:
 *
 * <pre>
 * archive.add("mimetype", bytes, EntryOptions.DEFAULT.withStored(true));
 * </pre>
 */
public final class EntryOptions {
    private static final int SIZE = 24;
    private static final int STORED = 0x1;
    private static final int UTF8 = 0x2;
    private static final int MODIFIED = 0x4;

    /** No option set. */
    public static final EntryOptions DEFAULT = new EntryOptions(false, 0, null, 0, null);

    private final boolean stored;
    private final int level;
    private final Instant modified;
    private final int unixMode;
    private final Boolean utf8;

    // CZIPEntryOptions for these options, for a name flagged by default and
    // for one that is not, made once: the library only reads them, so every
    // entry (and thread) shares them.
    private final byte[] flaggedImage;
    private final byte[] plainImage;

    private EntryOptions(boolean stored, int level, Instant modified, int unixMode, Boolean utf8) {
        this.stored = stored;
        this.level = level;
        this.modified = modified;
        this.unixMode = unixMode;
        this.utf8 = utf8;
        flaggedImage = image(true);
        plainImage = utf8 == null ? image(false) : flaggedImage;
    }

    /** The data unchanged (method 0), with their CRC-32, instead of deflated; not with a level. */
    public EntryOptions withStored(boolean stored) {
        if (stored && level != 0) {
            throw new IllegalArgumentException("a stored entry is not deflated: it takes no level");
        }
        return new EntryOptions(stored, level, modified, unixMode, utf8);
    }

    /** The deflate level, 1 (fastest) to 9 (smallest, the default); not for a stored entry. */
    public EntryOptions withLevel(int level) {
        if (level < 1 || level > 9) {
            throw new IllegalArgumentException("the level must be 1 to 9, not " + level
                    + " (withStored(true) keeps the data uncompressed)");
        }
        if (stored) {
            throw new IllegalArgumentException("a stored entry is not deflated: it takes no level");
        }
        return new EntryOptions(stored, level, modified, unixMode, utf8);
    }

    /**
     * The entry's modification time, by default the time the archive was
     * created. Readers see its local time, to two seconds, and (from 1970 to
     * 2038) the exact UTC second; null restores the default.
     */
    public EntryOptions withModified(Instant modified) {
        return new EntryOptions(stored, level, modified, unixMode, utf8);
    }

    /**
     * The entry's st_mode, file type and permission bits (at most 0xFFFF,
     * such as 0100644 for a file with mode 644), which readers such as unzip
     * restore; 0 is none, the default.
     */
    public EntryOptions withUnixMode(int unixMode) {
        if (unixMode < 0 || unixMode > 0xFFFF) {
            throw new IllegalArgumentException(String.format("the Unix mode must be an st_mode of 0 to 0177777, "
                    + "not 0%o", unixMode));
        }
        return new EntryOptions(stored, level, modified, unixMode, utf8);
    }

    /**
     * Whether the name is flagged as UTF-8; null, the default, lets the name
     * decide: a String is flagged when it is not plain ASCII, a byte name is
     * not. A byte name flagged as UTF-8 must be valid UTF-8.
     */
    public EntryOptions withUtf8(Boolean utf8) {
        return new EntryOptions(stored, level, modified, unixMode, utf8);
    }

    public boolean stored() {
        return stored;
    }

    /** The level, or empty for the default. */
    public OptionalInt level() {
        return level == 0 ? OptionalInt.empty() : OptionalInt.of(level);
    }

    public Optional<Instant> modified() {
        return Optional.ofNullable(modified);
    }

    public int unixMode() {
        return unixMode;
    }

    public Optional<Boolean> utf8() {
        return Optional.ofNullable(utf8);
    }

    /**
     * CZIPEntryOptions for these options, given options may be null: 24
     * bytes in native byte order, the fields at offsets 0, 4, 8, 12 and 16.
     * flagByDefault: the name is a String that is not plain ASCII.
     */
    static byte[] toNative(EntryOptions options, boolean flagByDefault) {
        EntryOptions chosen = options != null ? options : DEFAULT;
        return flagByDefault ? chosen.flaggedImage : chosen.plainImage;
    }

    private byte[] image(boolean flagByDefault) {
        int flags = (stored ? STORED : 0) | (modified != null ? MODIFIED : 0)
                | (Objects.requireNonNullElse(utf8, flagByDefault) ? UTF8 : 0);
        return ByteBuffer.allocate(SIZE).order(ByteOrder.nativeOrder())
                .putInt(SIZE).putInt(flags).putInt(level).putInt(unixMode)
                .putLong(modified != null ? modified.getEpochSecond() : 0).array();
    }
}
