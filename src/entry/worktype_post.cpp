// Posting handlers: new, reply, edit, delete and their administrator forms, chrpath, mktestfile.
// Not built yet: each answers with a notice page.
#include "cgi/output.h"
#include "entry/handlers.h"

namespace {
void pending() { MHTMLIB_MSG(100, false, "준비 중인 기능입니다.", 0, nullptr); }
}  // namespace

void Worktype_new() { pending(); }
void Worktype_linknew() { pending(); }
void Worktype_edit() { pending(); }
void Worktype_del() { pending(); }
void Worktype_adnew() { pending(); }
void Worktype_addel() { pending(); }
void Worktype_adedit() { pending(); }
void Worktype_chrpath() { pending(); }
void Worktype_mktestfile() { pending(); }
