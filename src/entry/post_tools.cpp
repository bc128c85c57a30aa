// Board tools reached by request: the template directory switch and the
// generator of test posts.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "entry/handlers.h"
#include "entry/pathcheck.h"
#include "entry/post_save.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "util/fileblock.h"
#include "util/strutil.h"

namespace {
// Posts one test run adds.
constexpr long MKTEST_RUN = 10000;
// Test runs stop adding posts once the board holds this many, so repeated
// runs cannot grow the list file without end.
constexpr long MKTEST_BOARD_MAX = 1000000;

// Templates are opened as "<relpath>/<name>": the directory must be one a
// request may name, and so must every path built on it.
bool safe_template_dir(const char* dir) {
    char probe[sizeof(_stIDRec::relpath) + 16];
    snprintf(probe, sizeof probe, "%s/x.html", dir);
    return is_SafeTemplatePath(dir) && is_SafeTemplatePath(probe);
}

bool same_name(const char* given, const char* stored, size_t width) {
    char cut[64];
    copy_field(cut, width < sizeof cut ? width : sizeof cut, given);
    return strcmp(cut, stored) == 0;
}

bool is_account(const char* name, const char* pass, const char* acc_name, size_t name_width,
                const char* acc_pass, size_t pass_width) {
    return cred_matches(pass, acc_pass, pass_width) && same_name(name, acc_name, name_width);
}

double seconds(clock_t ticks) { return (double)ticks / CLOCKS_PER_SEC; }
}  // namespace

void Worktype_chrpath() {
    MRRecClass& c = PubMRRec;
    if (!(c.IDRec.flags & ID_FLAG_prpo))
        MHTMLIB_MSG(0, true, "커맨드 모드에서는 템플릿을 바꿀 수 없게 SET되어 있습니다.", 0, nullptr);
    const char* relpath = pget_Value("relpath", &AQuery, nullptr);
    char dir[sizeof c.IDRec.relpath];
    if (relpath) {
        copy_field(dir, sizeof dir, relpath);
        if (!safe_template_dir(dir))
            MHTMLIB_MSG(1160, true, "사용할 수 없는 템플릿 경로입니다.", 0, nullptr);
    }
    // The entry as stored: the one in memory carries template paths already
    // joined to the directory. It is found by the board's ID, not by the
    // place it was selected from: removing a board in front of it since then
    // moved it, and another board's entry now sits there.
    _stIDRec entry;
    load_ID(c.fdID, c.IDRec.id, &entry);
    if (relpath) {
        entry.flags |= ID_FLAG_urpath;
        memcpy(entry.relpath, dir, sizeof entry.relpath);
    } else {
        entry.flags &= (uint8_t)~ID_FLAG_urpath;
    }
    update_ID(c.fdID, entry.fptr, &entry);
    pPUBAUTOURL_id = entry.id;
    pPUBAUTOURL_type = "list";
    pub_AutoURL(0, 0, nullptr);
}

void Worktype_mktestfile() {
    MRRecClass& c = PubMRRec;
    const char* name = pget_ValueXNull("name", &AQuery, nullptr);
    const char* pass = pget_ValueXNull("pass", &AQuery, nullptr);
    const bool admin = is_account(name, pass, c.IDRec.adname, sizeof c.IDRec.adname,
                                  c.IDRec.adpass, sizeof c.IDRec.adpass) ||
                       is_account(name, pass, c.IDHead.rootname, sizeof c.IDHead.rootname,
                                  c.IDHead.rootpass, sizeof c.IDHead.rootpass);
    if (!admin) MHTMLIB_MSG(0, true, "관리자만 사용 가능한 기능입니다.", 0, nullptr);

    const clock_t t0 = clock();
    // The whole run is one lock section: other writers of the board wait.
    lock_enter(MR_LOCKED, c.fdList, 100);
    MR_LoadHead(c.fdList, &c.ListHead);
    const long first = (long)c.ListHead.count + 1;
    long last = (long)c.ListHead.count + MKTEST_RUN;
    if (last > MKTEST_BOARD_MAX) last = MKTEST_BOARD_MAX;

    send_TEXT_HTML();
    _stMRRec rec;
    for (long n = first; n <= last; ++n) {
        memset(&rec, 0, sizeof rec);
        snprintf(rec.name, sizeof rec.name, "Name%ld", n);
        snprintf(rec.title, sizeof rec.title, "Test Title of Number %ld", n);
        const clock_t t1 = clock();
        MR_AddRec(c.fdList, c.fdText, &c.fdLIdx, &c.LIdxHead, &c.IDRec, &c.ListHead, &rec,
                  rec.title, nullptr, nullptr);
        const clock_t t2 = clock();
        printf("<p>Add Test Record Number %06ld [%.2f/%.2f]", n, seconds(t2 - t1), seconds(t2 - t0));
        fflush(stdout);
    }
    printf("<p>TOTAL PROCESS TIME [%.2f]", seconds(clock() - t0));
    lock_leave(MR_LOCKED, c.fdList, 100);
}
