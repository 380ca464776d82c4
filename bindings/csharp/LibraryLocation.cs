using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Ravczip
{
    // Honours RAVCZIP_LIBRARY (a path to the library) before the runtime's own
    // search for "ravczip". Both runtimes resolve a DllImport by name when its
    // first caller is compiled or run, so this runs before any export is bound:
    //  - .NET Core 3.0 and later: the library is loaded from the path and a
    //    DllImport resolver for this assembly hands it out (NativeLibrary is
    //    reached through reflection, since Mono's class library lacks it);
    //  - Mono: a process-wide dllmap entry sends "ravczip" to the path, the
    //    same entry a <dllmap> line of a .config file would make. Loading the
    //    file beforehand would not do: Mono's search asks for it by names
    //    that never match an already loaded file elsewhere.
    internal static class LibraryLocation
    {
        internal const string Variable = "RAVCZIP_LIBRARY";

        private static readonly object Gate = new object();
        private static bool applied;
        private static IntPtr loaded;
        private static string chosen;

        internal static void Apply()
        {
            lock (Gate)
            {
                if (applied) return;
                string path = Environment.GetEnvironmentVariable(Variable);
                if (!string.IsNullOrEmpty(path)) Redirect(Path.GetFullPath(path));
                chosen = string.IsNullOrEmpty(path) ? null : Path.GetFullPath(path);
                applied = true;
            }
        }

        // The runtime's own messages name only "ravczip" or the path, and
        // neither why nor what to change; the original stays inside.
        internal static DllNotFoundException NotLoaded(DllNotFoundException e)
        {
            if (chosen != null)
                return new DllNotFoundException(Variable + " names " + chosen + ", which the runtime could not load "
                    + "as a shared library (not a library, or one for another system or architecture); "
                    + Variable + " must name the " + NativeMethods.Library + " library itself", e);
            // The runtimes ask for libravczip.so, the link for the linker, and
            // never for the SONAME file that the run-time package alone brings.
            return new DllNotFoundException("the " + NativeMethods.Library + " library was not found: set " + Variable
                + " to its path, or put it beside the program or on the system's library search path "
                + "(on Linux LD_LIBRARY_PATH or the system's library directories, as libravczip.so; "
                + "libravczip.so.0 alone, as the libravczip0 package installs it, is not looked for: "
                + "set " + Variable + " to its path or add the libravczip-dev package)", e);
        }

        internal static EntryPointNotFoundException NotRavczip(EntryPointNotFoundException e)
        {
            string file = chosen != null ? chosen + ", named by " + Variable + "," : "the library found as \""
                + NativeMethods.Library + "\"";
            return new EntryPointNotFoundException(file + " is not the " + NativeMethods.Library
                + " library: it lacks the export CZIPInitialize; set " + Variable + " to the path of the "
                + NativeMethods.Library + " library", e);
        }

        private static void Redirect(string path)
        {
            if (!File.Exists(path))
                throw new DllNotFoundException(Variable + " names " + path + ", which is not a file");
            Type nativeLibrary = Type.GetType("System.Runtime.InteropServices.NativeLibrary");
            if (nativeLibrary != null)
                UseResolver(nativeLibrary, path);
            else if (Type.GetType("Mono.Runtime") != null)
                mono_dllmap_insert(IntPtr.Zero, NativeMethods.Library, null, path, null);
            else
                throw new PlatformNotSupportedException(Variable + " is set, but this runtime offers no way to load "
                    + NativeMethods.Library + " from a chosen path; unset it and put the library on the search path");
        }

        private static void UseResolver(Type nativeLibrary, string path)
        {
            Type resolverType = nativeLibrary.Assembly.GetType("System.Runtime.InteropServices.DllImportResolver", true);
            MethodInfo resolve = typeof(LibraryLocation).GetMethod("Resolve", BindingFlags.NonPublic | BindingFlags.Static);
            try
            {
                loaded = (IntPtr)nativeLibrary.GetMethod("Load", new[] { typeof(string) }).Invoke(null, new object[] { path });
                nativeLibrary.GetMethod("SetDllImportResolver").Invoke(null, new object[] {
                    typeof(LibraryLocation).Assembly, Delegate.CreateDelegate(resolverType, resolve) });
            }
            catch (TargetInvocationException e)
            {
                if (e.InnerException is InvalidOperationException)
                    throw new InvalidOperationException(Variable + " cannot be honoured: this assembly already has a "
                        + "DllImport resolver; let it return the library for \"" + NativeMethods.Library + "\"", e.InnerException);
                throw e.InnerException;
            }
        }

        private static IntPtr Resolve(string libraryName, Assembly assembly, DllImportSearchPath? searchPath)
        {
            return libraryName == NativeMethods.Library ? loaded : IntPtr.Zero;
        }

        [DllImport("__Internal")]
        private static extern void mono_dllmap_insert(IntPtr image, string dll, string func, string targetDll, string targetFunc);
    }
}
