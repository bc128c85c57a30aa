// Rank tables, attachment files and reply mail.
#pragma once
#include "registry/idfile.h"
#include "store/layout.h"

void MR_LoadRanks(int kind, int lfd, _stMRRanks* ranks);
void MR_SaveRanks(int kind, int lfd, _stMRRanks* ranks);
void MR_UpdateRanks(int kind, int lfd, _stMRRec* rec);
int qsort_comp(const void* a, const void* b);

void MR_CopyFile(char kind, _stIDRec* board, _stMRRec* rec, const char* path);
void MR_DelFile(char kind, _stIDRec* board, _stMRRec* rec);

// The mail command: MIREL_SENDMAIL from the environment when set, else
// "/usr/sbin/sendmail"; started with "-i -t".
const char* MR_SendMailProgram();
void MR_SendMail(const char* to, _stIDRec* board, _stMRRec* rec, const char* text,
                 const char* file, const char* exfile);
