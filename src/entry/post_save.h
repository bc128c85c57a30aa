// Saving a post from the submitted form, and the checks the posting handlers
// share.
#pragma once
#include <cstddef>
#include <cstdint>

// Saves the submitted form as a post. `mode` 0: a new post; 1: an edit of the
// current post; 2: a reply to the current post. Writes the visitor cookies
// first (so they go out before any page starts) and returns the saved post's
// slot number.
long record_save(char mode);

// Whether a submitted credential matches a stored one of a field `width`
// bytes wide. The submitted text is cut to the field the way a stored value
// was cut when saved, so a long password still matches its stored form. An
// empty stored value never matches: a post or account without a password
// cannot be opened with empty fields.
bool cred_matches(const char* given, const char* stored, size_t width);

// The poster's address as four bytes. A dotted IPv4 address gives its four
// parts (each part's number, low 8 bits; missing ones 0). An IPv6 address
// gives 0.0.0.0, except an IPv4-mapped one ("::ffff:1.2.3.4"), which gives
// the IPv4 address it carries. A null address gives 0.0.0.0.
void poster_address(const char* addr, uint8_t ip[4]);
