using System;
using System.Runtime.InteropServices;

namespace Ravczip
{
    // The exports. The handle travels as an ArchiveHandle, so the
    // marshaller keeps it alive (and unreleased) for the length of each call.
    internal static class NativeMethods
    {
        internal const string Library = "ravczip";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern ArchiveHandle CZIPInitialize(int initialSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int CZIPFinalize(IntPtr handle);

        // data is a reference to the first byte, or to a byte of no array for
        // no data: the marshaller pins what it points into for the call.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int CZIPDoActionEx(ArchiveHandle handle, byte[] name, ref byte data, int dataSize,
            ref NativeEntryOptions options);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int CZIPGetSizeBuffer(ArchiveHandle handle, out int archiveSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int CZIPGetBuffer(ArchiveHandle handle, [Out] byte[] buffer, int bufferSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int CZIPGetLastError(ArchiveHandle handle);
    }

    // CZIPEntryOptions: 24 bytes at fixed offsets on every platform.
    [StructLayout(LayoutKind.Explicit, Size = 24)]
    internal struct NativeEntryOptions
    {
        internal const uint Size = 24;
        internal const uint Stored = 0x1, Utf8 = 0x2, Modified = 0x4;

        [FieldOffset(0)] internal uint StructSize;
        [FieldOffset(4)] internal uint Flags;
        [FieldOffset(8)] internal int Level;
        [FieldOffset(12)] internal uint UnixMode;
        [FieldOffset(16)] internal long ModifiedSeconds;
    }
}
