// The link index "MR_LIDX.cgi": record offsets in stored thread order.
#pragma once
#include "registry/idfile.h"
#include "store/layout.h"

int LDX_Open(int lfd, _stIDRec* board, _stMRHead* head, _stLDXHead* lh);
int LDX_Create(int lfd, _stIDRec* board, _stMRHead* head, _stLDXHead* lh);
int LDX_GenSaveARec(int lfd, int xfd, _stLDXHead* lh, _stMRHead* head, _stMRRec* rec);
void LDX_LoadHead(int xfd, _stLDXHead* lh);
void LDX_SaveHead(int xfd, _stLDXHead* lh);
bool LDX_LoadBUFFER(int xfd, _stLDXHead* lh, long n);
long LDX_FindMRFPtr(int xfd, _stLDXHead* lh, long fptr);
// The same search, starting around entry `near` (a guess; any value works).
long LDX_FindMRFPtrNear(int xfd, _stLDXHead* lh, long fptr, long near);
long LDX_FindRNo(int xfd, _stLDXHead* lh, long n);
// Entries first .. first+n-1 as the file holds them now, in one read, into
// `out`; returns how many could be read (those past the end of the file are
// not). For lookups of several entries that lie close together.
long LDX_ReadEntries(int xfd, long first, long n, int32_t* out);
// The same lookup through the search window: entries are read in blocks and
// kept, a snapshot of the index, for walks through many entries (searches).
long LDX_FindRNoAhead(int xfd, _stLDXHead* lh, long n);
void LDX_InsertRec(int* xfd, _stLDXHead* lh, int lfd, _stIDRec* board, _stMRHead* head,
                   _stMRRec* rec);
void LDX_RemoveRec(int xfd, _stLDXHead* lh, _stMRRec* rec);

// Forgets the in-memory search window (its entries may have moved).
void LDX_DiscardWindow();

// The index flag bits a board's options call for.
uint8_t LDX_FlagsOf(const _stIDRec* board);
