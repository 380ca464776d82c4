package ravczip;

import com.sun.jna.Native;
import com.sun.jna.Pointer;

/** The six exports, bound by JNA's direct mapping when this class is first used. */
final class Exports {
    static {
        Native.register(Exports.class, LibraryLocation.library());
    }

    private Exports() {
    }

    static native Pointer CZIPInitialize(int initialSize);

    static native int CZIPFinalize(Pointer handle);

    static native int CZIPDoAction(Pointer handle, byte[] name, byte[] data, int dataSize);

    static native int CZIPGetSizeBuffer(Pointer handle, int[] archiveSize);

    static native int CZIPGetBuffer(Pointer handle, byte[] buffer, int bufferSize);

    static native int CZIPGetLastError(Pointer handle);
}
