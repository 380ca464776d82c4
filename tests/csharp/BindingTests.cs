// Tests of the C# binding against the real library (loaded through the
// counting stand-in, see tests/bindings/counting_library.c). Every archive
// goes to the folder given as the last argument and is read back there by
// Python's zipfile and unzip -t (tests/bindings/check_archives.py).
//
//   mono BindingTests.exe FOLDER                      every case
//   mono BindingTests.exe --search-path FOLDER        one archive, library found by name
//   BindingTests --without-counting FOLDER            every case, with the library the binding finds
//                                                     (no counting stand-in: .NET on Windows)
//   mono BindingTests.exe --unusable-library TYPE TEXT no library can serve (RAVCZIP_LIBRARY names a file
//                                                     that cannot, or is unset and the search finds none):
//                                                     every new Archive() throws TYPE, with TEXT and the
//                                                     variable (and the path it names) in its message
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Security.Cryptography;
using System.Text;
using System.Threading;
using Ravczip;

internal static class BindingTests
{
    private static ArchiveLog log;
    // Whether the library is the counting stand-in, which tracks live handles.
    private static bool counting = true;

    private static int Main(string[] args)
    {
        if (args.Length == 3 && args[0] == "--unusable-library") return UnusableLibrary(args[1], args[2]);
        if (args.Length == 2 && args[0] == "--search-path")
        {
            log = new ArchiveLog(args[1]);
            return Run(new Case("found through the search path", SearchPath));
        }
        counting = !(args.Length == 2 && args[0] == "--without-counting");
        log = new ArchiveLog(args[args.Length - 1]);
        int failures = Run(
            new Case("retrieve, add more, retrieve again", RetrieveAddRetrieve),
            new Case("string names are stored as UTF-8, byte names as given", NameRule),
            new Case("entry options: stored, levels, times and modes, read back and extracted", EntryOptionsCase),
            new Case("the level reaches the library", Levels),
            new Case("the UTF-8 flag: strings that are not ASCII, bytes only when asked", Utf8Flag),
            new Case("bad entry options are refused before the library is called", BadOptions),
            new Case("array segments and spans, sliced and empty", SliceData),
            new Case("a fixed buffer too small", FixedBufferTooSmall),
            new Case("a negative initial size grows", NegativeInitialSize),
            new Case("a name over 65,535 bytes is refused before the library is called", LongName),
            new Case("NUL in a name", NulInName),
            new Case("null and malformed arguments", WrongArguments),
            new Case("a disposed archive refuses use", DisposedArchive),
            new Case("calls from several threads take turns", ThreadsTakeTurns),
            new Case("a Dispose from another thread waits for the running call", DisposeWaits),
            new Case("forgotten archives are released by their finalizers", ForgottenArchives));
        if (counting) failures += Run(new Case("every handle was released exactly once", EveryHandleReleased));
        return failures == 0 ? 0 : 1;
    }

    private static void RetrieveAddRetrieve()
    {
        byte[] hello = Ascii("Hello, ZIP!\n");
        byte[] pixels = Noise(70000, 3);
        using (var archive = new Archive())
        {
            if (counting) Check(LiveHandles() == 1, "the archive does not come from the library RAVCZIP_LIBRARY names");
            archive.Add("hello.txt", hello);
            int size = archive.Size;
            byte[] first = archive.ToArray();
            Check(first.Length == size, "Size " + size + " but ToArray gave " + first.Length + " bytes");
            log.Write("first.zip", first, Entry("hello.txt", hello));

            archive.Add("data/pixels.bin", pixels);
            archive.Add("docs/empty.txt", new byte[0]);
            byte[] second = archive.ToArray();
            Check(second.Length == archive.Size, "Size disagrees with ToArray after more entries");
            Check(second.Length > first.Length, "the second archive is not larger");
            log.Write("second.zip", second, Entry("hello.txt", hello), Entry("data/pixels.bin", pixels),
                Entry("docs/empty.txt", new byte[0]));
        }
    }

    private static void NameRule()
    {
        byte[] text = Ascii("names");
        using (var archive = new Archive())
        {
            archive.Add("caf\u00e9.txt", text);
            archive.Add("\u65e5\u672c/\U0001F600", text);
            archive.Add(new byte[] { 0x63, 0x61, 0x66, 0xe9, 0x2e, 0x74, 0x78, 0x74 }, text);
            archive.Add("", text);
            log.Write("names.zip", archive.ToArray(),
                new Expected(new byte[] { 0x63, 0x61, 0x66, 0xc3, 0xa9, 0x2e, 0x74, 0x78, 0x74 }, text, "utf8=yes"),
                new Expected(new byte[] { 0xe6, 0x97, 0xa5, 0xe6, 0x9c, 0xac, 0x2f, 0xf0, 0x9f, 0x98, 0x80 }, text, "utf8=yes"),
                new Expected(new byte[] { 0x63, 0x61, 0x66, 0xe9, 0x2e, 0x74, 0x78, 0x74 }, text, "utf8=no"),
                new Expected(new byte[0], text, "utf8=no"));
        }
    }

    private static readonly byte[] Text = Ascii("Options change how an entry is stored, never what it holds.\n");

    // One entry per option, and one with them all; unzip extracts the
    // archive and must restore each mode and time. TZ is set for the test
    // (see CMakeLists.txt), so local time and UTC differ.
    private static void EntryOptionsCase()
    {
        var second = new DateTimeOffset(2001, 2, 3, 4, 5, 7, TimeSpan.Zero); // odd: MS-DOS time keeps 4:05:06
        var cases = new[] {
            new Expected(Ascii("plain.txt"), Text, "method=deflated utf8=no mode=none", null),
            new Expected(Ascii("stored.txt"), Text, "method=stored", new EntryOptions { Stored = true }),
            new Expected(Ascii("fast.txt"), Text, "method=deflated", new EntryOptions { Level = 1 }),
            new Expected(Ascii("timed.txt"), Text, "mtime=981173107", new EntryOptions { Modified = second }),
            new Expected(Ascii("same-instant.txt"), Text, "mtime=981173107",
                new EntryOptions { Modified = second.ToOffset(TimeSpan.FromHours(-5)) }),
            new Expected(Ascii("before-1970.txt"), Text, "mtime=-302443200",
                new EntryOptions { Modified = new DateTimeOffset(1960, 6, 1, 12, 0, 0, TimeSpan.Zero) }),
            new Expected(Ascii("after-2038.txt"), Text, "mtime=2219900890",
                new EntryOptions { Modified = new DateTimeOffset(2040, 5, 6, 7, 8, 10, TimeSpan.Zero) }),
            new Expected(Ascii("script.sh"), Ascii("#!/bin/sh\n"), "mode=100755",
                new EntryOptions { UnixMode = Octal("100755") }),
            new Expected(Ascii("folder/"), new byte[0], "method=stored mode=40750",
                new EntryOptions { Stored = true, UnixMode = Octal("40750") }),
            new Expected(Ascii("link"), Ascii("stored.txt"), "method=stored mode=120777",
                new EntryOptions { Stored = true, UnixMode = Octal("120777") }),
            new Expected(Ascii("everything.txt"), Text, "method=deflated utf8=yes mode=100600 mtime=981173107",
                new EntryOptions { Level = 5, Modified = second, UnixMode = Octal("100600"), Utf8 = true }),
            new Expected(Ascii("defaults.txt"), Text, "method=deflated utf8=no mode=none", new EntryOptions()),
        };
        using (var archive = new Archive())
        {
            foreach (Expected entry in cases) archive.Add(entry.Name, entry.Data, entry.Options);
            log.Write("options.zip", archive.ToArray(), cases);
        }
    }

    // Each level through each kind of data: level 1 gives more bytes than 9,
    // and no level is 9.
    private static void Levels()
    {
        byte[] words = Words(200000);
        int[] sizes = new int[10];
        for (int level = 0; level <= 9; ++level)
        {
            using (var archive = new Archive())
            {
                var options = level == 0 ? null : new EntryOptions { Level = level };
                archive.Add("words.txt", words, options);
                sizes[level] = archive.Size;
                if (level == 1 || level == 6) log.Write("level-" + level + ".zip", archive.ToArray(), Entry("words.txt", words));
            }
        }
        Check(sizes[1] > sizes[9], "level 1 gives " + sizes[1] + " bytes, level 9 " + sizes[9]);
        Check(sizes[0] == sizes[9], "no level gives " + sizes[0] + " bytes, level 9 " + sizes[9]);
    }

    private static void Utf8Flag()
    {
        byte[] cafe = { 0x63, 0x61, 0x66, 0xc3, 0xa9 };
        using (var archive = new Archive())
        {
            archive.Add("donn\u00e9es.txt", Text);
            archive.Add("plain.txt", Text);
            archive.Add("flagged.txt", Text, new EntryOptions { Utf8 = true });
            archive.Add("unflagged-caf\u00e9", Text, new EntryOptions { Utf8 = false });
            archive.Add(cafe, Text);
            archive.Add(cafe, Text, new EntryOptions { Utf8 = true });
            byte[] before = archive.ToArray();
            // The library checks a flagged byte name: 0xE9 alone is no UTF-8.
            var refused = Expect<RavczipException>(() => archive.Add(new byte[] { 0x63, 0x61, 0x66, 0xe9 }, Text,
                new EntryOptions { Utf8 = true }));
            CheckCodes(refused, "CZIPDoActionEx", 8, "CZIP_ERROR_ADD", 9, "CZIP_LAST_INVALID");
            Check(Convert.ToBase64String(archive.ToArray()) == Convert.ToBase64String(before),
                "a refused name changed the archive");
            log.Write("utf8.zip", archive.ToArray(),
                new Expected(Encoding.UTF8.GetBytes("donn\u00e9es.txt"), Text, "utf8=yes"),
                new Expected(Ascii("plain.txt"), Text, "utf8=no"),
                new Expected(Ascii("flagged.txt"), Text, "utf8=yes"),
                new Expected(Encoding.UTF8.GetBytes("unflagged-caf\u00e9"), Text, "utf8=no"),
                new Expected(cafe, Text, "utf8=no"),
                new Expected(cafe, Text, "utf8=yes"));
        }
    }

    private static void BadOptions()
    {
        var bad = new[] {
            new EntryOptions { Level = 0 }, new EntryOptions { Level = 10 }, new EntryOptions { Level = -1 },
            new EntryOptions { Stored = true, Level = 9 }, new EntryOptions { UnixMode = -1 },
            new EntryOptions { UnixMode = 0x10000 },
        };
        using (var archive = new Archive())
        {
            int additions = counting ? Additions() : 0;
            foreach (EntryOptions options in bad)
            {
                var refused = Expect<ArgumentException>(() => archive.Add("x", Text, options));
                Check(refused.ParamName == "options", "the refusal does not name the options: " + refused.Message);
            }
            if (counting) Check(Additions() == additions, "bad options reached the library");
            log.Write("after-bad-options.zip", archive.ToArray());
        }
    }

    // Array segments everywhere, spans where the build has them: slices,
    // empty ones, and with options.
    private static void SliceData()
    {
        byte[] block = Noise(10000, 5);
        byte[] middle = new byte[5000];
        Array.Copy(block, 1234, middle, 0, middle.Length);
        var expected = new List<Expected>();
        using (var archive = new Archive())
        {
            archive.Add("segment.bin", new ArraySegment<byte>(block, 1234, 5000));
            archive.Add("empty-segment.bin", new ArraySegment<byte>(block, 10000, 0));
            archive.Add("stored-segment.bin", new ArraySegment<byte>(block, 1234, 5000), new EntryOptions { Stored = true });
            expected.Add(Entry("segment.bin", middle));
            expected.Add(Entry("empty-segment.bin", new byte[0]));
            expected.Add(new Expected(Ascii("stored-segment.bin"), middle, "method=stored"));
#if !NETFRAMEWORK
            archive.Add("span.bin", new ReadOnlySpan<byte>(block, 1234, 5000));
            archive.Add("default-span.bin", default(ReadOnlySpan<byte>));
            archive.Add("whole-span.bin", new ReadOnlySpan<byte>(block));
            archive.Add("stored-span.bin", new ReadOnlySpan<byte>(block, 1234, 5000), new EntryOptions { Stored = true });
            expected.Add(Entry("span.bin", middle));
            expected.Add(Entry("default-span.bin", new byte[0]));
            expected.Add(Entry("whole-span.bin", block));
            expected.Add(new Expected(Ascii("stored-span.bin"), middle, "method=stored"));
#endif
            log.Write("slices.zip", archive.ToArray(), expected.ToArray());
        }
    }

    private static void FixedBufferTooSmall()
    {
        using (var tiny = new Archive(64))
        {
            Check(tiny.LastError.Value == 0 && tiny.LastError.Name == "CZIP_LAST_OK",
                "a new archive's last error is " + tiny.LastError);
            var refused = Expect<RavczipException>(() => tiny.Add("big.bin", Noise(4096, 7)));
            CheckCodes(refused, "CZIPDoActionEx", 8, "CZIP_ERROR_ADD", 7, "CZIP_LAST_WRITE");
            Check(refused.Code == 8, "Code is not the result: " + refused.Code);
            Check(tiny.LastError.Value == 7 && tiny.LastError.Name == "CZIP_LAST_WRITE",
                "Archive.LastError after the refusal is " + tiny.LastError);
            Check(refused.Message.Contains("no room"), "the message does not say why: " + refused.Message);
            Check(refused.Message.StartsWith("CZIPDoActionEx returned 8 (CZIP_ERROR_ADD), last error 7 (CZIP_LAST_WRITE): "),
                "the message does not name the codes: " + refused.Message);
            log.Write("fixed-after-refusal.zip", tiny.ToArray());
        }
        using (var belowTrailer = new Archive(10))
        {
            var failed = Expect<RavczipException>(() => belowTrailer.ToArray());
            // The last error is read all the same: nothing was added, so it is 0.
            CheckCodes(failed, "CZIPGetBuffer", 7, "CZIP_ERROR_TRAILER", 0, "CZIP_LAST_OK");
            Check(failed.Message == "CZIPGetBuffer returned 7 (CZIP_ERROR_TRAILER): the central directory did not fit "
                + "into the archive's buffer", "the message does not name the code: " + failed.Message);
        }
        byte[] small = Ascii("fits");
        using (var roomy = new Archive(4096))
        {
            Expect<RavczipException>(() => roomy.Add("big.bin", Noise(8192, 7)));
            roomy.Add("small.txt", small);
            Check(roomy.LastError.Value == 0, "a successful addition leaves the last error " + roomy.LastError);
            log.Write("fixed.zip", roomy.ToArray(), Entry("small.txt", small));
        }
    }

    private static void NegativeInitialSize()
    {
        byte[] data = Noise(100000, 11);
        using (var archive = new Archive(-16))
        {
            archive.Add("grown.bin", data);
            log.Write("grown.zip", archive.ToArray(), Entry("grown.bin", data));
        }
    }

    // Counted in bytes after encoding: "\u00e9" is two. The counting library
    // tells that the refused names never reached CZIPDoAction.
    private static void LongName()
    {
        byte[] data = Ascii("x");
        using (var archive = new Archive())
        {
            archive.Add(new string('n', 65535), data);
            archive.Add(new string('\u00e9', 32767) + "n", new ArraySegment<byte>(data));
            archive.Add(Ascii(new string('b', 65535)), data);
            byte[] before = archive.ToArray();
            int additions = counting ? Additions() : 0;
            var refusals = new Action[] {
                () => archive.Add(new string('n', 65536), data),
                () => archive.Add(new string('\u00e9', 32768), new ArraySegment<byte>(data)),
                () => archive.Add(Ascii(new string('b', 100000)), data),
            };
            foreach (Action refusal in refusals)
            {
                var refused = Expect<ArgumentException>(refusal);
                Check(refused.ParamName == "name" && refused.Message.Contains("over the 65,535-byte limit"),
                    "the refusal does not name the limit: " + refused.Message);
            }
            if (counting) Check(Additions() == additions, "a refused name reached the library");
            Check(Convert.ToBase64String(archive.ToArray()) == Convert.ToBase64String(before),
                "a refused name changed the archive");
            archive.Add("counted", data);
            if (counting) Check(Additions() == additions + 1, "the counting library does not count additions");
        }
    }

    private static void NulInName()
    {
        byte[] data = Ascii("kept");
        using (var archive = new Archive())
        {
            archive.Add("kept.txt", data);
            int size = archive.Size;
            Expect<ArgumentException>(() => archive.Add("bad\0name", data));
            Expect<ArgumentException>(() => archive.Add("trailing\0", new ArraySegment<byte>(data)));
            Expect<ArgumentException>(() => archive.Add(new byte[] { 0x61, 0, 0x62 }, data));
            Expect<ArgumentException>(() => archive.Add(new byte[] { 0 }, data));
            Check(archive.Size == size, "a refused name changed the archive");
            // Not nul.zip: Windows reserves the name NUL with any extension.
            log.Write("nul-in-name.zip", archive.ToArray(), Entry("kept.txt", data));
        }
    }

    private static void WrongArguments()
    {
        byte[] data = Ascii("kept");
        using (var archive = new Archive())
        {
            Expect<ArgumentNullException>(() => archive.Add((string)null, data));
            Expect<ArgumentNullException>(() => archive.Add((string)null, new ArraySegment<byte>(data)));
            Expect<ArgumentNullException>(() => archive.Add("x", default(ArraySegment<byte>)));
            Expect<ArgumentNullException>(() => archive.Add((byte[])null, data, new EntryOptions()));
            Expect<ArgumentNullException>(() => archive.Add((byte[])null, data));
            Expect<ArgumentNullException>(() => archive.Add("x", (byte[])null));
            Expect<ArgumentNullException>(() => archive.Add(new byte[] { 0x78 }, null));
            var surrogate = Expect<ArgumentException>(() => archive.Add("lone\ud800", data));
            Check(!(surrogate is ArgumentNullException), "a lone surrogate reported as a null argument");
            archive.Add("after.txt", data);
            log.Write("after-wrong-arguments.zip", archive.ToArray(), Entry("after.txt", data));
        }
    }

    private static void DisposedArchive()
    {
        var archive = new Archive();
        archive.Add("a", new byte[1]);
        archive.Dispose();
        archive.Dispose();
        var refusals = new Action[] {
            () => archive.Add("b", new byte[1]),
            () => archive.Add("b", new byte[1], new EntryOptions { Stored = true }),
            () => archive.ToArray(),
            () => { int unused = archive.Size; },
            () => { Code unused = archive.LastError; },
        };
        foreach (Action refusal in refusals)
        {
            var refused = Expect<ObjectDisposedException>(refusal);
            Check(refused.Message.Contains("the archive is closed"), "the message does not say so: " + refused.Message);
        }
    }

    private static void ThreadsTakeTurns()
    {
        const int threads = 4, perThread = 150;
        var entries = new KeyValuePair<byte[], byte[]>[threads * perThread];
        for (int i = 0; i < entries.Length; ++i)
            entries[i] = Entry("t" + (i / perThread) + "/" + (i % perThread), Noise(3000, (uint)i));
        Exception failure = null;
        using (var archive = new Archive())
        {
            var workers = new Thread[threads];
            for (int t = 0; t < threads; ++t)
            {
                int first = t * perThread;
                workers[t] = new Thread(() =>
                {
                    try
                    {
                        for (int i = first; i < first + perThread; ++i)
                        {
                            archive.Add(entries[i].Key, entries[i].Value);
                            // Retrieval between additions of the other threads.
                            if (first == 0 && i % 10 == 0) archive.ToArray();
                        }
                    }
                    catch (Exception e)
                    {
                        failure = e;
                    }
                });
            }
            foreach (Thread worker in workers) worker.Start();
            foreach (Thread worker in workers) worker.Join();
            if (failure != null) throw new Exception("a thread failed", failure);
            log.WriteAnyOrder("threads.zip", archive.ToArray(), entries);
        }
    }

    // The worker's additions succeed until one finds the archive disposed; a
    // release under a running call would have the counting stand-in abort.
    private static void DisposeWaits()
    {
        byte[] data = Noise(1 << 20, 9);
        for (int round = 0; round < 5; ++round)
        {
            var archive = new Archive();
            var started = new ManualResetEventSlim();
            Exception ending = null;
            var worker = new Thread(() =>
            {
                try
                {
                    // The lock is not fair: without the yield the worker could
                    // take it back at once, round after round, and keep the
                    // Dispose out. The bound turns a Dispose that never gets in
                    // into a failed check instead of a run that never ends.
                    for (int i = 0; i < 200; ++i)
                    {
                        started.Set();
                        archive.Add("e" + i, data);
                        Thread.Yield();
                    }
                }
                catch (Exception e)
                {
                    ending = e;
                }
            });
            worker.Start();
            started.Wait();
            archive.Dispose();
            worker.Join();
            Check(ending is ObjectDisposedException, "the worker did not end on a disposed archive: " + ending);
        }
    }

    private static void ForgottenArchives()
    {
        // On their own thread, so no stale reference on this stack keeps them.
        var thread = new Thread(() =>
        {
            for (int i = 0; i < 8; ++i) new Archive().Add("forgotten", new byte[16]);
        });
        thread.Start();
        thread.Join();
        CollectGarbage();
    }

    private static void EveryHandleReleased()
    {
        CollectGarbage();
        int live = LiveHandles();
        Check(live == 0, live + " handles were never released");
    }

    private static void SearchPath()
    {
        byte[] data = Ascii("found by name");
        using (var archive = new Archive())
        {
            archive.Add("found.txt", data);
            log.Write("search-path.zip", archive.ToArray(), Entry("found.txt", data));
        }
    }

    private static int UnusableLibrary(string type, string text)
    {
        return Run(new Case("a library that cannot serve", () =>
        {
            string variable = Environment.GetEnvironmentVariable("RAVCZIP_LIBRARY");
            var parts = new List<string> { text, "RAVCZIP_LIBRARY" };
            if (!string.IsNullOrEmpty(variable)) parts.Add(Path.GetFullPath(variable));
            for (int attempt = 0; attempt < 2; ++attempt) // a failed load is no reason for another error later
            {
                var refused = Expect<Exception>(() => new Archive());
                Check(refused.GetType().Name == type, "expected " + type + ", got " + refused);
                foreach (string part in parts)
                    Check(refused.Message.Contains(part), "the message lacks \"" + part + "\": " + refused.Message);
            }
        }));
    }

    private static void CollectGarbage()
    {
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
    }

    // Bound only when first called, after the binding has chosen the library.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static int LiveHandles()
    {
        return RavczipCountingLiveHandles();
    }

    [DllImport("ravczip", CallingConvention = CallingConvention.Cdecl)]
    private static extern int RavczipCountingLiveHandles();

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static int Additions()
    {
        return RavczipCountingAdditions();
    }

    [DllImport("ravczip", CallingConvention = CallingConvention.Cdecl)]
    private static extern int RavczipCountingAdditions();

    private struct Case
    {
        internal readonly string Name;
        internal readonly Action Body;

        internal Case(string name, Action body)
        {
            Name = name;
            Body = body;
        }
    }

    private static int Run(params Case[] cases)
    {
        int failures = 0;
        foreach (Case test in cases)
        {
            try
            {
                test.Body();
                Console.WriteLine("ok      " + test.Name);
            }
            catch (Exception e)
            {
                ++failures;
                Console.WriteLine("FAILED  " + test.Name + ": " + e);
            }
        }
        return failures;
    }

    private static void CheckCodes(RavczipException e, string function, int result, string resultName, int lastError,
        string lastErrorName)
    {
        Check(e.Function == function && e.Result.Value == result && e.Result.Name == resultName
            && e.LastError.Value == lastError && e.LastError.Name == lastErrorName,
            "expected " + function + " " + result + " (" + resultName + ") with last error " + lastError + " ("
            + lastErrorName + "), got " + e.Function + " " + e.Result + " with last error " + e.LastError);
    }

    private static int Octal(string digits)
    {
        return Convert.ToInt32(digits, 8);
    }

    // Text from a small vocabulary, which levels compress differently.
    private static byte[] Words(int length)
    {
        string[] vocabulary = { "zip ", "entry ", "level ", "deflate ", "archive ", "memory ", "name ", "time ", "\n" };
        var text = new StringBuilder();
        uint state = 17;
        while (text.Length < length)
        {
            state = state * 1103515245 + 12345;
            text.Append(vocabulary[(state >> 16) % (uint)vocabulary.Length]);
        }
        return Ascii(text.ToString(0, length));
    }

    private static T Expect<T>(Action action) where T : Exception
    {
        try
        {
            action();
        }
        catch (T expected)
        {
            return expected;
        }
        throw new Exception("expected " + typeof(T).Name + ", nothing was thrown");
    }

    private static void Check(bool condition, string message)
    {
        if (!condition) throw new Exception(message);
    }

    private static byte[] Ascii(string text)
    {
        return Encoding.ASCII.GetBytes(text);
    }

    private static KeyValuePair<byte[], byte[]> Entry(string asciiName, byte[] data)
    {
        return new KeyValuePair<byte[], byte[]>(Ascii(asciiName), data);
    }

    private static byte[] Noise(int length, uint seed)
    {
        byte[] bytes = new byte[length];
        uint state = seed;
        for (int i = 0; i < length; ++i)
        {
            state = state * 1103515245 + 12345;
            bytes[i] = (byte)(state >> 24);
        }
        return bytes;
    }

    // An entry as check_archives.py is to find it: the stored name, the data,
    // and KEY=VALUE pairs on how it is stored; Options is what adds it.
    private sealed class Expected
    {
        internal readonly byte[] Name;
        internal readonly byte[] Data;
        internal readonly string Attributes;
        internal readonly EntryOptions Options;

        internal Expected(byte[] name, byte[] data, string attributes = "", EntryOptions options = null)
        {
            Name = name;
            Data = data;
            Attributes = attributes;
            Options = options;
        }

        public static implicit operator Expected(KeyValuePair<byte[], byte[]> entry)
        {
            return new Expected(entry.Key, entry.Value);
        }
    }

    // Writes archives and the manifest that check_archives.py reads.
    private sealed class ArchiveLog
    {
        private readonly string folder;

        internal ArchiveLog(string folder)
        {
            this.folder = folder;
        }

        internal void Write(string file, byte[] archive, params Expected[] entries)
        {
            Append("archive " + file, file, archive, entries);
        }

        internal void WriteAnyOrder(string file, byte[] archive, KeyValuePair<byte[], byte[]>[] entries)
        {
            Append("archive " + file + " any-order", file, archive, Array.ConvertAll(entries, e => (Expected)e));
        }

        private void Append(string header, string file, byte[] archive, Expected[] entries)
        {
            File.WriteAllBytes(Path.Combine(folder, file), archive);
            var lines = new StringBuilder(header + "\n");
            using (SHA256 sha = SHA256.Create())
            {
                foreach (var entry in entries)
                    lines.Append(("entry " + Hex(entry.Name) + " " + Hex(sha.ComputeHash(entry.Data)) + " "
                        + entry.Attributes).TrimEnd() + "\n");
            }
            File.AppendAllText(Path.Combine(folder, "manifest.txt"), lines.ToString());
        }

        private static string Hex(byte[] bytes)
        {
            return bytes.Length == 0 ? "-" : BitConverter.ToString(bytes).Replace("-", "").ToLowerInvariant();
        }
    }
}
