package org.ravczip;

import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Platform;
import java.io.File;
import java.io.IOException;
import java.net.URL;

/**
 * Finds the library: the path in RAVCZIP_LIBRARY when it is set, else the
 * one the jar carries for this platform under JNA's resource prefix
 * (linux-x86-64/libravczip.so, linux-aarch64/libravczip.so, win32-x86-64/ravczip.dll,
 * win32-x86/ravczip.dll),
 * else "ravczip" through JNA's search (jna.library.path, then the
 * system's). JNA's own search would try the class path last, after the
 * system's, so the jar's library is taken first here.
 */
public final class LibraryLocation {
    static final String VARIABLE = "RAVCZIP_LIBRARY";
    static final String NAME = "ravczip";
    private static final String[] EXPORTS = {
        "CZIPInitialize", "CZIPFinalize", "CZIPDoActionEx", "CZIPGetSizeBuffer", "CZIPGetBuffer", "CZIPGetLastError",
    };

    private static NativeLibrary library;
    private static String source;

    private LibraryLocation() {
    }

    /**
     * Without JNA on the class path, the first of its classes touched below
     * would fail with a bare NoClassDefFoundError naming only that class.
     */
    private static void requireJna() {
        try {
            Class.forName("com.sun.jna.Native", false, LibraryLocation.class.getClassLoader());
        } catch (ClassNotFoundException e) {
            NoClassDefFoundError missing = new NoClassDefFoundError("ravczip needs JNA 5 (jna.jar; Debian: "
                    + "libjna-java) on the class path or module path: com.sun.jna.Native was not found");
            missing.initCause(e);
            throw missing;
        }
    }

    /** The library, loaded by the first call that succeeds. */
    static synchronized NativeLibrary library() {
        if (library == null) {
            library = load();
        }
        return library;
    }

    /**
     * Where the library in use came from, loading it first: the path of the
     * file, or for the library the jar carries the URL of its entry.
     */
    public static synchronized String path() {
        library();
        return source;
    }

    private static NativeLibrary load() {
        requireJna();
        String path = System.getenv(VARIABLE);
        if (path == null || path.isEmpty()) {
            URL bundled = bundledResource();
            if (bundled != null) {
                return checked(openBundled(bundled), bundled.toString());
            }
            NativeLibrary found = open(NAME, "set " + VARIABLE + " to its path, or put lib" + NAME + ".so (" + NAME
                    + ".dll) in jna.library.path or where the system's library search finds it");
            return checked(found, where(found));
        }
        File file = new File(path).getAbsoluteFile();
        if (!file.isFile()) {
            throw new UnsatisfiedLinkError(VARIABLE + " names " + file + ", which is not a file");
        }
        return checked(open(file.getPath(), VARIABLE + " must name the " + NAME + " library itself"), file.getPath());
    }

    /** The jar's library for this platform, if the class path has one. */
    private static URL bundledResource() {
        ClassLoader loader = LibraryLocation.class.getClassLoader();
        return loader == null ? null : loader.getResource(Platform.RESOURCE_PREFIX + "/" + System.mapLibraryName(NAME));
    }

    /** Taken from a jar, the library is first copied into a file, which JNA removes again. */
    private static NativeLibrary openBundled(URL resource) {
        File file;
        try {
            file = Native.extractFromResourcePath("/" + Platform.RESOURCE_PREFIX + "/" + System.mapLibraryName(NAME),
                    LibraryLocation.class.getClassLoader());
        } catch (IOException e) {
            throw linkError("cannot copy the " + NAME + " library out of " + resource + ": " + e.getMessage(), e);
        }
        return open(file.getAbsolutePath(), "the library of the jar, " + resource + ", does not load here; set "
                + VARIABLE + " to the path of a " + NAME + " library that does");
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
    private static NativeLibrary checked(NativeLibrary library, String from) {
        for (String export : EXPORTS) {
            try {
                library.getFunction(export);
            } catch (UnsatisfiedLinkError e) {
                throw linkError(from + " is not the " + NAME + " library: it lacks the export " + export
                        + "; set " + VARIABLE + " to the path of the " + NAME + " library", e);
            }
        }
        source = from;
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
