// Prints what java.util.zip reads of each entry: name, method, the
// modification time in seconds since 1970 and whether it is a directory.
import java.util.Collections;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

public class OptionsReader {
    public static void main(String[] args) throws Exception {
        try (ZipFile zip = new ZipFile(args[0])) {
            for (ZipEntry e : Collections.list(zip.entries())) {
                long seconds = Math.floorDiv(e.getLastModifiedTime().toMillis(), 1000L);
                System.out.println(e.getName() + "\t" + e.getMethod() + "\t" + seconds + "\t" + e.isDirectory());
            }
        }
    }
}
