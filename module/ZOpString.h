#pragma once
// Counted wide string of the module interface, shaped like the COM string:
// a 32-bit length in bytes, then the UTF-16 data and a zero terminator. The
// pointer points at the data, so it can be read as a zero-terminated UTF-16
// text too. A null pointer is the empty string.
//
// Strings are made and freed with the module's exports ZOpAllocString and
// ZOpFreeString. Arguments follow the COM rules: the caller owns what it
// passes in (the module copies it) and owns what comes back through an out
// argument (it frees it with ZOpFreeString).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef char16_t* ZOpBStr;

typedef ZOpBStr (*TZOpAllocString)(const char16_t* text, int32_t length);
typedef void (*TZOpFreeString)(ZOpBStr text);
typedef int32_t (*TZOpStringLength)(const char16_t* text);

#ifdef __cplusplus
}

#include <QString>
#include <cstring>

// Reads a counted string (length prefix, not the terminator).
inline QString ZOpStringToQString(const char16_t* text) {
    if (!text) return QString();
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof bytes, sizeof bytes);
    return QString::fromUtf16(text, int(bytes / 2));
}
#endif
