using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Ravczip
{
    // One archive built in the library's memory. It stays open after ToArray:
    // entries may be added and the larger archive taken again. Dispose
    // releases it; a forgotten archive is released by its handle's finalizer.
    //
    // Every member that calls an export is kept from being inlined into the
    // host's code: Mono binds an export when it compiles the method that calls
    // it, and a host method compiled before its first Archive exists would
    // bind it before RAVCZIP_LIBRARY was applied. Those members take the
    // handle's lock, since the library's calls on one handle must not overlap.
    //
    // The arguments are converted (names encoded, nulls refused) before the
    // lock is taken, and nothing of the caller's runs while a call holds it,
    // so a Dispose can meet a running call only from another thread (a
    // finalizer, a signal handler or cancel-key event runs on a thread of
    // its own): it waits for that call to return. The handle's reference
    // count keeps it alive for each library call all the same.
    public sealed class Archive : IDisposable
    {
        private readonly ArchiveHandle handle;
        // Set before Dispose waits for the lock, which is not fair: a thread
        // adding in a loop could take it back after every call and keep the
        // Dispose waiting until it stopped. Calls that start once it is set
        // throw at once instead.
        private volatile bool disposing;

        // The library's version, RAVCZIP_VERSION_STRING in ravczip.h. A
        // property, not a const, which the compiler would copy into the host.
        public static string Version
        {
            get { return "0.2.0"; }
        }

        // initialSize as for CZIPInitialize: 0 grows from 1024 bytes, a
        // negative value grows from its magnitude, a positive one is a fixed
        // buffer of that many bytes.
        public Archive(int initialSize = 0)
        {
            handle = ArchiveHandle.Create(initialSize);
            if (handle.IsInvalid)
            {
                handle.Dispose();
                throw new OutOfMemoryException("CZIPInitialize could not allocate the archive");
            }
        }

        // A string name is stored as its UTF-8 bytes, flagged as UTF-8 when it
        // is not plain ASCII (options.Utf8 decides otherwise). A byte name is
        // stored as given, flagged only with options.Utf8. Null options add
        // the entry as a new EntryOptions does.
        public void Add(string name, byte[] data)
        {
            Add(name, data, null);
        }

        public void Add(string name, byte[] data, EntryOptions options)
        {
            byte[] terminated = EntryName.FromString(name);
            AddArray(terminated, NotNull(data), 0, data.Length, options, EntryName.IsAscii(terminated, name));
        }

        public void Add(string name, ArraySegment<byte> data)
        {
            Add(name, data, null);
        }

        public void Add(string name, ArraySegment<byte> data, EntryOptions options)
        {
            if (data.Array == null) throw new ArgumentNullException("data", "the segment has no array");
            byte[] terminated = EntryName.FromString(name);
            AddArray(terminated, data.Array, data.Offset, data.Count, options, EntryName.IsAscii(terminated, name));
        }

#if !NETFRAMEWORK
        // Not in the .NET Framework build: its mscorlib has no ReadOnlySpan.
        public void Add(string name, ReadOnlySpan<byte> data)
        {
            Add(name, data, null);
        }

        public void Add(string name, ReadOnlySpan<byte> data, EntryOptions options)
        {
            byte[] terminated = EntryName.FromString(name);
            NativeEntryOptions native = Native(options, EntryName.IsAscii(terminated, name));
            AddEntry(terminated, ref MemoryMarshal.GetReference(data), data.Length, ref native);
        }
#endif

        public void Add(byte[] name, byte[] data)
        {
            Add(name, data, null);
        }

        public void Add(byte[] name, byte[] data, EntryOptions options)
        {
            AddArray(EntryName.FromBytes(name), NotNull(data), 0, data.Length, options, true);
        }

        // The library's last error, the writer's verdict on the latest
        // addition that reached it (CZIP_LAST_OK before any).
        public Code LastError
        {
            [MethodImpl(MethodImplOptions.NoInlining)]
            get
            {
                lock (handle)
                {
                    return Code.LastError(NativeMethods.CZIPGetLastError(OpenHandle()));
                }
            }
        }

        // The exact length of the archive ToArray returns now.
        public int Size
        {
            [MethodImpl(MethodImplOptions.NoInlining)]
            get
            {
                lock (handle)
                {
                    int size;
                    NativeMethods.CZIPGetSizeBuffer(OpenHandle(), out size);
                    return size;
                }
            }
        }

        // The finished archive, copied once from the library's buffer.
        [MethodImpl(MethodImplOptions.NoInlining)]
        public byte[] ToArray()
        {
            lock (handle)
            {
                byte[] archive = new byte[Size];
                int result = NativeMethods.CZIPGetBuffer(OpenHandle(), archive, archive.Length);
                if (result != 0)
                    throw new RavczipException("CZIPGetBuffer", result, NativeMethods.CZIPGetLastError(OpenHandle()));
                return archive;
            }
        }

        // Waits for a call running on another thread; later calls throw
        // ObjectDisposedException.
        public void Dispose()
        {
            disposing = true;
            lock (handle)
            {
                handle.Dispose();
            }
        }

        // The options as the library takes them; asciiOrBytes: the name is a
        // byte name or an ASCII string, neither of which is flagged by default.
        private static NativeEntryOptions Native(EntryOptions options, bool asciiOrBytes)
        {
            var native = new NativeEntryOptions { StructSize = NativeEntryOptions.Size };
            bool utf8 = !asciiOrBytes;
            if (options != null)
            {
                int level = options.LevelValue;
                if (options.HasLevel && (level < 1 || level > 9))
                    throw new ArgumentOutOfRangeException("options", level, "Level must be 1 to 9, or null for 9 "
                        + "(Stored keeps the data uncompressed)");
                if (options.Stored && options.HasLevel)
                    throw new ArgumentException("Stored entries are not deflated: leave Level null", "options");
                int unixMode = options.UnixModeValue;
                if ((uint)unixMode > 0xFFFF)
                    throw new ArgumentOutOfRangeException("options", unixMode, "UnixMode must be an st_mode of 0 to 0xFFFF");
                if (options.Stored) native.Flags |= NativeEntryOptions.Stored;
                native.Level = level;
                native.UnixMode = (uint)unixMode;
                if (options.HasModified)
                {
                    native.Flags |= NativeEntryOptions.Modified;
                    native.ModifiedSeconds = options.ModifiedSeconds;
                }
                if (options.HasUtf8) utf8 = options.Utf8Value;
            }
            if (utf8) native.Flags |= NativeEntryOptions.Utf8;
            return native;
        }

        private static readonly byte[] NoData = new byte[1];

        private void AddArray(byte[] terminatedName, byte[] data, int offset, int count, EntryOptions options,
            bool asciiOrBytes)
        {
            // offset and count lie inside data: the whole array, or a segment's,
            // which ArraySegment has checked.
            NativeEntryOptions native = Native(options, asciiOrBytes);
            if (count == 0) AddEntry(terminatedName, ref NoData[0], 0, ref native);
            else AddEntry(terminatedName, ref data[offset], count, ref native);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private void AddEntry(byte[] terminatedName, ref byte data, int length, ref NativeEntryOptions options)
        {
            lock (handle)
            {
                ArchiveHandle open = OpenHandle();
                // The data are read in place: the marshaller pins them for the call.
                int result = NativeMethods.CZIPDoActionEx(open, terminatedName, ref data, length, ref options);
                if (result != 0)
                    throw new RavczipException("CZIPDoActionEx", result, NativeMethods.CZIPGetLastError(open));
            }
        }

        private ArchiveHandle OpenHandle()
        {
            if (disposing || handle.IsClosed) throw new ObjectDisposedException("Archive", "the archive is closed");
            return handle;
        }

        private static byte[] NotNull(byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            return data;
        }
    }
}
