using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Ravczip
{
    // Owns one library handle. SafeHandle releases it exactly once, whether
    // through Dispose or the finalizer, and never while a call is using it.
    internal sealed class ArchiveHandle : SafeHandle
    {
        // The marshaller creates the instance that CZIPInitialize returns;
        // public, as some runtimes' marshallers insist (the class stays internal).
        public ArchiveHandle() : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        internal static ArchiveHandle Create(int initialSize)
        {
            LibraryLocation.Apply();
            try
            {
                return Initialize(initialSize);
            }
            catch (DllNotFoundException e)
            {
                throw LibraryLocation.NotLoaded(e);
            }
            catch (EntryPointNotFoundException e)
            {
                throw LibraryLocation.NotRavczip(e);
            }
        }

        // Kept out of Create and never inlined: Mono binds an export when it
        // compiles the first method that calls it, and that must happen after
        // Apply has chosen the library.
        [MethodImpl(MethodImplOptions.NoInlining)]
        private static ArchiveHandle Initialize(int initialSize)
        {
            return NativeMethods.CZIPInitialize(initialSize);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        protected override bool ReleaseHandle()
        {
            NativeMethods.CZIPFinalize(handle);
            return true;
        }
    }
}
