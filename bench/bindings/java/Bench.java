// Java writers for the bindings benchmark (interface: bench/bindings/run.py).
//   java Bench ravczip|zipoutputstream COUNTxSIZE TEXT_FILE OUT_ZIP
// Both writers get the same entry arrays, cut from the input before the clock
// starts (the binding takes whole arrays).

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
import ravczip.Archive;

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
        if (args.length != 4 || !(args[0].equals("ravczip") || args[0].equals("zipoutputstream"))) {
            System.err.println("usage: java Bench ravczip|zipoutputstream COUNTxSIZE TEXT_FILE OUT_ZIP");
            System.exit(2);
        }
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

        long start = System.nanoTime();
        byte[] archive = args[0].equals("ravczip") ? withRavczip(names, entries) : withZipOutputStream(names, entries);
        double seconds = (System.nanoTime() - start) / 1e9;

        Files.write(Paths.get(args[3]), archive);
        System.out.println(String.format(Locale.ROOT, "{\"seconds\": %.6f, \"archive_bytes\": %d}", seconds, archive.length));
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
