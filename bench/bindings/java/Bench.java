// Java writers for the bindings benchmark (interface: bench/bindings/run.py).
//   java Bench ravczip|zipoutputstream COUNTxSIZE TEXT_FILE OUT_ZIP [ARCHIVES]
// Both writers get the same entry arrays, cut from the input before the clock
// starts (the binding takes whole arrays). With ARCHIVES the writer builds
// that many archives one after another, each timed alone: the first is the
// JVM's cold start (its JIT compiler at work), the last a warmed one.

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.Locale;
import java.util.zip.Deflater;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;
import org.ravczip.Archive;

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
        if (args.length < 4 || args.length > 5 || !(args[0].equals("ravczip") || args[0].equals("zipoutputstream"))) {
            System.err.println("usage: java Bench ravczip|zipoutputstream COUNTxSIZE TEXT_FILE OUT_ZIP [ARCHIVES]");
            System.exit(2);
        }
        boolean binding = args[0].equals("ravczip");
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

        if (binding) {
            new Archive().close(); // loads the library before the clock
        }
        byte[] archive = null;
        double first = 0;
        double last = 0;
        for (int round = 0; round < archives; ++round) {
            long start = System.nanoTime();
            archive = binding ? withRavczip(names, entries) : withZipOutputStream(names, entries);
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
