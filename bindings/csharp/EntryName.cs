using System;
using System.Globalization;
using System.Text;

namespace Ravczip
{
    // Turns a name into the NUL-terminated bytes the library stores. Strings
    // become UTF-8; byte arrays are taken as they are. A NUL inside a name
    // would silently cut it short in the library, so it is refused here; so
    // is a name longer than a ZIP header holds.
    internal static class EntryName
    {
        internal const int MaxLength = 65535;

        private static readonly Encoding Utf8 = new UTF8Encoding(false, true);

        internal static byte[] FromString(string name)
        {
            if (name == null) throw new ArgumentNullException("name");
            // Most names are plain ASCII without a NUL: one pass copies them
            // and proves both, which the encoder's two passes and the NUL
            // search cannot match on every entry. Any other name, or one over
            // the limit, takes the encoder and the checks.
            int length = name.Length;
            if (length <= MaxLength)
            {
                byte[] ascii = new byte[length + 1];
                int i = 0;
                for (; i < length; ++i)
                {
                    char c = name[i];
                    if ((uint)(c - 1) >= 0x7F) break; // NUL or beyond ASCII
                    ascii[i] = (byte)c;
                }
                if (i == length) return ascii;
            }
            try
            {
                byte[] terminated = new byte[Utf8.GetByteCount(name) + 1];
                Utf8.GetBytes(name, 0, name.Length, terminated, 0);
                return Checked(terminated);
            }
            catch (EncoderFallbackException e)
            {
                throw new ArgumentException("the name holds a lone surrogate, which has no UTF-8 form", "name", e);
            }
        }

        // Whether the string name that gave these bytes is plain ASCII: UTF-8
        // spends one byte on each ASCII character and more on any other.
        internal static bool IsAscii(byte[] terminated, string name)
        {
            return terminated.Length - 1 == name.Length;
        }

        internal static byte[] FromBytes(byte[] name)
        {
            if (name == null) throw new ArgumentNullException("name");
            byte[] terminated = new byte[name.Length + 1];
            Buffer.BlockCopy(name, 0, terminated, 0, name.Length);
            return Checked(terminated);
        }

        private static byte[] Checked(byte[] terminated)
        {
            int length = terminated.Length - 1;
            if (length > MaxLength)
                throw new ArgumentException("the name has " + length.ToString("#,0", CultureInfo.InvariantCulture)
                    + " bytes, over the 65,535-byte limit of a ZIP entry name", "name");
            if (Array.IndexOf(terminated, (byte)0, 0, terminated.Length - 1) >= 0)
                throw new ArgumentException("the name contains a NUL byte, which the library would take as its end", "name");
            return terminated;
        }
    }
}
