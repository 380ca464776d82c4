// UTF-8 as the ZIP format's language-encoding flag promises it.
#ifndef RAVCZIP_UTF8_H
#define RAVCZIP_UTF8_H

#include <cstddef>
#include <cstdint>

// Whether the `length` bytes at `text` are well-formed UTF-8: the shortest
// form of each code point, none of the surrogates U+D800-U+DFFF, nothing
// above U+10FFFF and no sequence cut short. Readers that trust the flag
// decode with these rules; a name that breaks them would come out garbled,
// or not at all.
bool Utf8IsValid(const uint8_t* text, size_t length);

#endif
