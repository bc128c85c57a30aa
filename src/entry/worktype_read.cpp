// Reading handlers: list, view, reply-tree moves, votes, downloads, updnewrec.
// Not built yet: each answers with a notice page.
#include "cgi/output.h"
#include "entry/handlers.h"

namespace {
void pending() { MHTMLIB_MSG(100, false, "준비 중인 기능입니다.", 0, nullptr); }
}  // namespace

void Worktype_none() { pending(); }
void Worktype_view() { pending(); }
void Worktype_plink() { pending(); }
void Worktype_nlink() { pending(); }
void Worktype_flink() { pending(); }
void Worktype_rlink() { pending(); }
void Worktype_vote() { pending(); }
void Worktype_dnfile() { pending(); }
void Worktype_dnexfile() { pending(); }
void Worktype_updnewrec() { pending(); }
