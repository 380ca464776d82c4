// C# writers for the bindings benchmark (interface: bench/bindings/run.py).
//   mono Bench.exe ravczip|ziparchive COUNTxSIZE TEXT_FILE OUT_ZIP
// Both writers read each entry in place from the one input array.
using System;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.IO.Compression;
using Ravczip;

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

    private static int Main(string[] args)
    {
        if (args.Length != 4 || (args[0] != "ravczip" && args[0] != "ziparchive"))
        {
            Console.Error.WriteLine("usage: Bench.exe ravczip|ziparchive COUNTxSIZE TEXT_FILE OUT_ZIP");
            return 2;
        }
        string[] workload = args[1].Split('x');
        int count = int.Parse(workload[0], CultureInfo.InvariantCulture);
        int size = int.Parse(workload[1], CultureInfo.InvariantCulture);
        byte[] input = ReadInput(args[2], (long)count * size);
        var names = new string[count];
        for (int i = 0; i < count; ++i) names[i] = i.ToString("D6", CultureInfo.InvariantCulture) + ".txt";

        if (args[0] == "ravczip") new Archive().Dispose(); // loads the library before the clock
        Stopwatch clock = Stopwatch.StartNew();
        byte[] archive = args[0] == "ravczip" ? WithRavczip(names, input, size) : WithZipArchive(names, input, size);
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
