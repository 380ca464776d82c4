#include "messages.h"

#include "platform.h"
#include "utf8.h"

namespace pack {

namespace {

bool g_quiet = false;
bool g_lineOpen = false;

const char* const HexDigits = "0123456789abcdef";

}  // namespace

namespace {

void AppendEscaped(unsigned char byte, std::string* shown) {
    switch (byte) {
        case '\n': *shown += "\\n"; return;
        case '\r': *shown += "\\r"; return;
        case '\t': *shown += "\\t"; return;
        default: break;
    }
    *shown += "\\x";
    *shown += HexDigits[byte >> 4];
    *shown += HexDigits[byte & 0xF];
}

// The length of the UTF-8 sequence that `lead` starts, or 0 for a byte
// that starts none.
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

// Well-formed UTF-8 passes whole, so that names show as the user sees them;
// the C1 controls are escaped both as the bytes 0x80-0x9F on their own
// (which a terminal in an 8-bit character set obeys, 0x9B as the start of
// an escape sequence) and as UTF-8 (U+0080-U+009F, 0xC2 0x80-0x9F). Other
// bytes above 0x7F that are not UTF-8 are the legacy code page's letters.
std::string Printable(const std::string& text) {
    std::string shown;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char byte = bytes[i];
        size_t length = SequenceLength(byte);
        bool sequence = length > 0 && length <= text.size() - i && Utf8IsValid(bytes + i, length);
        if (sequence && byte == 0xC2 && bytes[i + 1] <= 0x9F) {
            AppendEscaped(byte, &shown);
            AppendEscaped(bytes[i + 1], &shown);
            i += 2;
        } else if (sequence) {
            shown.append(text, i, length);
            i += length;
        } else {
            if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
                AppendEscaped(byte, &shown);
            } else {
                shown += static_cast<char>(byte);
            }
            ++i;
        }
    }
    return shown;
}

bool IsUtf8(const std::string& text) {
    return Utf8IsValid(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void SetQuiet(bool quiet) { g_quiet = quiet; }

bool IsQuiet() { return g_quiet; }

void MarkLineOpen() { g_lineOpen = true; }

void EndOpenLine() {
    if (g_lineOpen) PrintToStandardError("\n");
    g_lineOpen = false;
}

// Every line goes out through Printable as a whole, so that a control
// byte in a name reaches no terminal, whichever part of the message holds
// it; a path escaped once already stays as it is (Printable leaves its
// own escapes alone).
void PrintLine(const std::string& line) { PrintToStandardError(Printable(line) + "\n"); }

void Warn(const std::string& path, const std::string& what) {
    if (g_quiet) return;
    EndOpenLine();
    PrintLine("ravczip-pack: warning: " + path + ": " + what);
}

bool FailMessage(const std::string& message) {
    EndOpenLine();
    PrintLine("ravczip-pack: error: " + message);
    return false;
}

bool Fail(const std::string& path, const std::string& what) {
    return FailMessage(Printable(path) + ": " + what);
}

bool FailSystemError(const std::string& path, const std::string& action) {
    // The reason is fetched while the argument is built, before any printing could replace it.
    return Fail(path, action + ": " + SystemErrorText());
}

}  // namespace pack
