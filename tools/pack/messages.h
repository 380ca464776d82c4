// How the packer speaks: warnings and errors on standard error, each naming
// the path it is about. -q silences warnings (and progress), never errors.
#pragma once

#include <string>

namespace pack {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

void SetQuiet(bool quiet);
bool IsQuiet();

// `text` with its control characters written out ("\n", "\r", "\t",
// "\x1b"; C0, DEL and the C1 controls, also as UTF-8, "\xc2\x9b"): a
// name that holds them would otherwise hide itself on a terminal, split its
// message over lines or steer the terminal. Every message goes out so.
std::string Printable(const std::string& text);

// Whether `text` is well-formed UTF-8 (the shortest forms, no surrogates,
// nothing above U+10FFFF), as the library checks a name flagged as UTF-8.
bool IsUtf8(const std::string& text);

// A whole message line for standard error, through Printable.
void PrintLine(const std::string& line);

// The progress display redraws one line and leaves it open (no newline);
// a message must not be glued to its end. Warn and Fail end an open line
// before they print, and so does the display when it is done.
void MarkLineOpen();
void EndOpenLine();

void Warn(const std::string& path, const std::string& what);

// Print the error and return false, so a failing step can end with
// `return Fail(...)`.
bool Fail(const std::string& path, const std::string& what);
// An error that is about more than one path: `message` shows them itself,
// each through Printable.
bool FailMessage(const std::string& message);
// The same with the system's reason for the call that just failed.
bool FailSystemError(const std::string& path, const std::string& action);

}  // namespace pack
