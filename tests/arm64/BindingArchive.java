import java.nio.file.Files;
import java.nio.file.Paths;
// The binding's package: the one line that names it.
import org.ravczip.*;

/**
 * Builds, through the Java binding, an archive of the files named on the
 * command line (read from the current folder, stored under the names as
 * given), writes it to the file named first and says on which machine it
 * ran. The same classes run in this machine's JVM with its library and in
 * an emulated arm64 JVM with the arm64 library: the two archives may differ
 * only in their time stamps.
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
                archive.add(args[i], Files.readAllBytes(Paths.get(args[i])));
            }
            data = archive.toByteArray();
        }
        Files.write(Paths.get(args[0]), data);
        System.out.println("Java " + System.getProperty("java.version") + " on " + System.getProperty("os.arch")
                + ": " + data.length + " bytes");
    }
}
