// String, number and path helpers over zero-terminated EUC-KR byte strings.
// Letter case means ASCII letters only; bytes 0x80 and above are never changed.
#pragma once
#include <cstddef>

const char* stristr(const char* text, const char* pattern);
int strcnt_until(const char* text, const char* open, const char* close);
int strncpy_until(char* dst, const char* text, const char* open, const char* close, int size);
int putsn(const char* text, int n);
int hextoi(const char* text, int n);
char* str_toupper(char* text);
char* str_tolower(char* text);
char* trim_trailspace(char* text);
char* ptr_after_whitespace(char* text);
int strrev(char* text);
char* gets_ext(const char* path);
void exclude_path(char* dst, const char* path);
void parse_path(char* path, char* dir, int dirsize, char* name, int namesize);
char* mk_seq_fname(char* buf, int size, const char* name, int seq);
char* StrToCurrency(const char* digits, char* out);
char* LongToCurrency(long value, char* out);
long XCurrencyToLong(const char* text);
int bit_check(int flags, int mask);
int bit_on(int flags, int mask);
int bit_off(int flags, int mask);
double get_performance();

// Length of the longest prefix of `text` of at most `n` bytes that does not end
// inside a two-byte EUC-KR character. Characters are walked from the start of
// the text: a byte of 0x80 or above begins a two-byte character. A text of at
// most `n` bytes is kept whole. Used by every writer that cuts text to a length.
int euckr_cut(const char* text, int n);

// Copies `src` into a fixed field of `width` bytes: at most width - 1 bytes,
// cut without splitting a two-byte EUC-KR character, always zero-terminated.
// A null `src` gives an empty field. Returns `dst`.
char* copy_field(char* dst, size_t width, const char* src);
