// C# writers for the bindings benchmark (interface: bench/bindings/run.py).
//   mono Bench.exe ravczip|ravczip-options|pinvoke|ziparchive COUNTxSIZE TEXT_FILE OUT_ZIP
// Every writer reads each entry in place from the one input array.
// pinvoke calls the exports as a host without the binding would, through
// [DllImport] alone: the handle an IntPtr, the string name marshalled as
// UTF-8, the data a reference into the input, the result checked on every
// call. ravczip-options is the binding with options on every entry (one
// EntryOptions for all); they leave the library's work unchanged (level 9
// is the default level, a mode only fills two header fields).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.IO.Compression;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using Ravczip;

internal static class Bare
{
    private const string Library = "ravczip";

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern IntPtr CZIPInitialize(int initialSize);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int CZIPFinalize(IntPtr handle);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int CZIPDoAction(IntPtr handle, [MarshalAs(UnmanagedType.LPUTF8Str)] string name,
        ref byte data, int dataSize);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int CZIPGetSizeBuffer(IntPtr handle, out int archiveSize);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    internal static extern int CZIPGetBuffer(IntPtr handle, [Out] byte[] buffer, int bufferSize);

    // What a <dllmap> line of Bench.exe.config would do: "ravczip" is the
    // library that RAVCZIP_LIBRARY names. Before any Bare method is compiled.
    internal static void Locate()
    {
        mono_dllmap_insert(IntPtr.Zero, Library, null, Environment.GetEnvironmentVariable("RAVCZIP_LIBRARY"), null);
    }

    [DllImport("__Internal")]
    private static extern void mono_dllmap_insert(IntPtr image, string dll, string func, string targetDll,
        string targetFunc);
}

internal static class Bench
{
    private static byte[] WithRavczip(string[] names, byte[] input, int size)
    {
        using (var archive = new Archive())
        {
            for (int i = 0; i < names.Length; ++i)
                archive.Add(names[i], new ReadOnlySpan<byte>(input, i * size, size));
            return archive.ToArray();
        }
    }

    private static byte[] WithRavczipOptions(string[] names, byte[] input, int size)
    {
        var options = new EntryOptions { Level = 9, UnixMode = 0x81A4 };
        using (var archive = new Archive())
        {
            for (int i = 0; i < names.Length; ++i)
                archive.Add(names[i], new ReadOnlySpan<byte>(input, i * size, size), options);
            return archive.ToArray();
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static byte[] WithPInvoke(string[] names, byte[] input, int size)
    {
        IntPtr handle = Bare.CZIPInitialize(0);
        if (handle == IntPtr.Zero) throw new OutOfMemoryException("CZIPInitialize failed");
        for (int i = 0; i < names.Length; ++i)
        {
            var data = new ReadOnlySpan<byte>(input, i * size, size);
            if (Bare.CZIPDoAction(handle, names[i], ref MemoryMarshal.GetReference(data), size) != 0)
                throw new InvalidOperationException("CZIPDoAction failed");
        }
        int length;
        Bare.CZIPGetSizeBuffer(handle, out length);
        var archive = new byte[length];
        if (Bare.CZIPGetBuffer(handle, archive, length) != 0) throw new InvalidOperationException("CZIPGetBuffer failed");
        Bare.CZIPFinalize(handle);
        return archive;
    }

    // Loads the library before the clock, as the binding's first archive does.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void LoadBare()
    {
        Bare.CZIPFinalize(Bare.CZIPInitialize(0));
    }

    private static byte[] WithZipArchive(string[] names, byte[] input, int size)
    {
        var memory = new MemoryStream();
        using (var archive = new ZipArchive(memory, ZipArchiveMode.Create, true))
        {
            for (int i = 0; i < names.Length; ++i)
            {
                using (Stream entry = archive.CreateEntry(names[i], CompressionLevel.Optimal).Open())
                    entry.Write(input, i * size, size);
            }
        }
        return memory.ToArray();
    }

    private static readonly Dictionary<string, Func<string[], byte[], int, byte[]>> Writers =
        new Dictionary<string, Func<string[], byte[], int, byte[]>>
        {
            { "ravczip", WithRavczip }, { "ravczip-options", WithRavczipOptions }, { "pinvoke", WithPInvoke },
            { "ziparchive", WithZipArchive },
        };

    private static int Main(string[] args)
    {
        Func<string[], byte[], int, byte[]> writer;
        if (args.Length != 4 || !Writers.TryGetValue(args[0], out writer))
        {
            Console.Error.WriteLine("usage: Bench.exe ravczip|ravczip-options|pinvoke|ziparchive COUNTxSIZE TEXT_FILE OUT_ZIP");
            return 2;
        }
        string[] workload = args[1].Split('x');
        int count = int.Parse(workload[0], CultureInfo.InvariantCulture);
        int size = int.Parse(workload[1], CultureInfo.InvariantCulture);
        byte[] input = ReadInput(args[2], (long)count * size);
        var names = new string[count];
        for (int i = 0; i < count; ++i) names[i] = i.ToString("D6", CultureInfo.InvariantCulture) + ".txt";

        // Each loads the library before the clock.
        if (args[0].StartsWith("ravczip", StringComparison.Ordinal)) new Archive().Dispose();
        if (args[0] == "pinvoke")
        {
            Bare.Locate();
            LoadBare();
        }
        Stopwatch clock = Stopwatch.StartNew();
        byte[] archive = writer(names, input, size);
        double seconds = clock.Elapsed.TotalSeconds;

        File.WriteAllBytes(args[3], archive);
        Console.WriteLine(string.Format(CultureInfo.InvariantCulture, "{{\"seconds\": {0:R}, \"archive_bytes\": {1}}}",
            seconds, archive.Length));
        return 0;
    }

    private static byte[] ReadInput(string path, long length)
    {
        var input = new byte[length];
        using (FileStream file = File.OpenRead(path))
        {
            int done = 0;
            while (done < input.Length)
            {
                int read = file.Read(input, done, input.Length - done);
                if (read == 0) throw new IOException(path + " holds fewer than " + length + " bytes");
                done += read;
            }
        }
        return input;
    }
}
