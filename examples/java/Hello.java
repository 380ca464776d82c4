import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import ravczip.Archive;
import ravczip.RavczipException;

final class Hello {
    public static void main(String[] args) throws IOException {
        byte[] data;
        try (Archive archive = new Archive()) { // growable
            archive.add("hello.txt", "Hello, ZIP!\n".getBytes(StandardCharsets.UTF_8));
            data = archive.toByteArray();
        }
        Files.write(Paths.get("hello.zip"), data);
        System.out.println("wrote hello.zip: " + data.length + " bytes");

        try (Archive tiny = new Archive(64)) { // a fixed buffer of 64 bytes
            tiny.add("big.bin", new byte[4096]);
        } catch (RavczipException refused) {
            System.out.println("big.bin refused: 64 bytes are too few");
        }
    }
}
