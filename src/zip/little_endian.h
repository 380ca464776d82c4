// Little-endian field encoding, byte by byte, so records come out the same on
// every host whatever its own byte order.
#ifndef RAVCZIP_LITTLE_ENDIAN_H
#define RAVCZIP_LITTLE_ENDIAN_H

#include <cstdint>

// Splits 16-, 32- and 64-bit values into bytes, lowest first, and joins them again. Access is by
// single bytes, so `p` needs no alignment, only room for the whole field.
inline void PutUint16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutUint32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void PutUint64(uint8_t* p, uint64_t v) {
    PutUint32(p, static_cast<uint32_t>(v));
    PutUint32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline uint16_t GetUint16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetUint32(const uint8_t* p) {
    // Each byte is widened first: shifted by 24 as a plain int, 0x80 or more would reach the sign
    // bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t GetUint64(const uint8_t* p) {
    // The upper half is widened before the shift, as shifting 32 bits by 32 is undefined.
    return GetUint32(p) | (static_cast<uint64_t>(GetUint32(p + 4)) << 32);
}

#endif
