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
            catch (RavczipException)
            {
                Console.WriteLine("big.bin refused: 64 bytes are too few");
            }
        }
    }
}
