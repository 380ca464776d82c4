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
            get { return "0.1.0"; }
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

        // A string name is stored as its UTF-8 bytes.
        public void Add(string name, byte[] data)
        {
            AddEntry(EntryName.FromString(name), NotNull(data));
        }

        public void Add(string name, ReadOnlySpan<byte> data)
        {
            AddEntry(EntryName.FromString(name), data);
        }

        // A byte name is stored as given.
        public void Add(byte[] name, byte[] data)
        {
            AddEntry(EntryName.FromBytes(name), NotNull(data));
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
                if (result != 0) throw new RavczipException("CZIPGetBuffer", result);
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

        [MethodImpl(MethodImplOptions.NoInlining)]
        private void AddEntry(byte[] terminatedName, ReadOnlySpan<byte> data)
        {
            lock (handle)
            {
                ArchiveHandle open = OpenHandle();
                // The data are read in place: the marshaller pins them for the call.
                int result = NativeMethods.CZIPDoAction(open, terminatedName, ref MemoryMarshal.GetReference(data), data.Length);
                if (result == RavczipException.Refused)
                    throw RavczipException.RefusedAddition(NativeMethods.CZIPGetLastError(open));
                if (result != 0) throw new RavczipException("CZIPDoAction", result);
            }
        }

        private ArchiveHandle OpenHandle()
        {
            if (disposing || handle.IsClosed) throw new ObjectDisposedException("Archive");
            return handle;
        }

        private static byte[] NotNull(byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            return data;
        }
    }
}
