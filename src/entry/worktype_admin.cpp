// The board administration console.
// Not built yet: each answers with a notice page.
#include "cgi/output.h"
#include "entry/handlers.h"

namespace {
void pending() { MHTMLIB_MSG(100, false, "준비 중인 기능입니다.", 0, nullptr); }
}  // namespace

void Worktype_admin() { pending(); }
