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
    private static final String[] EXPORTS = {
        "CZIPInitialize", "CZIPFinalize", "CZIPDoAction", "CZIPGetSizeBuffer", "CZIPGetBuffer", "CZIPGetLastError",
    };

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
            return checked(open(NAME, "set " + VARIABLE + " to its path, or put lib" + NAME + ".so (" + NAME
                    + ".dll) in jna.library.path or where the system's library search finds it"));
        }
        File file = new File(path).getAbsoluteFile();
        if (!file.isFile()) {
            throw new UnsatisfiedLinkError(VARIABLE + " names " + file + ", which is not a file");
        }
        return checked(open(file.getPath(), VARIABLE + " must name the " + NAME + " library itself"));
    }

    private static NativeLibrary open(String nameOrPath, String remedy) {
        try {
            return NativeLibrary.getInstance(nameOrPath);
        } catch (UnsatisfiedLinkError e) {
            throw linkError("cannot load the " + NAME + " library (" + remedy + "): " + e.getMessage(), e);
        }
    }

    /**
     * The library, once it is known to have every export. Binding them is
     * left to Exports' static initializer, where a missing one would fail
     * the class for good: every later archive would get a bare
     * NoClassDefFoundError instead of the reason.
     */
    private static NativeLibrary checked(NativeLibrary library) {
        for (String export : EXPORTS) {
            try {
                library.getFunction(export);
            } catch (UnsatisfiedLinkError e) {
                throw linkError(where(library) + " is not the " + NAME + " library: it lacks the export " + export
                        + "; set " + VARIABLE + " to the path of the " + NAME + " library", e);
            }
        }
        return library;
    }

    /** The file the library came from, which a search by name does not show. */
    private static String where(NativeLibrary library) {
        File file = library.getFile();
        return file != null ? file.getPath() : library.getName();
    }

    private static UnsatisfiedLinkError linkError(String message, Throwable cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        error.initCause(cause);
        return error;
    }
}
