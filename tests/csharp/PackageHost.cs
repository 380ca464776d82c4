// A program that uses the binding as a consumer of the NuGet package does:
// compiled against the package's lib/<tfm>/Ravczip.Net.dll alone, and run
// where the only native library is the one in the package's runtimes/
// folder (lib/net461/ has no span overloads, so it uses none). It writes an
// archive of one fixed input, entry options included, the same on every
// system, so that the archives of the Linux and the Windows runs can be
// compared byte for byte (apart from their time stamps), and prints the native
// library that the process loaded, so that the caller can tell which copy
// served.
//
//   PackageHost OUT.zip
using System;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using Ravczip;

internal static class PackageHost
{
    private static int Main(string[] args)
    {
        byte[] archive;
        using (var zip = new Archive())
        {
            zip.Add("hello.txt", Encoding.ASCII.GetBytes("Hello from the package\n"));
            zip.Add("data/zeros.bin", new byte[100000]);
            zip.Add("data/noise.bin", Noise(5000));
            zip.Add("data/slice.bin", new ArraySegment<byte>(Noise(5000), 1000, 2000));
            zip.Add("empty/", new byte[0], new EntryOptions { Stored = true, UnixMode = 0x41ED }); // 040755
            zip.Add("caf\u00e9.txt", Encoding.ASCII.GetBytes("named in UTF-8\n"));
            zip.Add("dated.txt", Encoding.ASCII.GetBytes("stored, with a time of its own\n"), new EntryOptions
            {
                Stored = true,
                Modified = new DateTimeOffset(2001, 2, 3, 4, 5, 6, TimeSpan.Zero),
            });
            archive = zip.ToArray();
        }
        File.WriteAllBytes(args[0], archive);
        foreach (string module in NativeModules()) Console.WriteLine("loaded " + module);
        return 0;
    }

    // Linux: the files mapped into the process; Windows: its modules.
    private static string[] NativeModules()
    {
        var found = new System.Collections.Generic.List<string>();
        if (RuntimeInformation.IsOSPlatform(OSPlatform.Linux))
        {
            foreach (string line in File.ReadAllLines("/proc/self/maps"))
            {
                int start = line.IndexOf('/');
                if (start >= 0 && IsNativeLibrary(line.Substring(start)) && !found.Contains(line.Substring(start)))
                    found.Add(line.Substring(start));
            }
            return found.ToArray();
        }
        foreach (ProcessModule module in Process.GetCurrentProcess().Modules)
            if (IsNativeLibrary(module.FileName)) found.Add(module.FileName);
        return found.ToArray();
    }

    private static bool IsNativeLibrary(string path)
    {
        string name = Path.GetFileName(path);
        return string.Equals(name, "ravczip.dll", StringComparison.OrdinalIgnoreCase)
            || name.StartsWith("libravczip.so", StringComparison.Ordinal);
    }

    private static byte[] Noise(int length)
    {
        byte[] bytes = new byte[length];
        uint state = 7;
        for (int i = 0; i < length; ++i)
        {
            state = state * 1103515245 + 12345;
            bytes[i] = (byte)(state >> 24);
        }
        return bytes;
    }
}
