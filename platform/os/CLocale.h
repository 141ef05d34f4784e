#pragma once
// Locale-independent number formatting and scanning. A host may run with a decimal comma;
// every text form of the system is written and read with the C locale.
//
// Threads: any. Locks: none.
#include <cstdarg>
#include <cstddef>

namespace morvo {

// snprintf in the C locale; returns what snprintf returns.
int cformat(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vcformat(char* buffer, std::size_t size, const char* format, std::va_list args);

// sscanf in the C locale; returns what sscanf returns.
int cscan(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

// fprintf to a FILE* in the C locale.
int cprint(void* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace morvo
