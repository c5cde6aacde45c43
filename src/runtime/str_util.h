// Small string helpers shared by the runtime libraries: bounded copies, strict
// text-to-number conversions, number-to-text, hex conversions, a key lookup in
// text files, a token splitter and 64-bit integer text forms.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- bounded copies
// Appends src so that dest holds at most maxLen characters plus the terminator.
// 1 (nothing appended) when dest is already maxLen long, else 0.
int strncat_safe(char* dest, const char* src, size_t maxLen);
// Copies at most n characters and always writes a terminator at dest[n] (dest
// holds n + 1). Returns the position behind the copied characters.
char* strncpy_term(char* dest, const char* src, size_t n);
// First occurrence of pattern lying wholly within the first n characters of
// text, or null; an empty pattern gives text.
const char* text_find_n(const char* text, const char* pattern, size_t n);
// True for an empty text or one of white space only; false for null.
bool text_is_blank(const char* text);
// Equal texts but for the case of ASCII letters.
bool text_equals_nocase(const char* a, const char* b);

// ---------------------------------------------------------------- hex
// Value of one hex digit (either case); -1 for any other character.
int hex_digit_value(char c);
// Exactly the n characters at text (1 to 8 hex digits, either case, nothing
// else) as a number; false and *value untouched otherwise.
bool hex_to_u32(const char* text, size_t n, uint32_t* value);
// Pairs of hex digits (either case) to bytes, white space skipped. 0, or 1 for
// any other character, more than maxBytes bytes, or an odd number of digits.
int hex_to_bytes(uint8_t* buf, uint32_t* count, uint32_t maxBytes, const char* text);
// Upper-case hex, two digits per byte, a blank between bytes unless noBlank is
// 1; terminated. buf holds 3 * count characters (2 * count + 1 with noBlank).
void bytes_to_hex(char* buf, const uint8_t* bytes, uint32_t count, int noBlank);

// ---------------------------------------------------------------- files and tokens
// Reads the text file line by line; for every line containing key, the text
// behind the key (at most destSize - 1 characters) goes to dest. 1 when any
// line matched (the last match wins), else 0 (also for a file that cannot be
// opened, a null or empty argument, or destSize 0 or 256 or more).
int read_value_from_file(const char* path, const char* key, char* dest, size_t destSize);
// Splits *pos at the next of the delimiter characters (overwritten by a
// terminator); a token opened by '"' runs to the next '"', which must be
// followed directly by a delimiter. Returns the token, or null at the end of
// the text (then *pos becomes null) or on a malformed quote.
char* get_next_string(char** pos, const char* delimiters);

// ---------------------------------------------------------------- text to number
// Decimal. 0 success, 1 failure: no digits, overflow or out of range, or
// anything but white space behind the number.
int text_to_long(const char* text, int32_t* out);   // writes *out even on failure
int text_to_ulong(const char* text, uint32_t* out); // a '-' anywhere fails
int text_to_int(const char* text, int* out);        // writes *out only on success
int text_to_int32(const char* text, int32_t* out);
int text_to_uint(const char* text, unsigned* out);
int text_to_uint32(const char* text, uint32_t* out);
int text_to_int16(const char* text, int16_t* out);
int text_to_uint16(const char* text, uint16_t* out);
int text_to_int8(const char* text, int8_t* out);
int text_to_uint8(const char* text, uint8_t* out);
int text_to_float(const char* text, float* out); // magnitude at most 3.4028235e38
int text_to_double(const char* text, double* out);

// ---------------------------------------------------------------- number to text
// Decimal, '-' for negative values, terminated; each returns buf (12 characters
// are always enough).
char* int8_to_str(int8_t value, char* buf);
char* uint8_to_str(uint8_t value, char* buf);
char* int16_to_str(int16_t value, char* buf);
char* uint16_to_str(uint16_t value, char* buf);
char* int32_to_str(int32_t value, char* buf);
char* uint32_to_str(uint32_t value, char* buf);
char* long_to_str(int32_t value, char* buf);
char* ulong_to_str(uint32_t value, char* buf);
char* int_to_str(int value, char* buf);
char* uint_to_str(unsigned value, char* buf);

// ---------------------------------------------------------------- 64-bit values
// Built from and split into low and high 32-bit halves.
uint64_t u64_make(uint32_t low, uint32_t high);
int64_t s64_make(uint32_t low, int32_t high);
uint32_t u64_get_low(uint64_t value);
uint32_t u64_get_high(uint64_t value);
uint32_t s64_get_low(int64_t value);
int32_t s64_get_high(int64_t value);
void u64_set_low(uint64_t* value, uint32_t low);
void u64_set_high(uint64_t* value, uint32_t high);
void s64_set_low(int64_t* value, uint32_t low);
void s64_set_high(int64_t* value, int32_t high);

// Leading white space skipped; "0x"/"0X" starts hex digits, otherwise decimal;
// stops at the first other character; null gives 0.
uint64_t u64_from_str(const char* text);
// The same after an optional '+' or '-'.
int64_t s64_from_str(const char* text);
// Exactly 20 decimal digits with leading zeros; buf holds 21.
char* u64_to_str20(uint64_t value, char* buf);
// '-' for a negative value, else '0', then the last 19 digits of the magnitude; buf holds 21.
char* s64_to_str20(int64_t value, char* buf);
// Decimal without leading zeros ("0" for zero); buf holds 21.
char* u64_to_str(uint64_t value, char* buf);
// The same with '-' for negative values; buf holds 21.
char* s64_to_str(int64_t value, char* buf);
