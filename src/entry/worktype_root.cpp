// The root console: the site administrator's login, the root form, and its
// actions (site settings, adding and removing boards, opening a board's
// administration console).
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
// Upload limit in KiB: at most what still counts in bytes within 31 bits.
constexpr long UPLIMIT_MAX = 0x7fffffffL / 1024;
// Days a post counts as new: a century is more than any board needs.
constexpr long NRLIMIT_MAX = 36500;

const char* query(const char* name) { return pget_Value(name, &AQuery, nullptr); }

// A decimal text as a number: not a number gives 0, and a value beyond the
// range of long is held at its end instead of wrapping.
long number_of(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    return end == text ? 0 : v;
}

long clamp(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

void check_board_id(const char* id) {
    if (!is_ValidBoardID(id))
        MHTMLIB_MSG(1260, true,
                    "사용할 수 없는 ID입니다. '/', '\\', 제어 문자가 들어 있거나 '.', '..'인 ID는 "
                    "쓸 수 없습니다.",
                    0, nullptr);
}

// The site settings. The header is read again inside the registry lock and
// only the settings fields change, so a board added or removed by another
// request since this one started keeps its count.
const char* save_settings(const char** chkname, const char** chkpass) {
    const char* rootname = query("rootname");
    const char* rootpass = query("rootpass");
    const char* roothome = query("roothome");
    const char* rootmail = query("rootmail");
    const char* nrlimit = query("nrlimit");
    long uplimit = clamp(number_of(query("uplimit")), 0, UPLIMIT_MAX);

    int fd = PubMRRec.fdID;
    _stIDHead head;
    lock_enter(ID_LOCKED, fd, 1581);
    load_IDHead(fd, &head);
    if (rootname) {
        copy_field(head.rootname, sizeof head.rootname, rootname);
        *chkname = rootname;
    }
    if (rootpass) {
        copy_field(head.rootpass, sizeof head.rootpass, rootpass);
        *chkpass = rootpass;
    }
    if (roothome) copy_field(head.roothome, sizeof head.roothome, roothome);
    if (rootmail) copy_field(head.rootmail, sizeof head.rootmail, rootmail);
    if (nrlimit) head.nrlimit = (int32_t)clamp(number_of(nrlimit), 0, NRLIMIT_MAX);
    head.uplimit = (int32_t)uplimit;
    save_IDHead(fd, &head);
    lock_leave(ID_LOCKED, fd, 1581);
    PubMRRec.IDHead = head;
    return "▶저장 되었습니다.";
}

const char* add_board(const char* idstr) {
    if (!idstr) MHTMLIB_MSG(1220, true, "추가할 ID가 지정되지 않았습니다.", 0, nullptr);
    _stIDRec entry;
    char id[sizeof entry.id];
    copy_field(id, sizeof id, idstr);
    trim_trailspace(id);
    str_toupper(id);
    check_board_id(id);
    if (find_ID(PubMRRec.fdID, id, nullptr))
        MHTMLIB_MSG(1230, true, "이미 같은 ID가 등록되어 있습니다.", 0, nullptr);
    init_IDRec(&entry, id);
    copy_field(entry.idname, sizeof entry.idname, query("idname"));
    copy_field(entry.adname, sizeof entry.adname, query("adname"));
    copy_field(entry.adpass, sizeof entry.adpass, query("adpass"));
    add_ID(PubMRRec.fdID, &entry);
    return "▶등록 되었습니다.";
}

const char* delete_board(const char* idstr) {
    if (!idstr) MHTMLIB_MSG(1250, true, "▶삭제할 ID가 지정되지 않았습니다.", 0, nullptr);
    check_board_id(idstr);
    // The count is taken inside the lock, so two removals at once cannot
    // leave the registry without a board.
    int fd = PubMRRec.fdID;
    _stIDHead head;
    lock_enter(ID_LOCKED, fd, 1481);
    load_IDHead(fd, &head);
    if (head.id_count <= 1) {
        lock_leave(ID_LOCKED, fd, 1481);
        return "▶최소한 한개 이상의 ID는 남아 있어야 합니다. 삭제할 수 없습니다.";
    }
    del_ID(fd, idstr);
    lock_leave(ID_LOCKED, fd, 1481);
    pID = nullptr;
    return "▶삭제되었습니다. 해당 디렉토리는 삭제되지 않고 있으니 직접 삭제 해 주시면 됩니다.";
}

void root_action(const char* chkname, const char* chkpass) {
    const char* idstr = query("idstr");
    const char* notice;
    if (query("btn")) {
        notice = save_settings(&chkname, &chkpass);
    } else if (query("editbtn")) {
        if (idstr) check_board_id(idstr);
        pPUBAUTOURL_id = idstr;
        pPUBAUTOURL_type = "admin";
        pPUBAUTOURL_chkpass = chkpass;
        pPUBAUTOURL_chkname = chkname;
        vPUBAUTOURL_lev = 1;
        pub_AutoURL(0, 0, nullptr);
        return;
    } else if (query("addbtn")) {
        notice = add_board(idstr);
    } else if (query("delbtn")) {
        notice = delete_board(idstr);
    } else {
        MHTMLIB_MSG(1240, true, nullptr, 0, nullptr);
        return;
    }
    pPUBAUTOURL_id = pID;
    pPUBAUTOURL_type = pTYPE;
    pPUBAUTOURL_chkpass = chkpass;
    pPUBAUTOURL_chkname = chkname;
    vPUBAUTOURL_lev = 1;
    pub_AutoURL(0, 1, notice);
}

// Only a root login counts here; a board administrator's does not.
bool root_cookie_login() {
    return pADID && pADID[0] == '-' && pADName && pADPass && is_root_login(pADName, pADPass);
}

bool root_form_login(const char* name, const char* pass) {
    if (!is_root_login(name, pass)) return false;
    set_admin_login("-", name, pass);
    return true;
}
}  // namespace

void Worktype_root() {
    const ConsoleKind root = {root_cookie_login, root_form_login,
                              1270, "최상위 관리자 작업이 거부 되었습니다.",
                              DEF_ROOT_HTML, root_action, 1270};
    run_console(root);
}
