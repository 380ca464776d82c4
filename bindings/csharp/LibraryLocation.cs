using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Ravczip
{
    // Chooses the library before any export is bound, since both runtimes
    // resolve a DllImport by name when its first caller is compiled or run.
    // First RAVCZIP_LIBRARY (a path to the library), then the copy that the
    // NuGet package brings for this system (runtimes/<rid>/native/ beside
    // this assembly, or in the package folder it was loaded from), then the
    // runtime's own search for "ravczip". A chosen file is handed out:
    //  - on .NET Core 3.0 and later, by a DllImport resolver for this
    //    assembly, with the file loaded through NativeLibrary (reached
    //    through reflection, since Mono's class library lacks it);
    //  - on Mono, by a process-wide dllmap entry that sends "ravczip" to the
    //    path, the same entry a <dllmap> line of a .config file would make.
    //    Loading the file beforehand would not do: Mono's search asks for it
    //    by names that never match an already loaded file elsewhere;
    //  - on .NET Framework and on .NET Core before 3.0, on Windows only, by
    //    loading the file beforehand: the Windows loader hands an already
    //    loaded module out for a bare name. There the runtime first tries, by
    //    full path, the assembly's folder (and .NET Core the folders of its
    //    deps.json).
    internal static class LibraryLocation
    {
        internal const string Variable = "RAVCZIP_LIBRARY";

        private static readonly object Gate = new object();
        private static bool applied;
        private static IntPtr loaded;
        private static string chosen;
        private static string packaged;

        internal static void Apply()
        {
            lock (Gate)
            {
                if (applied) return;
                string path = Environment.GetEnvironmentVariable(Variable);
                if (!string.IsNullOrEmpty(path))
                {
                    path = Path.GetFullPath(path);
                    if (!File.Exists(path))
                        throw new DllNotFoundException(Variable + " names " + path + ", which is not a file");
                    Redirect(path, true);
                    chosen = path;
                }
                else
                {
                    path = PackagedLibrary();
                    if (path != null && Redirect(path, false)) packaged = path;
                }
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
            if (packaged != null)
                return new DllNotFoundException("the " + NativeMethods.Library + " library that the package brings, "
                    + packaged + ", could not be loaded (damaged, or for another system or architecture); set "
                    + Variable + " to the path of a " + NativeMethods.Library + " library for this system", e);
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
            string file = chosen != null ? chosen + ", named by " + Variable + ","
                : packaged != null ? packaged + ", which the package brings,"
                : "the library found as \"" + NativeMethods.Library + "\"";
            return new EntryPointNotFoundException(file + " is not the " + NativeMethods.Library
                + " library: it lacks the export CZIPInitialize; set " + Variable + " to the path of the "
                + NativeMethods.Library + " library", e);
        }

        // The package's copy for this system and process, where a restore or
        // a build puts it: runtimes/<rid>/native/ beside this assembly (a
        // program's output folder), or in the package's root two folders up
        // (lib/<tfm>/ of an unpacked package). Null if there is none.
        private static string PackagedLibrary()
        {
            string rid = RuntimeIdentifier(), file = NativeFileName();
            string location = typeof(LibraryLocation).Assembly.Location;
            if (rid == null || string.IsNullOrEmpty(location)) return null;
            string folder = Path.GetDirectoryName(location);
            foreach (string root in new[] { folder, Path.Combine(folder, "..", "..") })
            {
                string candidate = Path.GetFullPath(Path.Combine(root, "runtimes", rid, "native", file));
                if (File.Exists(candidate)) return candidate;
            }
            return null;
        }

        private static string RuntimeIdentifier()
        {
            return Platform.System == null || Platform.Architecture == null ? null
                : Platform.System + "-" + Platform.Architecture;
        }

        private static string NativeFileName()
        {
            if (Platform.IsWindows) return NativeMethods.Library + ".dll";
            if (Platform.System == "osx") return "lib" + NativeMethods.Library + ".dylib";
            return "lib" + NativeMethods.Library + ".so";
        }

        // Whether the runtime will hand out the file for "ravczip". RAVCZIP_LIBRARY
        // (required) must be honoured or refused with the reason; the package's
        // copy is only skipped where it cannot be.
        private static bool Redirect(string path, bool required)
        {
            Type nativeLibrary = Type.GetType("System.Runtime.InteropServices.NativeLibrary");
            if (nativeLibrary != null) return UseResolver(nativeLibrary, path, required);
            if (Type.GetType("Mono.Runtime") != null)
            {
                mono_dllmap_insert(IntPtr.Zero, NativeMethods.Library, null, path, null);
                return true;
            }
            if (Platform.IsWindows) return LoadBeforehand(path, required);
            if (!required) return false;
            throw new PlatformNotSupportedException(Variable + " is set, but this runtime offers no way to load "
                + NativeMethods.Library + " from a chosen path; unset it and put the library on the search path");
        }

        private static bool UseResolver(Type nativeLibrary, string path, bool required)
        {
            Type resolverType = nativeLibrary.Assembly.GetType("System.Runtime.InteropServices.DllImportResolver", true);
            MethodInfo resolve = typeof(LibraryLocation).GetMethod("Resolve", BindingFlags.NonPublic | BindingFlags.Static);
            try
            {
                loaded = (IntPtr)nativeLibrary.GetMethod("Load", new[] { typeof(string) }).Invoke(null, new object[] { path });
            }
            catch (TargetInvocationException e)
            {
                // A package's copy that does not load here (another C library,
                // say) gives way to the runtime's own search.
                if (!required) return false;
                throw e.InnerException;
            }
            try
            {
                nativeLibrary.GetMethod("SetDllImportResolver").Invoke(null, new object[] {
                    typeof(LibraryLocation).Assembly, Delegate.CreateDelegate(resolverType, resolve) });
                return true;
            }
            catch (TargetInvocationException e)
            {
                // The package's copy gives way to a resolver the program set itself.
                if (!required && e.InnerException is InvalidOperationException) return false;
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

        // .NET Framework and .NET Core before 3.0 on Windows: look for
        // ravczip.dll by full path in the assembly's folder (.NET Core also in
        // those of deps.json) before they ask the loader for the bare name, which the loader matches
        // against the file names of loaded modules. A copy in those folders
        // would be bound instead of the chosen file, and so would anything for
        // a file of another name: RAVCZIP_LIBRARY is refused then, and the
        // package's copy is not needed.
        private static bool LoadBeforehand(string path, bool required)
        {
            const string OldRuntime = "this runtime (.NET Framework, or .NET Core before 3.0)";
            if (!string.Equals(Path.GetFileName(path), NativeFileName(), StringComparison.OrdinalIgnoreCase))
                throw new PlatformNotSupportedException(Variable + " names " + path + ", but " + OldRuntime
                    + " can only be given a file called " + NativeFileName() + "; copy or rename it");
            string other = FirstInHostFolders(NativeFileName(), path);
            if (other != null)
            {
                if (!required) return false;
                throw new InvalidOperationException(Variable + " names " + path + ", but " + OldRuntime + " binds "
                    + other + " first; remove that copy or unset " + Variable);
            }
            if (LoadLibraryW(path) == IntPtr.Zero)
            {
                if (!required) return false;
                throw new DllNotFoundException(Variable + " names " + path + ", which the runtime could not load "
                    + "as a shared library (Windows error " + Marshal.GetLastWin32Error() + ": not a library, or one "
                    + "for another architecture); " + Variable + " must name the " + NativeMethods.Library + " library itself");
            }
            return true;
        }

        private static string FirstInHostFolders(string file, string except)
        {
            string folders = AppContext.GetData("NATIVE_DLL_SEARCH_DIRECTORIES") as string;
            string assemblyLocation = typeof(LibraryLocation).Assembly.Location;
            if (!string.IsNullOrEmpty(assemblyLocation)) folders += ";" + Path.GetDirectoryName(assemblyLocation);
            foreach (string folder in (folders ?? "").Split(new[] { ';' }, StringSplitOptions.RemoveEmptyEntries))
            {
                string candidate = Path.GetFullPath(Path.Combine(folder, file));
                if (File.Exists(candidate) && !string.Equals(candidate, except, StringComparison.OrdinalIgnoreCase))
                    return candidate;
            }
            return null;
        }

        [DllImport("__Internal")]
        private static extern void mono_dllmap_insert(IntPtr image, string dll, string func, string targetDll, string targetFunc);

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        private static extern IntPtr LoadLibraryW(string path);
    }
}
