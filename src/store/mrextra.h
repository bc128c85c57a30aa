// Rank tables, attachment files and reply mail.
#pragma once
#include "registry/idfile.h"
#include "store/layout.h"

// Table `kind`: 0 ranks rdcount, 1 dncount, 2 vocount. Tables are held in
// ascending order of value (qsort_comp: value, then fptr).
void MR_LoadRanks(int kind, int lfd, _stMRRanks* ranks);
void MR_SaveRanks(int kind, int lfd, _stMRRanks* ranks);
// Updates the record's entry, or lets the record displace the smallest entry
// when its count is larger; reads the record afresh under the list lock and
// gives the caller's copy the stored values.
void MR_UpdateRanks(int kind, int lfd, _stMRRec* rec);
int qsort_comp(const void* a, const void* b);

// Stores the upload at `path` as attachment `kind` (0: file, 1: exfile) of
// `rec`, under the last component of `path` made unique in the upload
// directory; a previous attachment of that kind is deleted first. An upload
// that yields no bytes is not recorded, and a record whose previous file was
// deleted for it then names no attachment of that kind. A base name that is
// empty, "." or ".." leaves the record unchanged. Only the caller's copy of
// the record changes; the caller saves it.
// How many numbered variants of one attachment name are tried before the
// store gives up with message 0 (the search runs under the list lock, so it
// must end). Tests lower it.
extern long MR_AttachSeqMax;
void MR_CopyFile(char kind, _stIDRec* board, _stMRRec* rec, const char* path);
void MR_DelFile(char kind, _stIDRec* board, _stMRRec* rec);
// The numbered variant `seq` of attachment name `base` ("photo(2).jpg",
// "readme(3)"), shortened at the end of the name part (the extension is kept)
// so that it fits the 92-character name field. `dst` holds at least 93 bytes.
void MR_SeqAttachName(char* dst, const char* base, long seq);

// True for an address usable as a mail recipient: one "@" with a non-empty
// local part before it and a dotted domain after it, and no spaces, control
// or non-ASCII bytes, quotes, angle brackets, commas, semicolons, colons,
// backslashes, parentheses or square brackets.
bool MR_MailAddressOk(const char* addr);

// The mail command: MIREL_SENDMAIL from the environment when set, else
// "/usr/sbin/sendmail"; started with "-i -t" (a program path, run without a
// shell).
const char* MR_SendMailProgram();
// Mails the reply `rec` with body `text` to `to`. Nothing is sent when `to` is
// empty or not a usable address. Header values are cut at their first line
// break. A mail command that is missing or not executable raises message 0
// "SendMail(<program>) not found.".
void MR_SendMail(const char* to, _stIDRec* board, _stMRRec* rec, const char* text,
                 const char* file, const char* exfile);
