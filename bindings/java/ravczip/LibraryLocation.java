package ravczip;

import com.sun.jna.NativeLibrary;
import java.io.File;

/**
 * Finds the library: the path in RAVCZIP_LIBRARY when it is set, else
 * "ravczip" through JNA's search (jna.library.path, then the system's).
 */
final class LibraryLocation {
    static final String VARIABLE = "RAVCZIP_LIBRARY";
    static final String NAME = "ravczip";

    private static NativeLibrary library;

    private LibraryLocation() {
    }

    /** The library, loaded by the first call that succeeds. */
    static synchronized NativeLibrary library() {
        if (library == null) {
            library = load();
        }
        return library;
    }

    private static NativeLibrary load() {
        String path = System.getenv(VARIABLE);
        if (path == null || path.isEmpty()) {
            return NativeLibrary.getInstance(NAME);
        }
        File file = new File(path).getAbsoluteFile();
        if (!file.isFile()) {
            throw new UnsatisfiedLinkError(VARIABLE + " names " + file + ", which is not a file");
        }
        return NativeLibrary.getInstance(file.getPath());
    }
}
