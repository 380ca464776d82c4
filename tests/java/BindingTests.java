// Tests of the Java binding against the real library (loaded through the
// counting stand-in, see tests/bindings/counting_library.c). Every archive
// is read back by java.util.zip (ZipFile for the central directory,
// ZipInputStream for the local headers and the CRCs), then goes to the folder
// given as the last argument and is read back there by Python's zipfile and
// unzip (tests/bindings/check_archives.py).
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
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.net.URI;
import java.nio.ByteBuffer;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.time.Instant;
import java.time.OffsetDateTime;
import java.time.ZoneOffset;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipInputStream;
import org.ravczip.Archive;
import org.ravczip.Code;
import org.ravczip.EntryOptions;
import org.ravczip.LibraryLocation;
import org.ravczip.RavczipException;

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

    /**
     * An entry as the readers are to find it: the stored name, the data, and
     * KEY=VALUE pairs on how it is stored (see check_archives.py); options
     * is what adds it.
     */
    static final class Entry {
        final byte[] name;
        final byte[] data;
        final String attributes;
        final EntryOptions options;

        Entry(byte[] name, byte[] data) {
            this(name, data, "", null);
        }

        Entry(byte[] name, byte[] data, String attributes) {
            this(name, data, attributes, null);
        }

        Entry(byte[] name, byte[] data, String attributes, EntryOptions options) {
            this.name = name;
            this.data = data;
            this.attributes = attributes;
            this.options = options;
        }

        Map<String, String> attributeMap() {
            return attributes.isEmpty() ? Map.of() : Arrays.stream(attributes.split(" "))
                    .collect(Collectors.toMap(p -> p.substring(0, p.indexOf('=')), p -> p.substring(p.indexOf('=') + 1)));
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
                    new Case("entry options: stored, levels, times and modes, read back and extracted",
                            BindingTests::entryOptions),
                    new Case("the level reaches the library", BindingTests::levels),
                    new Case("the UTF-8 flag: strings that are not ASCII, bytes only when asked", BindingTests::utf8Flag),
                    new Case("bad entry options are refused where they are made", BindingTests::badOptions),
                    new Case("byte buffers and array slices, from their position to their limit",
                            BindingTests::buffersAndSlices),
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
                    new Entry(bytes(0x63, 0x61, 0x66, 0xc3, 0xa9, 0x2e, 0x74, 0x78, 0x74), text, "utf8=yes"),
                    new Entry(bytes(0xe6, 0x97, 0xa5, 0xe6, 0x9c, 0xac, 0x2f, 0xf0, 0x9f, 0x98, 0x80), text, "utf8=yes"),
                    new Entry(bytes(0x63, 0x61, 0x66, 0xe9, 0x2e, 0x74, 0x78, 0x74), text, "utf8=no"),
                    new Entry(new byte[0], text, "utf8=no"));
        }
    }

    private static final byte[] TEXT = ascii("Options change how an entry is stored, never what it holds.\n");

    // One entry per option, and one with them all; unzip extracts the
    // archive and must restore each mode and time. TZ is set for the test
    // (see CMakeLists.txt), so local time and UTC differ.
    static void entryOptions() throws Exception {
        Instant second = OffsetDateTime.of(2001, 2, 3, 4, 5, 7, 0, ZoneOffset.UTC).toInstant(); // odd: MS-DOS keeps :06
        EntryOptions none = EntryOptions.DEFAULT;
        Entry[] cases = {
            new Entry(ascii("plain.txt"), TEXT, "method=deflated utf8=no mode=none", null),
            new Entry(ascii("stored.txt"), TEXT, "method=stored", none.withStored(true)),
            new Entry(ascii("fast.txt"), TEXT, "method=deflated", none.withLevel(1)),
            new Entry(ascii("timed.txt"), TEXT, "mtime=981173107", none.withModified(second)),
            new Entry(ascii("before-1970.txt"), TEXT, "mtime=-302443200",
                    none.withModified(OffsetDateTime.of(1960, 6, 1, 12, 0, 0, 0, ZoneOffset.UTC).toInstant())),
            new Entry(ascii("after-2038.txt"), TEXT, "mtime=2219900890",
                    none.withModified(OffsetDateTime.of(2040, 5, 6, 7, 8, 10, 0, ZoneOffset.UTC).toInstant())),
            new Entry(ascii("script.sh"), ascii("#!/bin/sh\n"), "mode=100755", none.withUnixMode(0100755)),
            new Entry(ascii("folder/"), new byte[0], "method=stored mode=40750", none.withStored(true).withUnixMode(040750)),
            new Entry(ascii("link"), ascii("stored.txt"), "method=stored mode=120777",
                    none.withStored(true).withUnixMode(0120777)),
            new Entry(ascii("everything.txt"), TEXT, "method=deflated utf8=yes mode=100600 mtime=981173107",
                    none.withLevel(5).withModified(second).withUnixMode(0100600).withUtf8(true)),
            new Entry(ascii("defaults.txt"), TEXT, "method=deflated utf8=no mode=none", none.withModified(null)),
        };
        try (Archive archive = new Archive()) {
            for (Entry entry : cases) {
                archive.add(entry.name, entry.data, entry.options);
            }
            log.write("options.zip", archive.toByteArray(), cases);
        }
    }

    // Level 1 gives more bytes than 9, and no level is 9.
    static void levels() throws Exception {
        byte[] words = words(200000);
        int[] sizes = new int[10];
        for (int level = 0; level <= 9; ++level) {
            try (Archive archive = new Archive()) {
                archive.add("words.txt", words, level == 0 ? null : EntryOptions.DEFAULT.withLevel(level));
                sizes[level] = archive.size();
                if (level == 1 || level == 6) {
                    log.write("level-" + level + ".zip", archive.toByteArray(), entry("words.txt", words));
                }
            }
        }
        check(sizes[1] > sizes[9], "level 1 gives " + sizes[1] + " bytes, level 9 " + sizes[9]);
        check(sizes[0] == sizes[9], "no level gives " + sizes[0] + " bytes, level 9 " + sizes[9]);
    }

    static void utf8Flag() throws Exception {
        byte[] cafe = bytes(0x63, 0x61, 0x66, 0xc3, 0xa9);
        EntryOptions flagged = EntryOptions.DEFAULT.withUtf8(true);
        try (Archive archive = new Archive()) {
            archive.add("donn\u00e9es.txt", TEXT);
            archive.add("plain.txt", TEXT);
            archive.add("flagged.txt", TEXT, flagged);
            archive.add("unflagged-caf\u00e9", TEXT, EntryOptions.DEFAULT.withUtf8(false));
            archive.add(cafe, TEXT);
            archive.add(cafe, TEXT, flagged);
            byte[] before = archive.toByteArray();
            // The library checks a flagged byte name: 0xE9 alone is no UTF-8.
            RavczipException refused = expect(RavczipException.class,
                    () -> archive.add(bytes(0x63, 0x61, 0x66, 0xe9), TEXT, flagged));
            checkCodes(refused, "CZIPDoActionEx", 8, "CZIP_ERROR_ADD", 9, "CZIP_LAST_INVALID");
            check(Arrays.equals(archive.toByteArray(), before), "a refused name changed the archive");
            log.write("utf8.zip", archive.toByteArray(),
                    new Entry("donn\u00e9es.txt".getBytes(StandardCharsets.UTF_8), TEXT, "utf8=yes"),
                    new Entry(ascii("plain.txt"), TEXT, "utf8=no"),
                    new Entry(ascii("flagged.txt"), TEXT, "utf8=yes"),
                    new Entry("unflagged-caf\u00e9".getBytes(StandardCharsets.UTF_8), TEXT, "utf8=no"),
                    new Entry(cafe, TEXT, "utf8=no"),
                    new Entry(cafe, TEXT, "utf8=yes"));
        }
    }

    static void badOptions() throws Exception {
        EntryOptions none = EntryOptions.DEFAULT;
        Body[] refusals = {
            () -> none.withLevel(0), () -> none.withLevel(10), () -> none.withLevel(-1),
            () -> none.withStored(true).withLevel(9), () -> none.withLevel(9).withStored(true),
            () -> none.withUnixMode(-1), () -> none.withUnixMode(0x10000),
        };
        for (Body refusal : refusals) {
            expect(IllegalArgumentException.class, refusal);
        }
        check(none.withLevel(3).level().getAsInt() == 3 && none.level().isEmpty() && !none.stored()
                && none.withUnixMode(0100644).unixMode() == 0100644 && none.modified().isEmpty()
                && none.utf8().isEmpty(), "the options do not give back what they were made with");
    }

    // Heap and direct buffers from their position to their limit, read-only
    // ones too, and array slices; bounds are checked before the library is
    // called.
    static void buffersAndSlices() throws Exception {
        byte[] block = noise(10000, 5);
        byte[] middle = Arrays.copyOfRange(block, 1234, 6234);
        ByteBuffer direct = ByteBuffer.allocateDirect(block.length).put(block);
        List<Entry> expected = new ArrayList<>();
        try (Archive archive = new Archive()) {
            ByteBuffer[] buffers = {
                ByteBuffer.wrap(block, 1234, 5000),
                ByteBuffer.wrap(block).position(1234).slice().limit(5000),
                ByteBuffer.wrap(block, 1234, 5000).asReadOnlyBuffer(),
                direct.duplicate().position(1234).limit(6234),
                direct.duplicate().position(1234).limit(6234).asReadOnlyBuffer(),
                direct.duplicate().position(1234).slice().limit(5000),
            };
            for (int i = 0; i < buffers.length; ++i) {
                ByteBuffer buffer = buffers[i];
                archive.add("buffer-" + i + ".bin", buffer, i == 0 ? EntryOptions.DEFAULT.withStored(true) : null);
                check(buffer.position() == buffer.limit(), "buffer " + i + " was not read to its limit");
                expected.add(new Entry(ascii("buffer-" + i + ".bin"), middle, i == 0 ? "method=stored" : "method=deflated"));
            }
            archive.add("emptied.bin", buffers[0]);
            archive.add("array.bin", block, 1234, 5000);
            archive.add("array-stored.bin", block, 1234, 5000, EntryOptions.DEFAULT.withStored(true));
            archive.add("array-empty.bin", block, 10000, 0);
            expected.add(entry("emptied.bin", new byte[0]));
            expected.add(entry("array.bin", middle));
            expected.add(new Entry(ascii("array-stored.bin"), middle, "method=stored"));
            expected.add(entry("array-empty.bin", new byte[0]));
            int additions = additions();
            Body[] refusals = {
                () -> archive.add("x", block, -1, 2), () -> archive.add("x", block, 9999, 2),
                () -> archive.add("x", block, 2, -1), () -> archive.add("x", block, 10001, 0),
            };
            for (Body refusal : refusals) {
                expect(IndexOutOfBoundsException.class, refusal);
            }
            expect(NullPointerException.class, () -> archive.add("x", (ByteBuffer) null));
            expect(NullPointerException.class, () -> archive.add("x", null, 0, 0));
            check(additions() == additions, "a slice out of bounds reached the library");
            ByteBuffer kept = ByteBuffer.wrap(block, 100, 50);
            try (Archive tiny = new Archive(64)) {
                expect(RavczipException.class, () -> tiny.add("big.bin", ByteBuffer.wrap(noise(4096, 7))));
                expect(RavczipException.class, () -> tiny.add("kept.bin", kept));
            }
            check(kept.position() == 100, "a refused buffer was moved to " + kept.position());
            log.write("buffers.zip", archive.toByteArray(), expected.toArray(new Entry[0]));
        }
    }

    static void fixedBufferTooSmall() throws Exception {
        try (Archive tiny = new Archive(64)) {
            checkCode(tiny.lastError(), 0, "CZIP_LAST_OK", "a new archive's last error");
            RavczipException refused = expect(RavczipException.class, () -> tiny.add("big.bin", noise(4096, 7)));
            checkCodes(refused, "CZIPDoActionEx", 8, "CZIP_ERROR_ADD", 7, "CZIP_LAST_WRITE");
            check(refused.code() == 8, "code() is not the result: " + refused.code());
            checkCode(tiny.lastError(), 7, "CZIP_LAST_WRITE", "Archive.lastError() after the refusal");
            check(refused.getMessage().contains("no room"), "the message does not say why: " + refused.getMessage());
            check(refused.getMessage().startsWith(
                    "CZIPDoActionEx returned 8 (CZIP_ERROR_ADD), last error 7 (CZIP_LAST_WRITE): "),
                    "the message does not name the codes: " + refused.getMessage());
            log.write("fixed-after-refusal.zip", tiny.toByteArray());
        }
        try (Archive belowTrailer = new Archive(10)) {
            RavczipException failed = expect(RavczipException.class, belowTrailer::toByteArray);
            // The last error is read all the same: nothing was added, so it is 0.
            checkCodes(failed, "CZIPGetBuffer", 7, "CZIP_ERROR_TRAILER", 0, "CZIP_LAST_OK");
            check(failed.getMessage().equals("CZIPGetBuffer returned 7 (CZIP_ERROR_TRAILER): the central directory "
                    + "did not fit into the archive's buffer"), "the message does not name the code: " + failed.getMessage());
        }
        byte[] small = ascii("fits");
        try (Archive roomy = new Archive(4096)) {
            expect(RavczipException.class, () -> roomy.add("big.bin", noise(8192, 7)));
            roomy.add("small.txt", small);
            checkCode(roomy.lastError(), 0, "CZIP_LAST_OK", "the last error after a successful addition");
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
            expect(NullPointerException.class, () -> archive.add("x", (byte[]) null));
            expect(NullPointerException.class, () -> archive.add("x", (byte[]) null, EntryOptions.DEFAULT));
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
        Body[] refusals = {
            () -> archive.add("b", new byte[1]),
            () -> archive.add("b", new byte[1], EntryOptions.DEFAULT.withStored(true)),
            () -> archive.add("b", ByteBuffer.allocateDirect(1)),
            () -> archive.add("b", new byte[4], 1, 2),
            archive::toByteArray,
            archive::size,
            archive::lastError,
        };
        for (Body refusal : refusals) {
            IllegalStateException refused = expect(IllegalStateException.class, refusal);
            check(refused.getMessage().equals("the archive is closed"), "the message does not say so: " + refused);
        }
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

    private static void checkCode(Code code, int value, String name, String what) {
        check(code.value() == value && name.equals(code.name()), what + " is " + code + ", expected " + value + " ("
                + name + ")");
    }

    private static void checkCodes(RavczipException e, String function, int result, String resultName, int lastError,
            String lastErrorName) {
        check(e.function().equals(function), "the failed export is " + e.function() + ", expected " + function);
        checkCode(e.result(), result, resultName, "the result");
        checkCode(e.lastError(), lastError, lastErrorName, "the last error");
    }

    /** Text from a small vocabulary, which levels compress differently. */
    private static byte[] words(int length) {
        String[] vocabulary = {"zip ", "entry ", "level ", "deflate ", "archive ", "memory ", "name ", "time ", "\n"};
        StringBuilder text = new StringBuilder();
        int state = 17;
        while (text.length() < length) {
            state = state * 1103515245 + 12345;
            text.append(vocabulary[Integer.remainderUnsigned(state >>> 16, vocabulary.length)]);
        }
        return ascii(text.substring(0, length));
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

    /**
     * Reads an archive with java.util.zip: ZipFile through the central
     * directory, ZipInputStream through the local headers, checking every
     * CRC. Unflagged names are decoded as ISO 8859-1, which maps every byte,
     * flagged ones as UTF-8, so a name reads back as expected only with the
     * right flag; the method and, where an extended timestamp is expected,
     * the exact time must agree too.
     */
    static void readWithJavaUtilZip(String file, byte[] archive, Entry[] entries, boolean anyOrder) throws IOException {
        Charset unflagged = StandardCharsets.ISO_8859_1;
        List<String> expectedNames = new ArrayList<>();
        for (Entry entry : entries) {
            boolean flagged = "yes".equals(entry.attributeMap().get("utf8"));
            expectedNames.add(new String(entry.name, flagged ? StandardCharsets.UTF_8 : unflagged));
        }
        Path path = Files.createTempFile("java-util-zip", ".zip");
        try {
            Files.write(path, archive);
            List<String> central = new ArrayList<>();
            try (ZipFile zip = new ZipFile(path.toFile(), unflagged)) {
                for (ZipEntry found : Collections.list(zip.entries())) {
                    central.add(found.getName());
                }
            }
            List<String> local = new ArrayList<>();
            try (ZipInputStream in = new ZipInputStream(new ByteArrayInputStream(archive), unflagged)) {
                for (ZipEntry found; (found = in.getNextEntry()) != null; ) {
                    byte[] data = in.readAllBytes(); // checks the CRC
                    int index = anyOrder ? expectedNames.indexOf(found.getName()) : local.size();
                    check(index >= 0 && index < entries.length, file + ": java.util.zip finds " + found.getName());
                    Entry entry = entries[index];
                    check(Arrays.equals(data, entry.data), file + ": " + found.getName() + " holds other data");
                    Map<String, String> attributes = entry.attributeMap();
                    String method = attributes.get("method");
                    check(method == null || found.getMethod() == (method.equals("stored") ? ZipEntry.STORED
                            : ZipEntry.DEFLATED), file + ": " + found.getName() + " has method " + found.getMethod());
                    String mtime = attributes.get("mtime");
                    if (mtime != null && Long.parseLong(mtime) >= 0 && Long.parseLong(mtime) <= Integer.MAX_VALUE) {
                        long seconds = found.getLastModifiedTime().to(TimeUnit.SECONDS);
                        check(seconds == Long.parseLong(mtime), file + ": " + found.getName() + " has the time " + seconds);
                    }
                    local.add(found.getName());
                }
            }
            List<String> wanted = new ArrayList<>(expectedNames);
            if (anyOrder) {
                Collections.sort(wanted);
                Collections.sort(central);
                Collections.sort(local);
            }
            check(central.equals(wanted) && local.equals(wanted), file + ": java.util.zip lists " + central + " and "
                    + local + ", expected " + wanted);
        } finally {
            Files.delete(path);
        }
    }

    /** Writes archives and the manifest that check_archives.py reads. */
    static final class ArchiveLog {
        private final Path folder;

        ArchiveLog(Path folder) {
            this.folder = folder;
        }

        void write(String file, byte[] archive, Entry... entries) throws IOException, NoSuchAlgorithmException {
            readWithJavaUtilZip(file, archive, entries, false);
            append("archive " + file, file, archive, entries);
        }

        void writeAnyOrder(String file, byte[] archive, Entry[] entries) throws IOException, NoSuchAlgorithmException {
            readWithJavaUtilZip(file, archive, entries, true);
            append("archive " + file + " any-order", file, archive, entries);
        }

        private void append(String header, String file, byte[] archive, Entry[] entries)
                throws IOException, NoSuchAlgorithmException {
            Files.write(folder.resolve(file), archive);
            StringBuilder lines = new StringBuilder(header + "\n");
            for (Entry entry : entries) {
                byte[] digest = MessageDigest.getInstance("SHA-256").digest(entry.data);
                lines.append("entry ").append(entry.name.length == 0 ? "-" : hex(entry.name)).append(' ')
                        .append(hex(digest)).append(entry.attributes.isEmpty() ? "" : " " + entry.attributes).append('\n');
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
