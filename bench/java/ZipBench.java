// Java's ZipOutputStream at level 9 into a ByteArrayOutputStream, as a
// benchmark peer. Usage: java ZipBench FILE COUNT SIZE REPS; prints one JSON
// line. Only the building of the archive is timed; the input is read and
// hashed first. Peak RSS comes from the process that starts this one.
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

public final class ZipBench {
    private static final long STAMP = 1704067200000L;  // 2024-01-01, the same for every entry

    private static int build(String[] names, byte[] input, int size) throws IOException {
        ByteArrayOutputStream buffer = new ByteArrayOutputStream();
        try (ZipOutputStream zip = new ZipOutputStream(buffer)) {
            zip.setLevel(9);
            zip.setMethod(ZipOutputStream.DEFLATED);
            for (int i = 0; i < names.length; ++i) {
                ZipEntry entry = new ZipEntry(names[i]);
                entry.setTime(STAMP);
                zip.putNextEntry(entry);
                zip.write(input, i * size, size);
                zip.closeEntry();
            }
        }
        return buffer.size();
    }

    public static void main(String[] args) throws Exception {
        int count = Integer.parseInt(args[1]);
        int size = Integer.parseInt(args[2]);
        int reps = Integer.parseInt(args[3]);
        byte[] file = Files.readAllBytes(Paths.get(args[0]));
        long total = (long) count * size;
        if (file.length < total) throw new IOException("input file too short");
        byte[] input = java.util.Arrays.copyOf(file, (int) total);
        file = null;
        StringBuilder hex = new StringBuilder();
        for (byte b : MessageDigest.getInstance("SHA-256").digest(input)) hex.append(String.format("%02x", b));
        String[] names = new String[count];
        for (int i = 0; i < count; ++i) names[i] = String.format("%06d.txt", i);
        StringBuilder seconds = new StringBuilder();
        int length = 0;
        for (int rep = 0; rep < reps; ++rep) {
            long start = System.nanoTime();
            length = build(names, input, size);
            double elapsed = (System.nanoTime() - start) / 1e9;
            seconds.append(rep == 0 ? "" : ",").append(String.format(java.util.Locale.ROOT, "%.6f", elapsed));
        }
        System.out.println("{\"peer\":\"java-zip\",\"entries\":" + count + ",\"input_bytes\":" + total
                + ",\"sha256\":\"" + hex + "\",\"seconds\":[" + seconds + "],\"archive_bytes\":" + length + "}");
    }
}
