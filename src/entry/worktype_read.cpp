// Reading handlers: the list page, the view of one post, moves along the reply
// tree, votes, attachment downloads and the updnewrec notice.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi/cookie.h"
#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "entry/handlers.h"
#include "entry/pathcheck.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "template/template.h"

void sub_Worktype_dnfile(char kind, const char* name);

namespace {
// Chooses the page template: the request's "html" value when given, else the
// board's own. A requested template must be neither one that shows settings
// or passwords nor a path outside the site's template folders (absolute,
// "..", a board directory or the upload area, whose files visitors supply).
// A vote checks the view's template before it counts, and the view then finds
// it chosen already.
void choose_template(const char* board_template) {
    static bool chosen = false;
    if (chosen) return;
    chosen = true;
    if (!pHTML) {
        pHTML = board_template;
        if (is_ProtectedHTML(pHTML)) MHTMLIB_MSG(1000, true, nullptr, 0, nullptr);
        return;
    }
    if (is_ProtectedHTML(pHTML) || !is_SafeTemplatePath(pHTML))
        MHTMLIB_MSG(1000, true, nullptr, 0, nullptr);
}

// The vote value of the request: a decimal number, 0 when absent or not a
// number; values beyond the 32-bit range of the stored sum are held at its
// limits.
int32_t vote_value() {
    const char* text = pget_ValueXNull("vovalue", &AQuery, nullptr);
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text) return 0;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// Whether a stored attachment name names a file directly inside the upload
// directory. Names are stored as the last component of the upload's name, so
// anything else comes from a damaged record and must not lead elsewhere.
bool is_plain_file_name(const char* name) {
    return name[0] && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
           strpbrk(name, "/\\") == nullptr;
}
}  // namespace

void Worktype_none() {
    choose_template(PubMRRec.IDRec.mainhtml);
    analysis_send_html(pHTML, nullptr);
}

void Worktype_view() {
    // The template is checked first so that a refused request counts nothing.
    choose_template(PubMRRec.IDRec.viewhtml);
    MR_IncReadCount(PubMRRec.fdList, &PubMRRec.ListHead, &PubMRRec.CurRec, PubMRRec.CurRec.fptr);
    analysis_send_html(pHTML, nullptr);
}

// The moves show the requested post itself when there is no such post.
void Worktype_plink() {
    PubMRRec.go_PrevLink();
    Worktype_view();
}

void Worktype_nlink() {
    PubMRRec.go_NextLink();
    Worktype_view();
}

void Worktype_flink() {
    PubMRRec.go_FirstLink();
    Worktype_view();
}

void Worktype_rlink() {
    PubMRRec.go_ParentLink();
    Worktype_view();
}

// One vote per browser, post and day: a marker cookie named after the board
// and the post's slot number remembers the vote for one day.
void Worktype_vote() {
    MRRecClass& c = PubMRRec;
    choose_template(c.IDRec.viewhtml);   // a refused page counts no vote
    int32_t v = vote_value();
    char name[64];
    snprintf(name, sizeof name, "vote%.*s%ld", (int)sizeof c.IDRec.id, c.IDRec.id,
             c.get_FNo(POS_CURR, 0));
    if (!pget_CValue(name, &ACookie)) {
        // The counter is raised under the list lock on the stored record, so a
        // vote of another request meanwhile is kept; the rewrite then stamps
        // the modification date. The marker goes out only for a counted vote
        // and before the page starts.
        MR_IncVoteCount(c.fdList, &c.ListHead, &c.CurRec, c.CurRec.fptr, v);
        set_Cookie(name, "1", nullptr, 1);
        MR_UpdateRec(c.fdList, c.fdText, &c.IDRec, &c.ListHead, c.CurRec.fptr, &c.CurRec, nullptr,
                     nullptr, nullptr);
    }
    Worktype_view();
}

void sub_Worktype_dnfile(char kind, const char* name) {
    MRRecClass& c = PubMRRec;
    if (!name || !*name) {
        Worktype_view();
        return;
    }
    if (!is_plain_file_name(name)) {
        static char text[512];
        char shown[400];
        MHTMLIB_EscapeTo(shown, sizeof shown, name);
        snprintf(text, sizeof text, "<b>%s</b> 파일이 없습니다.", shown);
        MHTMLIB_MSG(0, true, text, 0, nullptr);
    }
    char path[MR_PATH_MAX];
    MR_GenPath(MR_PATH_UPFILE, &c.IDRec, path, name);
    long size = send_bfile(path, name);
    if (size > INT32_MAX) size = INT32_MAX;
    int32_t& stored = kind == 0 ? c.CurRec.filebyte : c.CurRec.exfilebyte;
    if (stored != (int32_t)size) {
        stored = (int32_t)size;
        MR_UpdateRec(c.fdList, c.fdText, &c.IDRec, &c.ListHead, c.CurRec.fptr, &c.CurRec, nullptr,
                     nullptr, nullptr);
    }
    MR_IncDownCount(c.fdList, &c.ListHead, &c.CurRec, c.get_FPtr());
}

namespace {
// The stored name of an attachment, terminated within its field even when the
// record was damaged.
template <size_t N>
void stored_name(char (&dst)[N + 1], const char (&field)[N]) {
    memcpy(dst, field, N);
    dst[N] = '\0';
}
}  // namespace

void Worktype_dnfile() {
    char name[sizeof PubMRRec.CurRec.file + 1];
    stored_name(name, PubMRRec.CurRec.file);
    sub_Worktype_dnfile(0, name);
}

void Worktype_dnexfile() {
    char name[sizeof PubMRRec.CurRec.exfile + 1];
    stored_name(name, PubMRRec.CurRec.exfile);
    sub_Worktype_dnfile(1, name);
}

void Worktype_updnewrec() { MHTMLIB_MSG(0, false, "아직 기능 준비 중입니다.", 0, nullptr); }
