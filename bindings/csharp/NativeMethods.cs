using System;
using System.Runtime.InteropServices;

namespace Ravczip
{
    // The six exports. The handle travels as an ArchiveHandle, so the
    // marshaller keeps it alive (and unreleased) for the length of each call.
    internal static class NativeMethods
    {
        internal const string Library = "ravczip";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern ArchiveHandle CZIPInitialize(int initialSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int CZIPFinalize(IntPtr handle);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int CZIPDoAction(ArchiveHandle handle, byte[] name, ref byte data, int dataSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int CZIPGetSizeBuffer(ArchiveHandle handle, out int archiveSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int CZIPGetBuffer(ArchiveHandle handle, [Out] byte[] buffer, int bufferSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int CZIPGetLastError(ArchiveHandle handle);
    }
}
