// Administrator login check and the templates a request may not name itself.
#include <strings.h>

#include <cstring>

#include "cgi/cookie.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"

namespace {
bool same(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

void set_login(const char* id, const char* name, const char* pass) {
    set_Cookie("adid", id, nullptr, 0);
    set_Cookie("adname", name, nullptr, 0);
    set_Cookie("adpass", pass, nullptr, 0);
}
}  // namespace

bool chk_admin_set_cookie(const char* name, const char* pass) {
    const _stIDRec& board = PubMRRec.IDRec;
    const _stIDHead& head = PubMRRec.IDHead;
    if (name && pass) {
        if (same(pass, board.adpass) && same(name, board.adname)) {
            set_login(board.id, name, pass);
            return true;
        }
        if (same(pass, head.rootpass) && same(name, head.rootname)) {
            set_login("-", name, pass);
            return true;
        }
        set_login("$", "$", "$");
        return false;
    }
    if (!pADID || !pADName || !pADPass) {
        set_login("$", "$", "$");
        return false;
    }
    if (pADID[0] == '-') return same(pADPass, head.rootpass) && same(pADName, head.rootname);
    return strcasecmp(pADID, board.id) == 0 && same(pADPass, board.adpass) &&
           same(pADName, board.adname);
}

bool is_ProtectedHTML(const char* name) {
    if (!name) return false;
    return strcasecmp(name, DEF_ADMIN_HTML) == 0 || strcasecmp(name, DEF_ROOT_HTML) == 0 ||
           strcasecmp(name, PubMRRec.IDRec.edithtml) == 0;
}
