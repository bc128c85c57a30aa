// A board's directory, paths and list file: header, slot numbers, record
// loads and saves, insertion-chain walks and counters.
#pragma once
#include "registry/idfile.h"
#include "store/layout.h"

constexpr char MR_PATH_DIR = 0, MR_PATH_UPDIR = 1, MR_PATH_LIST = 2, MR_PATH_TEXT = 3,
               MR_PATH_LIDX = 4, MR_PATH_UPFILE = 5;

// Room for any path MR_GenPath builds: "ID_" + id + suffix + "/" + name.
constexpr int MR_PATH_MAX = 512;

char* MR_GenPath(char kind, const _stIDRec* board, char* dst, const char* name);
int MR_Open(_stIDRec* board, _stMRHead* head);
void MR_LoadHead(int fd, _stMRHead* head);
void MR_SaveHead(int fd, _stMRHead* head);
bool MR_FPtrCheck(int fd, const _stMRHead* head, long fptr);
long MR_LoadRec(int fd, const _stMRHead* head, _stMRRec* rec, long fptr);
// MR_LoadRec for read-only views: served from a block of neighbouring slots
// read ahead by the process. The block is a snapshot: writes through this
// module forget it, and so does MR_DiscardAhead (when a descriptor is closed).
long MR_LoadRecAhead(int fd, const _stMRHead* head, _stMRRec* rec, long fptr);
void MR_DiscardAhead();
void MR_SaveRec(int fd, const _stMRHead* head, _stMRRec* rec, long fptr);
long MR_LoadRec_curpos(int fd, _stMRRec* rec);
void MR_SaveRec_curpos(int fd, _stMRRec* rec);
bool MR_FirstRec(int fd, const _stMRHead* head, _stMRRec* rec);
bool MR_LastRec(int fd, const _stMRHead* head, _stMRRec* rec);
bool MR_NextRec(int fd, const _stMRHead* head, _stMRRec* rec);
bool MR_PrevRec(int fd, const _stMRHead* head, _stMRRec* rec);
// Counters: each re-reads the record (or header) inside the list lock, adds one
// and writes it back; the caller's copy receives the stored values. A record
// whose slot no longer holds the caller's post (same serial) is left alone.
void MR_IncReadCount(int fd, _stMRHead* head, _stMRRec* rec, long fptr);
void MR_IncDownCount(int fd, _stMRHead* head, _stMRRec* rec, long fptr);
void MR_IncVoteCount(int fd, _stMRHead* head, _stMRRec* rec, long fptr, int value);
void MR_IncAccessCount(int fd, _stMRHead* head);
// Slot number (1-based) to offset; 0 for a number that names no possible slot.
long MR_FNo2FPtr(long fno);
long MR_FPtr2FNo(long fptr);
