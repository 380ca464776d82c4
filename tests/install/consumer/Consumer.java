// Builds a one-entry archive with the jar's classes, writes it to the file
// named by the argument and prints where the library came from. Run as a
// single source file: java -cp jna.jar:ravczip-X.Y.Z.jar Consumer.java OUT.zip
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import org.ravczip.Archive;
import org.ravczip.LibraryLocation;

public final class Consumer {
    private Consumer() {
    }

    public static void main(String[] args) throws Exception {
        try (Archive archive = new Archive()) {
            archive.add("consumer.txt", "installed and found\n".getBytes(StandardCharsets.US_ASCII));
            Files.write(Paths.get(args[0]), archive.toByteArray());
        }
        System.out.println(LibraryLocation.path());
    }
}
