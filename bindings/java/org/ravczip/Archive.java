package org.ravczip;

import com.sun.jna.Pointer;
import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.nio.Buffer;
import java.nio.ByteBuffer;
import java.util.Objects;

/**
 * One archive built in the library's memory. It stays open after
 * {@link #toByteArray()}: entries may be added and the larger archive taken
 * again. {@link #close()} releases it (more calls do nothing); an archive
 * that is never closed is released once it becomes unreachable. Calls from
 * several threads take turns on the handle's lock, since the library's calls
 * on one handle must not overlap; close waits for a running call. The
 * arguments are converted (names encoded, nulls refused) before the lock is
 * taken, and nothing of the caller's runs while a call holds it, so a close
 * can meet a running call only from another thread (the cleaner's, a signal
 * handler's, which the JVM runs on threads of their own): it waits until
 * that call has returned, and the call finishes with the handle it took.
 */
public final class Archive implements AutoCloseable {
    /** The library's version, RAVCZIP_VERSION_STRING in ravczip.h. */
    public static final String VERSION = "0.2.0";

    private static final Cleaner CLEANER = Cleaner.create();

    private final Handle handle;
    private final Cleaner.Cleanable release;

    /** A growable archive, starting at 1024 bytes. */
    public Archive() {
        this(0);
    }

    /**
     * initialSize as for CZIPInitialize: 0 grows from 1024 bytes, a negative
     * value grows from its magnitude, a positive one is a fixed buffer of
     * that many bytes.
     */
    public Archive(int initialSize) {
        // Loaded before Exports is first touched: a failure inside its static
        // initializer would leave that class unusable, and every later
        // archive would get a bare NoClassDefFoundError instead of the reason.
        LibraryLocation.library();
        Pointer pointer = Exports.CZIPInitialize(initialSize);
        if (pointer == null) {
            throw new OutOfMemoryError("CZIPInitialize could not allocate the archive");
        }
        handle = new Handle(pointer);
        release = CLEANER.register(this, handle);
    }

    /**
     * Adds an entry. Its name is stored as the string's UTF-8 bytes, flagged
     * as UTF-8 when it is not plain ASCII (unless the options' utf8 says
     * otherwise).
     */
    public void add(String name, byte[] data) {
        add(name, data, null);
    }

    /** Adds an entry with options; null options are {@link EntryOptions#DEFAULT}. */
    public void add(String name, byte[] data, EntryOptions options) {
        byte[] terminated = EntryName.fromString(name);
        Objects.requireNonNull(data, "data");
        addEntry(terminated, data, null, data.length, EntryOptions.toNative(options, !EntryName.isAscii(terminated, name)));
    }

    /** Adds an entry of {@code length} bytes of {@code data} from {@code offset} on. */
    public void add(String name, byte[] data, int offset, int length) {
        add(name, data, offset, length, null);
    }

    public void add(String name, byte[] data, int offset, int length, EntryOptions options) {
        byte[] terminated = EntryName.fromString(name);
        Objects.requireNonNull(data, "data");
        Objects.checkFromIndexSize(offset, length, data.length);
        addEntry(terminated, null, ByteBuffer.wrap(data, offset, length), length,
                EntryOptions.toNative(options, !EntryName.isAscii(terminated, name)));
    }

    /**
     * Adds an entry of the buffer's bytes from its position to its limit,
     * read in place from a direct buffer or from the array behind a heap
     * buffer (a read-only heap buffer is copied). Afterwards the position is
     * the limit, as a channel's write leaves it; a refused entry leaves it
     * where it was.
     */
    public void add(String name, ByteBuffer data) {
        add(name, data, null);
    }

    public void add(String name, ByteBuffer data, EntryOptions options) {
        byte[] terminated = EntryName.fromString(name);
        Objects.requireNonNull(data, "data");
        int length = data.remaining();
        Buffer readable = data;
        if (!data.isDirect() && !data.hasArray()) {
            byte[] copy = new byte[length];
            data.duplicate().get(copy);
            readable = ByteBuffer.wrap(copy);
        }
        addEntry(terminated, null, readable, length, EntryOptions.toNative(options, !EntryName.isAscii(terminated, name)));
        data.position(data.position() + length);
    }

    /** Adds an entry whose name is stored as the given bytes, flagged as UTF-8 only when the options say so. */
    public void add(byte[] name, byte[] data) {
        add(name, data, null);
    }

    public void add(byte[] name, byte[] data, EntryOptions options) {
        byte[] terminated = EntryName.fromBytes(name);
        Objects.requireNonNull(data, "data");
        addEntry(terminated, data, null, data.length, EntryOptions.toNative(options, false));
    }

    /**
     * The library's last error: the writer's verdict on the latest addition
     * that reached it (CZIP_LAST_OK before any).
     */
    public Code lastError() {
        try {
            synchronized (handle) {
                return Code.lastError(Exports.CZIPGetLastError(handle.open()));
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /** The exact length of the archive {@link #toByteArray()} returns now. */
    public int size() {
        try {
            synchronized (handle) {
                int[] size = new int[1];
                Exports.CZIPGetSizeBuffer(handle.open(), size);
                return size[0];
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /** The finished archive, copied from the library's buffer. */
    public byte[] toByteArray() {
        try {
            synchronized (handle) {
                byte[] archive = new byte[size()];
                int result = Exports.CZIPGetBuffer(handle.open(), archive, archive.length);
                if (result != 0) {
                    throw new RavczipException("CZIPGetBuffer", result, Exports.CZIPGetLastError(handle.open()));
                }
                return archive;
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /** Releases the archive; later calls do nothing. */
    @Override
    public void close() {
        release.clean();
    }

    /** The data are an array or a buffer, the other null. */
    private void addEntry(byte[] terminatedName, byte[] array, Buffer buffer, int length, byte[] options) {
        try {
            synchronized (handle) {
                Pointer open = handle.open();
                int result = array != null ? Exports.CZIPDoActionEx(open, terminatedName, array, length, options)
                        : Exports.CZIPDoActionEx(open, terminatedName, buffer, length, options);
                if (result != 0) {
                    throw new RavczipException("CZIPDoActionEx", result, Exports.CZIPGetLastError(open));
                }
            }
        } finally {
            // Once the handle field is read, nothing else keeps this archive
            // alive; without the fence the cleaner could release the handle
            // before the call takes its lock, and a live archive would
            // report itself closed.
            Reference.reachabilityFence(this);
        }
    }

    /**
     * The library handle; the cleaner runs it at most once, on close or after
     * the archive is gone. Its lock guards the pointer and every call, so the
     * release waits for a call in progress, even when the cleaner starts it
     * while the archive is still inside that call.
     */
    private static final class Handle implements Runnable {
        private Pointer pointer;
        // Set before the release waits for the lock, which is not fair: a
        // thread adding in a loop could take it back after every call and
        // keep the release waiting until it stopped. Calls that start once
        // it is set refuse at once instead.
        private volatile boolean releasing;

        Handle(Pointer pointer) {
            this.pointer = pointer;
        }

        Pointer open() {
            Pointer open = pointer;
            if (open == null || releasing) {
                throw new IllegalStateException("the archive is closed");
            }
            return open;
        }

        @Override
        public void run() {
            releasing = true;
            synchronized (this) {
                Pointer released = pointer;
                pointer = null;
                Exports.CZIPFinalize(released);
            }
        }
    }
}
