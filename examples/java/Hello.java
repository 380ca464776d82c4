import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.time.Instant;
import org.ravczip.Archive;
import org.ravczip.EntryOptions;
import org.ravczip.RavczipException;

final class Hello {
    public static void main(String[] args) throws IOException {
        byte[] data;
        try (Archive archive = new Archive()) { // growable
            archive.add("hello.txt", "Hello, ZIP!\n".getBytes(StandardCharsets.UTF_8));
            // Uncompressed, with a time and a Unix mode (a file, rw-r--r--) of its own.
            archive.add("notes.txt", "Stored as it is.\n".getBytes(StandardCharsets.UTF_8), EntryOptions.DEFAULT
                    .withStored(true)
                    .withModified(Instant.parse("2024-05-01T12:00:00Z"))
                    .withUnixMode(0100644));
            data = archive.toByteArray();
        }
        Files.write(Paths.get("hello.zip"), data);
        System.out.println("wrote hello.zip: " + data.length + " bytes");

        try (Archive tiny = new Archive(64)) { // a fixed buffer of 64 bytes
            tiny.add("big.bin", new byte[4096]);
        } catch (RavczipException refused) {
            System.out.println("big.bin refused: " + refused.result().name() + ", " + refused.lastError().name());
        }
    }
}
