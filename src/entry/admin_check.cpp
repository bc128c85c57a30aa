// Administrator login check and the templates a request may not name itself.
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "cgi/cookie.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"

namespace {
bool same(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

// Whether `name` and `pass` are an account's credentials. An account whose
// stored password is empty (a board added without administrator details) has
// no login: otherwise empty form fields or cookies would open it to anybody.
bool is_account(const char* name, const char* pass, const char* acc_name, const char* acc_pass) {
    return acc_pass[0] != '\0' && same(pass, acc_pass) && same(name, acc_name);
}

// Whether two paths name the same existing file (any spelling, link or alias).
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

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
        if (is_account(name, pass, board.adname, board.adpass)) {
            set_login(board.id, name, pass);
            return true;
        }
        if (is_account(name, pass, head.rootname, head.rootpass)) {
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
    if (pADID[0] == '-') return is_account(pADName, pADPass, head.rootname, head.rootpass);
    return strcasecmp(pADID, board.id) == 0 &&
           is_account(pADName, pADPass, board.adname, board.adpass);
}

// The administration, root and edit templates show settings and passwords. A
// request names a template by path, so besides the names themselves every other
// path of the same file ("./mr_root.html", "skin/../mr_admin.html", a link) is
// refused as well.
bool is_ProtectedHTML(const char* name) {
    if (!name) return false;
    const char* const guarded[] = {DEF_ADMIN_HTML, DEF_ROOT_HTML, PubMRRec.IDRec.edithtml};
    for (const char* g : guarded) {
        if (strcasecmp(name, g) == 0) return true;
        if (g[0] && same_file(name, g)) return true;
    }
    return false;
}
