package org.ravczip;

import com.sun.jna.Native;
import com.sun.jna.Pointer;
import java.nio.Buffer;

/**
 * The exports, bound by JNA's direct mapping when this class is first used.
 * CZIPDoActionEx takes the options as the bytes of CZIPEntryOptions, and
 * its data as an array or as a buffer, direct or backed by an array, whose
 * bytes JNA hands over from the buffer's position on.
 */
final class Exports {
    static {
        Native.register(Exports.class, LibraryLocation.library());
    }

    private Exports() {
    }

    static native Pointer CZIPInitialize(int initialSize);

    static native int CZIPFinalize(Pointer handle);

    static native int CZIPDoActionEx(Pointer handle, byte[] name, byte[] data, int dataSize, byte[] options);

    static native int CZIPDoActionEx(Pointer handle, byte[] name, Buffer data, int dataSize, byte[] options);

    static native int CZIPGetSizeBuffer(Pointer handle, int[] archiveSize);

    static native int CZIPGetBuffer(Pointer handle, byte[] buffer, int bufferSize);

    static native int CZIPGetLastError(Pointer handle);
}
