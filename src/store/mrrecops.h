// Adding, updating and deleting posts: the list header, the insertion chain,
// the reply tree, the body, the attachments and the link index kept in step.
#pragma once
#include "registry/idfile.h"
#include "store/layout.h"

void MR_AddRec(int lfd, int tfd, int* xfd, _stLDXHead* lh, _stIDRec* board, _stMRHead* head,
               _stMRRec* rec, const char* text, const char* file, const char* exfile);
void MR_UpdateRec(int lfd, int tfd, _stIDRec* board, _stMRHead* head, long fptr, _stMRRec* rec,
                  const char* text, const char* file, const char* exfile);
void MR_DelRec(int lfd, _stIDRec* board, _stMRHead* head, int xfd, _stLDXHead* lh, long fptr);
void MR_DelRecSub4LevUp(int lfd, _stIDRec* board, _stMRHead* head, long first, long parent);
