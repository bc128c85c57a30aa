// Handlers whose pages are not built yet answer with a notice page, so that
// every "type" still ends in a complete response.
#include "cgi/output.h"
#include "entry/handlers.h"

namespace {
void pending() { MHTMLIB_MSG(100, false, "준비 중인 기능입니다.", 0, nullptr); }
}  // namespace

void Worktype_none() { pending(); }
void Worktype_view() { pending(); }
void Worktype_new() { pending(); }
void Worktype_linknew() { pending(); }
void Worktype_edit() { pending(); }
void Worktype_del() { pending(); }
void Worktype_adnew() { pending(); }
void Worktype_addel() { pending(); }
void Worktype_adedit() { pending(); }
void Worktype_updnewrec() { pending(); }
void Worktype_mktestfile() { pending(); }
void Worktype_plink() { pending(); }
void Worktype_nlink() { pending(); }
void Worktype_flink() { pending(); }
void Worktype_rlink() { pending(); }
void Worktype_dnfile() { pending(); }
void Worktype_dnexfile() { pending(); }
void Worktype_chrpath() { pending(); }
void Worktype_admin() { pending(); }
void Worktype_root() { pending(); }
void Worktype_vote() { pending(); }
