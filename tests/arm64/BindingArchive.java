import java.nio.file.Files;
import java.nio.file.Paths;
import java.time.Instant;
// The binding's package: the one line that names it.
import org.ravczip.*;

/**
 * Builds, through the Java binding, an archive of the files named on the
 * command line (read from the current folder, stored under the names as
 * given), writes it to the file named first and says on which machine it
 * ran. Each entry gets a Unix mode and a time of its own, so the archive
 * depends on nothing but the files and the time zone: the same classes run
 * in this machine's JVM with its library and in an emulated arm64 JVM with
 * the arm64 library, and the two archives must be the same bytes.
 *
 *     java BindingArchive OUT.zip NAME...
 */
public final class BindingArchive {
    private BindingArchive() {
    }

    public static void main(String[] args) throws Exception {
        byte[] data;
        try (Archive archive = new Archive()) {
            for (int i = 1; i < args.length; i++) {
                EntryOptions options = EntryOptions.DEFAULT.withUnixMode(0100644)
                        .withModified(Instant.ofEpochSecond(1700000000L + 2 * (i - 1)));
                archive.add(args[i], Files.readAllBytes(Paths.get(args[i])), options);
            }
            data = archive.toByteArray();
        }
        Files.write(Paths.get(args[0]), data);
        System.out.println("Java " + System.getProperty("java.version") + " on " + System.getProperty("os.arch")
                + ": " + data.length + " bytes");
    }
}
