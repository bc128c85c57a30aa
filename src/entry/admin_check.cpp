// Administrator login check and the templates a request may not name itself.
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "cgi/cookie.h"
#include "cursor/mrrec.h"
#include "entry/console_common.h"
#include "entry/globals.h"
#include "util/strutil.h"

namespace {
// Compares a submitted text with a stored field of `width` bytes the way the
// field would hold it: cut to width - 1 bytes at a whole character. A longer
// password set through the console is stored cut, while the redirect after the
// save carries it in full; both must log in.
bool same_as_field(const char* given, const char* stored, size_t width) {
    if (!given) return false;
    char cut[128];
    if (width > sizeof cut) width = sizeof cut;
    copy_field(cut, width, given);
    return strncmp(cut, stored, width) == 0;
}

// Whether `name` and `pass` are an account's credentials. An account whose
// stored password is empty (a board added without administrator details) has
// no login: otherwise empty form fields or cookies would open it to anybody.
template <size_t NW, size_t PW>
bool is_account(const char* name, const char* pass, const char (&acc_name)[NW],
                const char (&acc_pass)[PW]) {
    return acc_pass[0] != '\0' && same_as_field(pass, acc_pass, PW) &&
           same_as_field(name, acc_name, NW);
}

// The last component of a path: what follows its last "/" or "\".
const char* last_component(const char* path) {
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    return last;
}
}  // namespace

bool is_root_login(const char* name, const char* pass) {
    const _stIDHead& head = PubMRRec.IDHead;
    return is_account(name, pass, head.rootname, head.rootpass);
}

void set_admin_login(const char* id, const char* name, const char* pass) {
    set_Cookie_HttpOnly("adid", id, nullptr, 0);
    set_Cookie_HttpOnly("adname", name, nullptr, 0);
    set_Cookie_HttpOnly("adpass", pass, nullptr, 0);
}

bool chk_admin_set_cookie(const char* name, const char* pass) {
    const _stIDRec& board = PubMRRec.IDRec;
    if (name && pass) {
        if (is_account(name, pass, board.adname, board.adpass)) {
            set_admin_login(board.id, name, pass);
            return true;
        }
        if (is_root_login(name, pass)) {
            set_admin_login("-", name, pass);
            return true;
        }
        set_admin_login("$", "$", "$");
        return false;
    }
    if (!pADID || !pADName || !pADPass) {
        set_admin_login("$", "$", "$");
        return false;
    }
    if (pADID[0] == '-') return is_root_login(pADName, pADPass);
    return strncasecmp(pADID, board.id, sizeof board.id) == 0 &&
           is_account(pADName, pADPass, board.adname, board.adpass);
}

// The administration, root and edit templates show settings and passwords. A
// request names a template by path, and a file answers to many paths
// ("./mr_root.html", "skin//mr_admin.html", "MR_EDIT.HTML" where names ignore
// letter case), so a name is refused when its last component is that of a
// protected template, whatever directory it names, and also when it is another
// path (a link) of the same file.
bool is_ProtectedHTML(const char* name) {
    if (!name) return false;
    const char* const guarded[] = {DEF_ADMIN_HTML, DEF_ROOT_HTML, PubMRRec.IDRec.edithtml};
    const char* base = last_component(name);
    // Another path of the same file (any spelling, link or alias) is refused
    // too. The named file is looked up once; a name that is no file is no link.
    struct stat sn;
    const bool exists = stat(name, &sn) == 0;
    for (const char* g : guarded) {
        const char* gbase = last_component(g);
        if (!gbase[0]) continue;
        if (strcasecmp(base, gbase) == 0) return true;
        struct stat sg;
        if (exists && stat(g, &sg) == 0 && sn.st_dev == sg.st_dev && sn.st_ino == sg.st_ino)
            return true;
    }
    return false;
}
