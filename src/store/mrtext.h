// The text file "MR_TEXT.cgi": post bodies, appended and replaced in place.
#pragma once
#include <cstdio>
#include "registry/idfile.h"
#include "store/layout.h"

extern _stMRTxtHead PubTxtHead;
extern _stMRTxtRHead PubTxtRHead;

// When set, the product banner follows a body written by TX_PutText.
extern bool IS_PutM;

int TX_FileOpen(int lfd, _stIDRec* board);
void TX_TxtAppend(int tfd, int lfd, _stIDRec* board, _stMRRec* rec, const char* data, long len);
void TX_TxtUpdate(int tfd, int lfd, _stIDRec* board, _stMRRec* rec, const char* data, long len);
void TX_PutText(int tfd, int lfd, _stIDRec* board, _stMRRec* rec, int mode, int limit, FILE* out);
bool TX_TextSearch(int tfd, int lfd, _stIDRec* board, _stMRRec* rec, const char* pattern);
// Body searches read the text file in blocks kept by the process; writes
// through this module forget the block, and so does this (when a descriptor is
// closed).
void TX_DiscardAhead();
bool TX_GetText(int tfd, int lfd, _stIDRec* board, _stMRRec* rec, _stMRTxtRHead* hdr, char* buf,
                int size);
void TX_LodeTxtHead(int tfd, _stMRTxtHead* head);
void TX_SaveTxtHead(int tfd, _stMRTxtHead* head);
