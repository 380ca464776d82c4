/*
 * Builds the messages for standard error and keeps two process-wide flags: quiet, and whether a
 * line is still open. Fail and FailSystemError end in FailMessage, which like Warn closes the open
 * line first.
 */
#include "messages.h"

#include "platform.h"

namespace pack {

namespace {

bool g_quiet = false;
bool g_lineOpen = false;

const char* const HexDigits = "0123456789abcdef";

}  // namespace

std::string Printable(const std::string& text) {
    std::string shown;
    for (char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and get
        // escaped; as it is, UTF-8 names pass unchanged.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            shown += "\\x";
            shown += HexDigits[byte >> 4];
            shown += HexDigits[byte & 0xF];
        }
    }
    return shown;
}

void SetQuiet(bool quiet) { g_quiet = quiet; }

bool IsQuiet() { return g_quiet; }

void MarkLineOpen() { g_lineOpen = true; }

void EndOpenLine() {
    if (g_lineOpen) PrintToStandardError("\n");
    g_lineOpen = false;
}

void Warn(const std::string& path, const std::string& what) {
    if (g_quiet) return;
    EndOpenLine();
    PrintToStandardError("ravczip-pack: warning: " + Printable(path) + ": " + what + "\n");
}

bool FailMessage(const std::string& message) {
    EndOpenLine();
    PrintToStandardError("ravczip-pack: error: " + message + "\n");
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
