// Runs the binding's .NET way of honouring RAVCZIP_LIBRARY on Mono: the
// stand-in below has the signatures of .NET's NativeLibrary and
// DllImportResolver, and the binding finds it first, as it finds the real
// one on .NET. It records what the binding asks of it; Mono itself still
// finds the library by name (LD_LIBRARY_PATH), since nothing here changes
// how Mono binds.
//
//   mono ResolverTests.exe accepted|refused|unloadable     RAVCZIP_LIBRARY set
//   mono ResolverTests.exe packaged|packaged-refused|packaged-unloadable
//                                                          unset, with runtimes/linux-x64/native/
//                                                          libravczip.so beside the program
using System;
using System.Reflection;
using System.Runtime.InteropServices;
using Ravczip;

namespace System.Runtime.InteropServices
{
    public delegate IntPtr DllImportResolver(string libraryName, Assembly assembly, DllImportSearchPath? searchPath);

    public static class NativeLibrary
    {
        internal static readonly IntPtr Loaded = new IntPtr(4242);
        internal static string Behaviour;
        internal static string LoadedPath;
        internal static Assembly ResolverAssembly;
        internal static DllImportResolver Resolver;

        public static IntPtr Load(string libraryPath)
        {
            if (Behaviour.EndsWith("unloadable")) throw new DllNotFoundException("stand-in: cannot load " + libraryPath);
            LoadedPath = libraryPath;
            return Loaded;
        }

        public static void SetDllImportResolver(Assembly assembly, DllImportResolver resolver)
        {
            if (Behaviour.EndsWith("refused")) throw new InvalidOperationException("stand-in: a resolver is already set");
            ResolverAssembly = assembly;
            Resolver = resolver;
        }
    }
}

internal static class ResolverTests
{
    private static int Main(string[] args)
    {
        NativeLibrary.Behaviour = args[0];
        try
        {
            switch (args[0])
            {
                case "accepted": Accepted(); break;
                case "refused": Refused(); break;
                case "unloadable": Unloadable(); break;
                case "packaged": Packaged(); break;
                case "packaged-refused":
                case "packaged-unloadable": PackagedGivesWay(); break;
                default: throw new ArgumentException("unknown case " + args[0]);
            }
        }
        catch (Exception e)
        {
            Console.WriteLine("FAILED  " + args[0] + ": " + e);
            return 1;
        }
        Console.WriteLine("ok      " + args[0]);
        return 0;
    }

    private static void Accepted()
    {
        using (var archive = new Archive()) archive.Add("a.txt", new byte[] { 1 });
        string expected = System.IO.Path.GetFullPath(Environment.GetEnvironmentVariable("RAVCZIP_LIBRARY"));
        Check(NativeLibrary.LoadedPath == expected, "loaded " + NativeLibrary.LoadedPath + ", not " + expected);
        Check(NativeLibrary.ResolverAssembly == typeof(Archive).Assembly, "the resolver is not for the binding's assembly");
        Check(NativeLibrary.Resolver("ravczip", typeof(Archive).Assembly, null) == NativeLibrary.Loaded,
            "the resolver does not hand out the loaded library for ravczip");
        Check(NativeLibrary.Resolver("libc", typeof(Archive).Assembly, DllImportSearchPath.SafeDirectories) == IntPtr.Zero,
            "the resolver claims other libraries");
    }

    private static void Refused()
    {
        try
        {
            new Archive().Dispose();
        }
        catch (InvalidOperationException e)
        {
            Check(e.Message.Contains("RAVCZIP_LIBRARY") && e.Message.Contains("resolver"),
                "the message does not explain: " + e.Message);
            Check(e.InnerException != null && e.InnerException.Message.StartsWith("stand-in"), "the cause is lost");
            return;
        }
        throw new Exception("an archive was made although no resolver could be set");
    }

    private static void Unloadable()
    {
        try
        {
            new Archive().Dispose();
        }
        catch (DllNotFoundException e)
        {
            Check(e.Message.StartsWith("stand-in"), "not the loader's own exception: " + e);
            return;
        }
        throw new Exception("an archive was made although the library could not be loaded");
    }

    // The package's copy beside the assembly is loaded and handed out.
    private static void Packaged()
    {
        using (var archive = new Archive()) archive.Add("a.txt", new byte[] { 1 });
        string expected = System.IO.Path.Combine(System.IO.Path.GetDirectoryName(typeof(Archive).Assembly.Location),
            "runtimes", "linux-x64", "native", "libravczip.so");
        Check(NativeLibrary.LoadedPath == expected, "loaded " + NativeLibrary.LoadedPath + ", not " + expected);
        Check(NativeLibrary.Resolver("ravczip", typeof(Archive).Assembly, null) == NativeLibrary.Loaded,
            "the resolver does not hand out the package's library for ravczip");
    }

    // A resolver that the program set itself, or a package's copy that does
    // not load, gives way without an error: the runtime's own search serves.
    private static void PackagedGivesWay()
    {
        using (var archive = new Archive()) archive.Add("a.txt", new byte[] { 1 });
        Check(NativeLibrary.Resolver == null, "the binding set a resolver for the package's copy");
    }

    private static void Check(bool condition, string message)
    {
        if (!condition) throw new Exception(message);
    }
}
