// Posting handlers: new post, reply, edit, delete and their administrator
// forms. Each runs the three-step form protocol: "lev" empty asks for the
// password, "1" shows the form (or deletes), "2" saves.
#include <cstring>
#include <ctime>

#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "entry/handlers.h"
#include "entry/post_save.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "store/mrtext.h"
#include "template/template.h"
#include "util/strutil.h"

namespace {
const char* const MSG_ADMIN_ONLY = "관리자만 사용할 수 있는 기능 혹은 게시판입니다.";

// The protocol state of one request.
struct Step {
    const char* chkpass;
    const char* chkname;
    char lev;   // first character of "lev"; 0 when empty or absent
};

Step read_step() {
    Step s;
    s.chkpass = pget_ValueXNull("chkpass", &AQuery, nullptr);
    s.chkname = pget_ValueXNull("chkname", &AQuery, nullptr);
    s.lev = pget_ValueXNull("lev", &AQuery, nullptr)[0];
    return s;
}

bool has_flag(unsigned char flag) { return (PubMRRec.IDRec.flags & flag) != 0; }

void show_password_page() {
    vPUBHIDDEN_lev = 1;
    analysis_send_html(PubMRRec.IDRec.passhtml, pub_hidden);
}

// Lets an administrator through. A login kept in the cookies skips the
// password page; credentials from the password page log in (and set the
// cookies). Returns false when the password page was shown instead.
bool admin_gate(Step& s) {
    if (chk_admin_set_cookie(nullptr, nullptr)) {
        s.chkpass = pADPass;
        s.chkname = pADName;
        if (s.lev == 0) s.lev = '1';
        return true;
    }
    if (chk_admin_set_cookie(s.chkname, s.chkpass)) return true;
    if (s.lev != 0) MHTMLIB_MSG(0, true, MSG_ADMIN_ONLY, 0, nullptr);
    show_password_page();
    return false;
}

bool admin_path() { return has_flag(ID_FLAG_allowsel) || IS_AdminWork; }

// The post's own password opens it.
bool post_password_ok(const Step& s) {
    return cred_matches(s.chkpass, PubMRRec.CurRec.pass, sizeof PubMRRec.CurRec.pass);
}

// Opens an existing post for changing: an administrator by the admin login,
// anyone else by the post's password, given on the password page as step
// "1" and carried in the hidden "chkpass" on the steps up to `last_lev`
// (checked again on each, since the hidden field could have been changed).
// Returns false when the password page was shown instead.
bool post_gate(Step& s, char last_lev) {
    if (admin_path()) return admin_gate(s);
    if (s.lev == 0) {
        show_password_page();
        return false;
    }
    if (s.lev < '1' || s.lev > last_lev || !post_password_ok(s))
        MHTMLIB_MSG(1070, true, "암호가 틀립니다.", 0, nullptr);
    return true;
}

void show_form(const Step& s) {
    vPUBHIDDEN_lev = 2;
    pPUBHIDDEN_chkpass = s.chkpass;
    pPUBHIDDEN_chkname = s.chkname;
    analysis_send_html(PubMRRec.IDRec.edithtml, pub_hidden);
}

// A blank form for a new post or reply, filled with what the visitor's
// cookies remember.
void clear_form_record() {
    _stMRRec& r = PubMRRec.CurRec;
    memset(&r, 0, sizeof r);
    r.date = (int32_t)time(nullptr);
    if (pUID) copy_field(r.name, sizeof r.name, pUID);
    if (pUPass) copy_field(r.pass, sizeof r.pass, pUPass);
    if (pUEMail) copy_field(r.email, sizeof r.email, pUEMail);
    if (pUHome) copy_field(r.home, sizeof r.home, pUHome);
}

// New post (reply = false) and reply (reply = true).
void new_or_reply(bool reply) {
    Step s = read_step();
    IS_backup4setid = true;
    pPUBHIDDEN_type = pTYPE;
    pPUBHIDDEN_id = pID;
    vPUBHIDDEN_fno = PubMRRec.get_FNo(POS_CURR, 0);
    if (admin_path()) {
        if (!admin_gate(s)) return;
    } else if (s.lev == 0) {
        s.lev = '1';   // nobody needs a password to write
    }

    if (s.lev == '1') {
        const _stMRRec answered = PubMRRec.CurRec;
        clear_form_record();
        if (reply) {
            PubMRRec.CurRec.parent_link = answered.fptr;
            memcpy(PubMRRec.CurRec.title, answered.title, sizeof answered.title);
        }
        show_form(s);
    } else if (s.lev == '2') {
        if (reply) {
            vPUBAUTOURL_fno = record_save(2);
            if (has_flag(ID_FLAG_nrl)) vPUBAUTOURL_fno = PubMRRec.get_FNoLevel0();
            pPUBAUTOURL_id = pID;
        } else {
            vPUBAUTOURL_fno = record_save(0);
            pPUBAUTOURL_id = PubMRRec.IDRec.id;
        }
        pPUBAUTOURL_html = pHTML;
        pub_AutoURL(reply ? 5050 : 5040, 1, nullptr);
    } else {
        MHTMLIB_MSG(0, true, nullptr, 0, nullptr);
    }
}
}  // namespace

void Worktype_new() { new_or_reply(false); }

void Worktype_linknew() {
    IS_PutM = false;
    new_or_reply(true);
}

void Worktype_edit() {
    Step s = read_step();
    const long fno = PubMRRec.get_FNo(POS_CURR, 0);
    if (fno == 0) MHTMLIB_MSG(1020, true, "수정할 자료번호가 없습니다.", 0, nullptr);
    if (has_flag(ID_FLAG_allowsel) && !IS_AdminWork)
        MHTMLIB_MSG(5020, true, "관리자만 수정 가능한 게시판입니다.", 0, nullptr);
    IS_PutM = false;
    pPUBHIDDEN_type = pTYPE;
    pPUBHIDDEN_id = pID;
    vPUBHIDDEN_fno = fno;

    // The password is checked on the form step and again on the save step.
    if (!post_gate(s, '2')) return;

    if (s.lev == '1') {
        show_form(s);
    } else if (s.lev == '2') {
        vPUBAUTOURL_fno = record_save(1);
        if (has_flag(ID_FLAG_nrl)) vPUBAUTOURL_fno = PubMRRec.get_FNoLevel0();
        pPUBAUTOURL_id = PubMRRec.IDRec.id;
        pPUBAUTOURL_html = pHTML;
        pub_AutoURL(5060, 1, nullptr);
    } else {
        MHTMLIB_MSG(1400, true, nullptr, 0, nullptr);
    }
}

void Worktype_del() {
    Step s = read_step();
    MRRecClass& c = PubMRRec;
    const long fno = c.get_FNo(POS_CURR, 0);
    if (fno == 0) MHTMLIB_MSG(1090, true, "삭제할 자료번호가 없습니다.", 0, nullptr);
    if (has_flag(ID_FLAG_allowsel) && !IS_AdminWork)
        MHTMLIB_MSG(5030, true, "관리자만 삭제 가능한 게시판입니다.", 0, nullptr);
    const bool nrl = has_flag(ID_FLAG_nrl);
    if (nrl && c.CurRec.lev == 0 && c.CurRec.first_link != 0)
        MHTMLIB_MSG(0, true, "답변트리가 보이지 않는 설정에서는 최상위 자료를 지울 수 없습니다.", 0,
                    nullptr);
    pPUBHIDDEN_type = pTYPE;
    pPUBHIDDEN_id = c.IDRec.id;
    vPUBHIDDEN_fno = fno;

    // The password page is the only confirmation: there is no form step.
    if (!post_gate(s, '1')) return;
    if (s.lev != '1') MHTMLIB_MSG(1140, true, nullptr, 0, nullptr);

    // Where the list goes afterwards is decided while the post still exists:
    // the post after it in display order, or on a board that shows threads
    // only by their top post, the top of its thread.
    vPUBAUTOURL_fno = c.get_FNo(has_flag(ID_FLAG_ascend) ? POS_PREV : POS_NEXT, 0);
    const long top = nrl ? c.get_FNoLevel0() : 0;
    // The serial makes sure the post deleted is the one whose password was
    // checked, not a new post that took its slot in the meantime.
    MR_DelRec(c.fdList, &c.IDRec, &c.ListHead, c.fdLIdx, &c.LIdxHead, MR_FNo2FPtr(fno),
              c.CurRec.serial);
    if (nrl && top != fno) vPUBAUTOURL_fno = top;
    pPUBAUTOURL_id = c.IDRec.id;
    pPUBAUTOURL_html = pHTML;
    pub_AutoURL(5070, 1, nullptr);
}

void Worktype_adnew() {
    IS_AdminWork = true;
    Worktype_new();
}

void Worktype_adedit() {
    IS_AdminWork = true;
    Worktype_edit();
}

void Worktype_addel() {
    IS_AdminWork = true;
    Worktype_del();
}
