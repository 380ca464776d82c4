using System;
using System.IO;
using System.Text;
using Ravczip;

internal static class Hello
{
    private static void Main()
    {
        byte[] data;
        using (var archive = new Archive()) // growable
        {
            archive.Add("hello.txt", Encoding.UTF8.GetBytes("Hello, ZIP!\n"));
            // Uncompressed, with a time and a Unix mode (a file, rw-r--r--) of its own.
            archive.Add("notes.txt", Encoding.UTF8.GetBytes("Stored as it is.\n"), new EntryOptions
            {
                Stored = true,
                Modified = new DateTimeOffset(2024, 5, 1, 12, 0, 0, TimeSpan.Zero),
                UnixMode = Convert.ToInt32("100644", 8),
            });
            data = archive.ToArray();
        }
        File.WriteAllBytes("hello.zip", data);
        Console.WriteLine("wrote hello.zip: " + data.Length + " bytes");

        using (var tiny = new Archive(64)) // a fixed buffer of 64 bytes
        {
            try
            {
                tiny.Add("big.bin", new byte[4096]);
            }
            catch (RavczipException refused)
            {
                Console.WriteLine("big.bin refused: " + refused.Result.Name + ", " + refused.LastError.Name);
            }
        }
    }
}
