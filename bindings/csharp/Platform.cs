using System;
using System.Runtime.InteropServices;

namespace Ravczip
{
    // The system and the process's architecture as runtime identifiers spell
    // them ("win", "linux", "osx"; "x64", "x86", "arm64", "arm"), or null for
    // one that has no spelling here.
    internal static class Platform
    {
#if !NETFRAMEWORK
        internal static readonly string System = RuntimeInformation.IsOSPlatform(OSPlatform.Windows) ? "win"
            : RuntimeInformation.IsOSPlatform(OSPlatform.Linux) ? "linux"
            : RuntimeInformation.IsOSPlatform(OSPlatform.OSX) ? "osx" : null;

        internal static readonly string Architecture = Spelled(RuntimeInformation.ProcessArchitecture.ToString());
#else
        // The .NET Framework build references nothing that .NET Framework
        // 4.6.1 lacks. RuntimeInformation came into its mscorlib with 4.7.1
        // (Mono's has it too), so it is looked up by name; without it, the
        // runtime is a .NET Framework before 4.7.1, which runs on Windows
        // for x86 and x64 alone.
        private static readonly Type Information = Type.GetType("System.Runtime.InteropServices.RuntimeInformation");

        internal static readonly string System = Information == null ? "win"
            : IsPlatform("Windows") ? "win" : IsPlatform("Linux") ? "linux" : IsPlatform("OSX") ? "osx" : null;

        internal static readonly string Architecture = Information == null ? (IntPtr.Size == 8 ? "x64" : "x86")
            : Spelled(Information.GetProperty("ProcessArchitecture").GetValue(null, null).ToString());

        private static bool IsPlatform(string name)
        {
            Type platform = Information.Assembly.GetType("System.Runtime.InteropServices.OSPlatform", true);
            object value = platform.GetProperty(name).GetValue(null, null);
            return (bool)Information.GetMethod("IsOSPlatform").Invoke(null, new[] { value });
        }
#endif

        internal static bool IsWindows
        {
            get { return System == "win"; }
        }

        // The names of the Architecture enumeration, X64 for x64 and so on.
        private static string Spelled(string architecture)
        {
            switch (architecture)
            {
                case "X64": return "x64";
                case "X86": return "x86";
                case "Arm64": return "arm64";
                case "Arm": return "arm";
                default: return null;
            }
        }
    }
}
