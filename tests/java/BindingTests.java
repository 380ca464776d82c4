// Tests of the Java binding against the real library (loaded through the
// counting stand-in, see tests/bindings/counting_library.c). Every archive
// goes to the folder given as the last argument and is read back there by
// Python's zipfile and unzip -t (tests/bindings/check_archives.py).
//
//   java BindingTests FOLDER                  every case
//   java BindingTests --search-path FOLDER    one archive, library found through jna.library.path
//   java BindingTests --loaded-from WHERE FOLDER
//                                             one archive; LibraryLocation.path() is WHERE (a path, or
//                                             the URL of a class path entry) and only that file is mapped
//   java BindingTests --unusable-library TEXT RAVCZIP_LIBRARY names a file that cannot serve: every
//                                             new Archive() throws UnsatisfiedLinkError with TEXT and
//                                             the path in its message

import com.sun.jna.NativeLibrary;
import java.io.IOException;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Arrays;
import java.util.OptionalInt;
import java.util.Set;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicReference;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import ravczip.Archive;
import ravczip.LibraryLocation;
import ravczip.RavczipException;

public final class BindingTests {
    private static ArchiveLog log;

    private BindingTests() {
    }

    interface Body {
        void run() throws Exception;
    }

    static final class Case {
        final String name;
        final Body body;

        Case(String name, Body body) {
            this.name = name;
            this.body = body;
        }
    }

    static final class Entry {
        final byte[] name;
        final byte[] data;

        Entry(byte[] name, byte[] data) {
            this.name = name;
            this.data = data;
        }
    }

    public static void main(String[] args) {
        int failures;
        if (args.length == 2 && args[0].equals("--unusable-library")) {
            failures = run(new Case("RAVCZIP_LIBRARY naming a file that cannot serve",
                    () -> unusableLibrary(args[1])));
        } else if (args.length == 3 && args[0].equals("--loaded-from")) {
            log = new ArchiveLog(Paths.get(args[2]));
            failures = run(new Case("the library loaded from " + args[1], () -> loadedFrom(args[1])));
        } else if (args.length == 2 && args[0].equals("--search-path")) {
            log = new ArchiveLog(Paths.get(args[1]));
            failures = run(new Case("found through jna.library.path", BindingTests::searchPath));
        } else {
            log = new ArchiveLog(Paths.get(args[0]));
            failures = run(
                    new Case("retrieve, add more, retrieve again", BindingTests::retrieveAddRetrieve),
                    new Case("string names are stored as UTF-8, byte names as given", BindingTests::nameRule),
                    new Case("a fixed buffer too small", BindingTests::fixedBufferTooSmall),
                    new Case("a negative initial size grows", BindingTests::negativeInitialSize),
                    new Case("a name over 65,535 bytes is refused before the library is called", BindingTests::longName),
                    new Case("NUL in a name", BindingTests::nulInName),
                    new Case("null and malformed arguments", BindingTests::wrongArguments),
                    new Case("a closed archive refuses use", BindingTests::closedArchive),
                    new Case("calls from several threads take turns", BindingTests::threadsTakeTurns),
                    new Case("a close from another thread waits for the running call", BindingTests::closeWaits),
                    new Case("forgotten archives are released by the cleaner", BindingTests::forgottenArchives));
            failures += run(new Case("every handle was released exactly once", BindingTests::everyHandleReleased));
        }
        System.exit(failures == 0 ? 0 : 1);
    }

    static void retrieveAddRetrieve() throws Exception {
        byte[] hello = ascii("Hello, ZIP!\n");
        byte[] pixels = noise(70000, 3);
        try (Archive archive = new Archive()) {
            check(liveHandles() == 1, "the archive does not come from the library RAVCZIP_LIBRARY names");
            archive.add("hello.txt", hello);
            int size = archive.size();
            byte[] first = archive.toByteArray();
            check(first.length == size, "size() " + size + " but toByteArray() gave " + first.length + " bytes");
            log.write("first.zip", first, entry("hello.txt", hello));

            archive.add("data/pixels.bin", pixels);
            archive.add("docs/empty.txt", new byte[0]);
            byte[] second = archive.toByteArray();
            check(second.length == archive.size(), "size() disagrees with toByteArray() after more entries");
            check(second.length > first.length, "the second archive is not larger");
            log.write("second.zip", second, entry("hello.txt", hello), entry("data/pixels.bin", pixels),
                    entry("docs/empty.txt", new byte[0]));
        }
    }

    static void nameRule() throws Exception {
        byte[] text = ascii("names");
        try (Archive archive = new Archive()) {
            archive.add("caf\u00e9.txt", text);
            archive.add("\u65e5\u672c/\ud83d\ude00", text);
            archive.add(bytes(0x63, 0x61, 0x66, 0xe9, 0x2e, 0x74, 0x78, 0x74), text);
            archive.add("", text);
            log.write("names.zip", archive.toByteArray(),
                    new Entry(bytes(0x63, 0x61, 0x66, 0xc3, 0xa9, 0x2e, 0x74, 0x78, 0x74), text),
                    new Entry(bytes(0xe6, 0x97, 0xa5, 0xe6, 0x9c, 0xac, 0x2f, 0xf0, 0x9f, 0x98, 0x80), text),
                    new Entry(bytes(0x63, 0x61, 0x66, 0xe9, 0x2e, 0x74, 0x78, 0x74), text),
                    new Entry(new byte[0], text));
        }
    }

    static void fixedBufferTooSmall() throws Exception {
        try (Archive tiny = new Archive(64)) {
            RavczipException refused = expect(RavczipException.class, () -> tiny.add("big.bin", noise(4096, 7)));
            check(refused.code() == 8 && refused.lastError().equals(OptionalInt.of(7)),
                    "expected result 8 with last error 7, got " + refused.getMessage());
            check(refused.getMessage().contains("no room"), "the message does not say why: " + refused.getMessage());
            check(refused.getMessage().startsWith(
                    "CZIPDoAction returned 8 (CZIP_ERROR_ADD), last error 7 (CZIP_LAST_WRITE): "),
                    "the message does not name the codes: " + refused.getMessage());
            log.write("fixed-after-refusal.zip", tiny.toByteArray());
        }
        try (Archive belowTrailer = new Archive(10)) {
            RavczipException failed = expect(RavczipException.class, belowTrailer::toByteArray);
            check(failed.code() == 7 && failed.lastError().isEmpty() && failed.function().equals("CZIPGetBuffer"),
                    "expected CZIPGetBuffer result 7 without a last error, got " + failed.getMessage());
            check(failed.getMessage().equals("CZIPGetBuffer returned 7 (CZIP_ERROR_TRAILER): the central directory "
                    + "did not fit into the archive's buffer"), "the message does not name the code: " + failed.getMessage());
        }
        byte[] small = ascii("fits");
        try (Archive roomy = new Archive(4096)) {
            roomy.add("small.txt", small);
            log.write("fixed.zip", roomy.toByteArray(), entry("small.txt", small));
        }
    }

    static void negativeInitialSize() throws Exception {
        byte[] data = noise(100000, 11);
        try (Archive archive = new Archive(-16)) {
            archive.add("grown.bin", data);
            log.write("grown.zip", archive.toByteArray(), entry("grown.bin", data));
        }
    }

    // Counted in bytes after encoding: "\u00e9" is two. The counting library
    // tells that the refused names never reached CZIPDoAction.
    static void longName() throws Exception {
        byte[] data = ascii("x");
        try (Archive archive = new Archive()) {
            archive.add("n".repeat(65535), data);
            archive.add("\u00e9".repeat(32767) + "n", data);
            archive.add(ascii("b".repeat(65535)), data);
            byte[] before = archive.toByteArray();
            int additions = additions();
            Runnable[] refusals = {
                () -> archive.add("n".repeat(65536), data),
                () -> archive.add("\u00e9".repeat(32768), data),
                () -> archive.add(ascii("b".repeat(100000)), data),
            };
            for (Runnable refusal : refusals) {
                IllegalArgumentException refused = expect(IllegalArgumentException.class, refusal::run);
                check(refused.getMessage().contains("over the 65,535-byte limit"),
                        "the refusal does not name the limit: " + refused.getMessage());
            }
            check(additions() == additions, "a refused name reached the library");
            check(Arrays.equals(archive.toByteArray(), before), "a refused name changed the archive");
            archive.add("counted", data);
            check(additions() == additions + 1, "the counting library does not count additions");
        }
    }

    static void nulInName() throws Exception {
        byte[] data = ascii("kept");
        try (Archive archive = new Archive()) {
            archive.add("kept.txt", data);
            int size = archive.size();
            expect(IllegalArgumentException.class, () -> archive.add("bad\0name", data));
            expect(IllegalArgumentException.class, () -> archive.add("trailing\0", data));
            expect(IllegalArgumentException.class, () -> archive.add(bytes(0x61, 0, 0x62), data));
            expect(IllegalArgumentException.class, () -> archive.add(bytes(0), data));
            check(archive.size() == size, "a refused name changed the archive");
            log.write("nul.zip", archive.toByteArray(), entry("kept.txt", data));
        }
    }

    static void wrongArguments() throws Exception {
        byte[] data = ascii("kept");
        try (Archive archive = new Archive()) {
            expect(NullPointerException.class, () -> archive.add((String) null, data));
            expect(NullPointerException.class, () -> archive.add((byte[]) null, data));
            expect(NullPointerException.class, () -> archive.add("x", null));
            expect(NullPointerException.class, () -> archive.add(bytes(0x78), null));
            // A surrogate without its partner, wherever it stands, has no UTF-8 form.
            for (String lone : new String[] {"lone\ud800", "\udc80", "a\ud800b", "\ude00\ud83d", "x\ud83d\ud83d"}) {
                IllegalArgumentException refused = expect(IllegalArgumentException.class, () -> archive.add(lone, data));
                check(refused.getMessage().contains("lone surrogate"), "not refused as a lone surrogate: " + refused);
            }
            archive.add("after.txt", data);
            log.write("after-wrong-arguments.zip", archive.toByteArray(), entry("after.txt", data));
        }
    }

    static void closedArchive() throws Exception {
        Archive archive = new Archive();
        archive.add("a", new byte[1]);
        archive.close();
        archive.close();
        expect(IllegalStateException.class, () -> archive.add("b", new byte[1]));
        expect(IllegalStateException.class, archive::toByteArray);
        expect(IllegalStateException.class, archive::size);
    }

    static void threadsTakeTurns() throws Exception {
        final int threads = 4;
        final int perThread = 150;
        Entry[] entries = new Entry[threads * perThread];
        for (int i = 0; i < entries.length; ++i) {
            entries[i] = entry("t" + (i / perThread) + "/" + (i % perThread), noise(3000, i));
        }
        AtomicReference<Throwable> failure = new AtomicReference<>();
        try (Archive archive = new Archive()) {
            Thread[] workers = new Thread[threads];
            for (int t = 0; t < threads; ++t) {
                int first = t * perThread;
                workers[t] = new Thread(() -> {
                    try {
                        for (int i = first; i < first + perThread; ++i) {
                            archive.add(entries[i].name, entries[i].data);
                            // Retrieval between additions of the other threads.
                            if (first == 0 && i % 10 == 0) {
                                archive.toByteArray();
                            }
                        }
                    } catch (Throwable e) {
                        failure.set(e);
                    }
                });
            }
            for (Thread worker : workers) {
                worker.start();
            }
            for (Thread worker : workers) {
                worker.join();
            }
            if (failure.get() != null) {
                throw new AssertionError("a thread failed", failure.get());
            }
            log.writeAnyOrder("threads.zip", archive.toByteArray(), entries);
        }
    }

    // The worker's additions succeed until one finds the archive closed; a
    // release under a running call would have the counting stand-in abort.
    static void closeWaits() throws Exception {
        byte[] data = noise(1 << 20, 9);
        for (int round = 0; round < 5; ++round) {
            Archive archive = new Archive();
            CountDownLatch started = new CountDownLatch(1);
            AtomicReference<Throwable> ending = new AtomicReference<>();
            Thread worker = new Thread(() -> {
                try {
                    // The lock is not fair: without the yield the worker could
                    // take it back at once, round after round, and keep the
                    // close out. The bound turns a close that never gets in
                    // into a failed check instead of a run that never ends.
                    for (int i = 0; i < 200; ++i) {
                        started.countDown();
                        archive.add("e" + i, data);
                        Thread.yield();
                    }
                } catch (Throwable e) {
                    ending.set(e);
                }
            });
            worker.start();
            started.await();
            archive.close();
            worker.join();
            Throwable end = ending.get();
            check(end instanceof IllegalStateException && end.getMessage().contains("closed"),
                    "the worker did not end on a closed archive: " + end);
        }
    }

    static void forgottenArchives() {
        for (int i = 0; i < 8; ++i) {
            new Archive().add("forgotten", new byte[16]);
        }
    }

    static void everyHandleReleased() throws Exception {
        // The cleaner runs on its own thread some time after a collection.
        int live = liveHandles();
        for (int attempt = 0; attempt < 200 && live != 0; ++attempt) {
            System.gc();
            Thread.sleep(50);
            live = liveHandles();
        }
        check(live == 0, live + " handles were never released");
    }

    static void searchPath() throws Exception {
        byte[] data = ascii("found by name");
        try (Archive archive = new Archive()) {
            archive.add("found.txt", data);
            log.write("search-path.zip", archive.toByteArray(), entry("found.txt", data));
        }
    }

    static void loadedFrom(String expected) throws Exception {
        byte[] data = ascii("found where expected");
        try (Archive archive = new Archive()) {
            archive.add("found.txt", data);
            log.write("loaded-from.zip", archive.toByteArray(), entry("found.txt", data));
        }
        check(LibraryLocation.path().equals(expected), "the library came from " + LibraryLocation.path()
                + ", expected " + expected);
        Path file = expected.startsWith("file:") ? Paths.get(new URI(expected)) : Paths.get(expected);
        Set<String> mapped;
        try (Stream<String> lines = Files.lines(Paths.get("/proc/self/maps"))) {
            mapped = lines.filter(line -> line.contains("libravczip")).map(line -> line.substring(line.indexOf('/')))
                    .collect(Collectors.toSet());
        }
        check(mapped.equals(Set.of(file.toRealPath().toString())), "the process maps " + mapped + ", expected "
                + file.toRealPath() + " alone");
    }

    // Every attempt gives the reason, not only the first.
    static void unusableLibrary(String text) throws Exception {
        String path = Paths.get(System.getenv("RAVCZIP_LIBRARY")).toAbsolutePath().toString();
        // A failed load is no reason for another error later.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            UnsatisfiedLinkError refused = expect(UnsatisfiedLinkError.class, Archive::new);
            for (String part : new String[] {text, path, "RAVCZIP_LIBRARY"}) {
                check(refused.getMessage().contains(part),
                        "attempt " + attempt + ": the message lacks \"" + part + "\": " + refused);
            }
        }
    }

    private static int liveHandles() {
        return NativeLibrary.getInstance(System.getenv("RAVCZIP_LIBRARY"))
                .getFunction("RavczipCountingLiveHandles").invokeInt(new Object[0]);
    }

    private static int additions() {
        return NativeLibrary.getInstance(System.getenv("RAVCZIP_LIBRARY"))
                .getFunction("RavczipCountingAdditions").invokeInt(new Object[0]);
    }

    private static int run(Case... cases) {
        int failures = 0;
        for (Case test : cases) {
            try {
                test.body.run();
                System.out.println("ok      " + test.name);
            } catch (Throwable e) {
                ++failures;
                System.out.println("FAILED  " + test.name + ": " + e);
                e.printStackTrace(System.out);
            }
        }
        return failures;
    }

    private static <T extends Throwable> T expect(Class<T> type, Body body) throws Exception {
        try {
            body.run();
        } catch (Throwable thrown) {
            if (type.isInstance(thrown)) {
                return type.cast(thrown);
            }
            throw new AssertionError("expected " + type.getSimpleName() + ", got " + thrown, thrown);
        }
        throw new AssertionError("expected " + type.getSimpleName() + ", nothing was thrown");
    }

    private static void check(boolean condition, String message) {
        if (!condition) {
            throw new AssertionError(message);
        }
    }

    private static byte[] ascii(String text) {
        return text.getBytes(StandardCharsets.US_ASCII);
    }

    private static byte[] bytes(int... values) {
        byte[] out = new byte[values.length];
        for (int i = 0; i < values.length; ++i) {
            out[i] = (byte) values[i];
        }
        return out;
    }

    private static Entry entry(String asciiName, byte[] data) {
        return new Entry(ascii(asciiName), data);
    }

    private static byte[] noise(int length, int seed) {
        byte[] out = new byte[length];
        int state = seed;
        for (int i = 0; i < length; ++i) {
            state = state * 1103515245 + 12345;
            out[i] = (byte) (state >>> 24);
        }
        return out;
    }

    /** Writes archives and the manifest that check_archives.py reads. */
    static final class ArchiveLog {
        private final Path folder;

        ArchiveLog(Path folder) {
            this.folder = folder;
        }

        void write(String file, byte[] archive, Entry... entries) throws IOException, NoSuchAlgorithmException {
            append("archive " + file, file, archive, entries);
        }

        void writeAnyOrder(String file, byte[] archive, Entry[] entries) throws IOException, NoSuchAlgorithmException {
            append("archive " + file + " any-order", file, archive, entries);
        }

        private void append(String header, String file, byte[] archive, Entry[] entries)
                throws IOException, NoSuchAlgorithmException {
            Files.write(folder.resolve(file), archive);
            StringBuilder lines = new StringBuilder(header + "\n");
            for (Entry entry : entries) {
                byte[] digest = MessageDigest.getInstance("SHA-256").digest(entry.data);
                lines.append("entry ").append(entry.name.length == 0 ? "-" : hex(entry.name)).append(' ')
                        .append(hex(digest)).append('\n');
            }
            Files.write(folder.resolve("manifest.txt"), lines.toString().getBytes(StandardCharsets.US_ASCII),
                    StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        }

        private static String hex(byte[] bytes) {
            StringBuilder out = new StringBuilder();
            for (byte b : bytes) {
                out.append(String.format("%02x", b & 0xff));
            }
            return out.toString();
        }
    }
}
