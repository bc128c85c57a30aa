// The board administration console: login, the settings form and the save of
// the board's registry entry (ID with its directory, title, administrator,
// lines per page, templates and option flags).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "entry/console_common.h"
#include "entry/globals.h"
#include "entry/handlers.h"
#include "entry/pathcheck.h"
#include "template/template.h"
#include "util/fileblock.h"
#include "util/strutil.h"

namespace {
constexpr int DEFLPP_DEFAULT = 15;
// More lines than any list page could sensibly show; keeps the page
// arithmetic far from overflowing.
constexpr long DEFLPP_MAX = 1000;

const char* query(const char* name) { return pget_Value(name, &AQuery, nullptr); }

// A decimal parameter; absent or not a number gives 0, and a number beyond
// the range of long is held at its end instead of wrapping.
long query_number(const char* name) {
    const char* text = query(name);
    if (!text) return 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    return end == text ? 0 : v;
}

void refuse_path(const char* field) {
    char text[160];
    snprintf(text, sizeof text, "허용되지 않는 템플릿 경로입니다. (%s)", field);
    MHTMLIB_MSG(1314, true, text, 0, nullptr);
}

// A template name or directory taken from the form, cut to its field, is
// checked as it would be stored. The directory is also checked as the prefix
// of the template paths built from it ("<relpath>/mr_main.html"), since a
// directory component is judged differently from a file name.
void check_template_field(const char* field, const char* value, size_t width, bool is_dir) {
    if (!value) return;
    char cut[128];
    copy_field(cut, width < sizeof cut ? width : sizeof cut, value);
    if (!is_SafeTemplatePath(cut)) refuse_path(field);
    if (is_dir) {
        char path[sizeof cut + 32];
        snprintf(path, sizeof path, "%s/%s", cut, DEF_MAIN_HTML);
        if (!is_SafeTemplatePath(path)) refuse_path(field);
    }
}

void set_flag(_stIDRec& e, uint8_t mask, long value) {
    if (value != 0)
        e.flags |= mask;
    else
        e.flags &= (uint8_t)~mask;
}

void admin_save(const char* chkname, const char* chkpass) {
    long deflpp = query_number("deflpp");
    long ltypesel = query_number("ltypesel");
    long allowsel = query_number("allowsel");
    long urpath = query_number("urpath");
    long prpo = query_number("prpo");
    long nrl = query_number("nrl");
    long ascend = query_number("ascend");
    long ascref = query_number("ascref");
    const char* idstr = query("idstr");
    const char* idname = query("idname");
    const char* adname = query("adname");
    const char* adpass = query("adpass");
    const char* adhome = query("adhome");
    const char* ademail = query("ademail");
    const char* mainhtml = query("mainhtml");
    const char* viewhtml = query("viewhtml");
    const char* edithtml = query("edithtml");
    const char* passhtml = query("passhtml");
    const char* relpath = query("relpath");

    // Found by the board's ID, not by the place it was selected from: a board
    // in front of it removed since then moved it, and another board's entry
    // now sits there.
    _stIDRec entry;
    load_ID(PubMRRec.fdID, PubMRRec.IDRec.id, &entry);
    char old_id[sizeof entry.id];
    copy_field(old_id, sizeof old_id, PubMRRec.IDRec.id);

    // Every refusal comes before anything on disk changes.
    char new_id[sizeof entry.id];
    bool change_id = false;
    if (idstr) {
        copy_field(new_id, sizeof new_id, idstr);
        str_toupper(new_id);
        if (!is_ValidBoardID(new_id))
            MHTMLIB_MSG(1313, true,
                        "사용할 수 없는 ID입니다. '/', '\\', 제어 문자가 들어 있거나 '.', '..'인 "
                        "ID는 쓸 수 없습니다.",
                        0, nullptr);
        change_id = strcasecmp(new_id, old_id) != 0;
    }
    struct {
        const char* field;
        const char* value;
    } names[] = {{"mainhtml", mainhtml},
                 {"viewhtml", viewhtml},
                 {"edithtml", edithtml},
                 {"passhtml", passhtml}};
    for (const auto& n : names) check_template_field(n.field, n.value, sizeof entry.mainhtml, false);
    check_template_field("relpath", relpath, sizeof entry.relpath, true);

    // The ID check, the directory rename and the entry write run in one
    // registry lock section: no other request can register the new ID or
    // remove this board between them, so a renamed directory never ends up
    // without its entry.
    int fd = PubMRRec.fdID;
    if (change_id) {
        lock_enter(ID_LOCKED, fd, 1621);
        _stIDRec other;
        if (find_ID(fd, new_id, &other))
            MHTMLIB_MSG(1311, true, "변경하려는 ID와 같은 ID가 이미 등록되어 있습니다.", 0,
                        nullptr);
        if (!find_ID(fd, old_id, nullptr)) MHTMLIB_MSG(1430, true, nullptr, 0, nullptr);
        char from[64], to[64];
        snprintf(from, sizeof from, "./ID_%s", old_id);
        snprintf(to, sizeof to, "./ID_%s", new_id);
        // An existing directory of that name (left by a removed board) is
        // never replaced: its files would mix with this board's.
        struct stat st;
        if (stat(to, &st) == 0 || rename(from, to) != 0)
            MHTMLIB_MSG(1312, true, "디렉토리명 변경에 실패 했습니다.", 0, nullptr);
        copy_field(entry.id, sizeof entry.id, new_id);
    }

    if (deflpp > DEFLPP_MAX) deflpp = DEFLPP_MAX;
    entry.deflpp = deflpp > 0 ? (int32_t)deflpp : DEFLPP_DEFAULT;
    if (idname) copy_field(entry.idname, sizeof entry.idname, idname);
    if (adname) copy_field(entry.adname, sizeof entry.adname, adname);
    if (adpass) copy_field(entry.adpass, sizeof entry.adpass, adpass);
    if (adhome) copy_field(entry.adhome, sizeof entry.adhome, adhome);
    if (ademail) copy_field(entry.ademail, sizeof entry.ademail, ademail);
    // A board with its own template directory builds its template paths from
    // relpath; its stored names stay as they are.
    if (!(entry.flags & ID_FLAG_urpath)) {
        copy_field(entry.mainhtml, sizeof entry.mainhtml, mainhtml ? mainhtml : DEF_MAIN_HTML);
        copy_field(entry.viewhtml, sizeof entry.viewhtml, viewhtml ? viewhtml : DEF_VIEW_HTML);
        copy_field(entry.edithtml, sizeof entry.edithtml, edithtml ? edithtml : DEF_EDIT_HTML);
        copy_field(entry.passhtml, sizeof entry.passhtml, passhtml ? passhtml : DEF_PASS_HTML);
    }
    copy_field(entry.relpath, sizeof entry.relpath, relpath ? relpath : DEF_RELPATH);
    set_flag(entry, ID_FLAG_allowsel, allowsel);
    set_flag(entry, ID_FLAG_ltypesel, ltypesel);
    set_flag(entry, ID_FLAG_urpath, urpath);
    set_flag(entry, ID_FLAG_prpo, prpo);
    set_flag(entry, ID_FLAG_ascend, ascend);
    set_flag(entry, ID_FLAG_ascref, ascref);
    set_flag(entry, ID_FLAG_nrl, nrl);

    // The entry is found under the ID it was loaded with, so an ID change
    // rewrites this board's entry and no other.
    update_ID(fd, entry.fptr, &entry, old_id);
    if (change_id) lock_leave(ID_LOCKED, fd, 1621);

    // Back to the form, under the new ID and with the current credentials.
    static char redirect_id[sizeof entry.id];
    if (idstr) {
        if (change_id)
            copy_field(redirect_id, sizeof redirect_id, new_id);
        else
            copy_field(redirect_id, sizeof redirect_id, idstr);
        pPUBAUTOURL_id = redirect_id;
    } else {
        pPUBAUTOURL_id = nullptr;
    }
    pPUBAUTOURL_type = pTYPE;
    pPUBAUTOURL_chkpass = adpass ? adpass : chkpass;
    pPUBAUTOURL_chkname = adname ? adname : chkname;
    vPUBAUTOURL_lev = 1;
    pub_AutoURL(0, 0, nullptr);
}

bool admin_cookie_login() { return chk_admin_set_cookie(nullptr, nullptr); }
}  // namespace

void Worktype_admin() {
    const ConsoleKind admin = {admin_cookie_login, chk_admin_set_cookie,
                               1300, "관리자 작업이 거부 되었습니다.",
                               DEF_ADMIN_HTML, admin_save, 1310};
    run_console(admin);
}
