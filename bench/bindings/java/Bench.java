// Java writers for the bindings benchmark (interface: bench/bindings/run.py).
//   java Bench ravczip|ravczip-options|jna|zipoutputstream COUNTxSIZE TEXT_FILE OUT_ZIP [ARCHIVES]
// Every writer gets the same entry arrays, cut from the input before the
// clock starts. With ARCHIVES the writer builds that many archives one after
// another, each timed alone: the first is the JVM's cold start (its JIT
// compiler at work), the last a warmed one.
// jna calls the exports as a host without the binding would, through JNA's
// direct mapping alone (Native.register on a class of static native
// methods): the handle a Pointer, the name encoded as NUL-terminated UTF-8
// on every call, the array passed as it is, the result checked on every
// call. (A String parameter would cost about half a microsecond more per
// call: JNA converts it by calling back into Java.) ravczip-options is the
// binding with options on every entry (one EntryOptions for all); they
// leave the library's work unchanged (level 9 is the default level, a mode
// only fills two header fields).

import com.sun.jna.Native;
import com.sun.jna.Pointer;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.zip.Deflater;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;
import org.ravczip.Archive;
import org.ravczip.EntryOptions;

public final class Bench {
    private Bench() {
    }

    private static byte[] withRavczip(String[] names, byte[][] entries) {
        try (Archive archive = new Archive()) {
            for (int i = 0; i < names.length; ++i) {
                archive.add(names[i], entries[i]);
            }
            return archive.toByteArray();
        }
    }

    private static byte[] withRavczipOptions(String[] names, byte[][] entries) {
        EntryOptions options = EntryOptions.DEFAULT.withLevel(9).withUnixMode(0100644);
        try (Archive archive = new Archive()) {
            for (int i = 0; i < names.length; ++i) {
                archive.add(names[i], entries[i], options);
            }
            return archive.toByteArray();
        }
    }

    /** The exports, bound when the class is first used (before the clock). */
    static final class Bare {
        static {
            Native.register(Bare.class, System.getenv("RAVCZIP_LIBRARY"));
        }

        private Bare() {
        }

        static native Pointer CZIPInitialize(int initialSize);

        static native int CZIPFinalize(Pointer handle);

        static native int CZIPDoAction(Pointer handle, byte[] name, byte[] data, int dataSize);

        static native int CZIPGetSizeBuffer(Pointer handle, int[] archiveSize);

        static native int CZIPGetBuffer(Pointer handle, byte[] buffer, int bufferSize);
    }

    private static byte[] withJna(String[] names, byte[][] entries) {
        Pointer handle = Bare.CZIPInitialize(0);
        if (handle == null) {
            throw new OutOfMemoryError("CZIPInitialize failed");
        }
        for (int i = 0; i < names.length; ++i) {
            byte[] name = names[i].getBytes(StandardCharsets.UTF_8);
            if (Bare.CZIPDoAction(handle, Arrays.copyOf(name, name.length + 1), entries[i], entries[i].length) != 0) {
                throw new IllegalStateException("CZIPDoAction failed");
            }
        }
        int[] length = new int[1];
        Bare.CZIPGetSizeBuffer(handle, length);
        byte[] archive = new byte[length[0]];
        if (Bare.CZIPGetBuffer(handle, archive, archive.length) != 0) {
            throw new IllegalStateException("CZIPGetBuffer failed");
        }
        Bare.CZIPFinalize(handle);
        return archive;
    }

    private static byte[] withZipOutputStream(String[] names, byte[][] entries) throws IOException {
        ByteArrayOutputStream memory = new ByteArrayOutputStream();
        try (ZipOutputStream zip = new ZipOutputStream(memory)) {
            zip.setLevel(Deflater.BEST_COMPRESSION);
            for (int i = 0; i < names.length; ++i) {
                zip.putNextEntry(new ZipEntry(names[i]));
                zip.write(entries[i]);
                zip.closeEntry();
            }
        }
        return memory.toByteArray();
    }

    public static void main(String[] args) throws IOException {
        String writer = args.length >= 4 && args.length <= 5 ? args[0] : "";
        if (!List.of("ravczip", "ravczip-options", "jna", "zipoutputstream").contains(writer)) {
            System.err.println("usage: java Bench ravczip|ravczip-options|jna|zipoutputstream COUNTxSIZE TEXT_FILE "
                    + "OUT_ZIP [ARCHIVES]");
            System.exit(2);
        }
        int archives = args.length == 5 ? Integer.parseInt(args[4]) : 1;
        String[] workload = args[1].split("x");
        int count = Integer.parseInt(workload[0]);
        int size = Integer.parseInt(workload[1]);
        byte[] input = readInput(args[2], count * size);
        String[] names = new String[count];
        byte[][] entries = new byte[count][];
        for (int i = 0; i < count; ++i) {
            names[i] = String.format(Locale.ROOT, "%06d.txt", i);
            entries[i] = Arrays.copyOfRange(input, i * size, (i + 1) * size);
        }

        // Each loads the library before the clock.
        if (writer.startsWith("ravczip")) {
            new Archive().close();
        } else if (writer.equals("jna")) {
            Bare.CZIPFinalize(Bare.CZIPInitialize(0));
        }
        byte[] archive = null;
        double first = 0;
        double last = 0;
        for (int round = 0; round < archives; ++round) {
            long start = System.nanoTime();
            archive = build(writer, names, entries);
            last = (System.nanoTime() - start) / 1e9;
            if (round == 0) {
                first = last;
            }
        }

        Files.write(Paths.get(args[3]), archive);
        String warm = args.length == 5 ? String.format(Locale.ROOT, ", \"warm_seconds\": %.6f", last) : "";
        System.out.println(String.format(Locale.ROOT, "{\"seconds\": %.6f%s, \"archive_bytes\": %d}", first, warm,
                archive.length));
    }

    private static byte[] build(String writer, String[] names, byte[][] entries) throws IOException {
        switch (writer) {
            case "ravczip":
                return withRavczip(names, entries);
            case "ravczip-options":
                return withRavczipOptions(names, entries);
            case "jna":
                return withJna(names, entries);
            default:
                return withZipOutputStream(names, entries);
        }
    }

    private static byte[] readInput(String path, int length) throws IOException {
        try (InputStream file = Files.newInputStream(Paths.get(path))) {
            byte[] input = file.readNBytes(length);
            if (input.length != length) {
                throw new IOException(path + " holds fewer than " + length + " bytes");
            }
            return input;
        }
    }
}
