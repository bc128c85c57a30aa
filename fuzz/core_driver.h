// Drivers for the targets that link the whole program: template expansion
// over a small fixed board, date pictures, and whole requests over store files
// with arbitrary contents. Shared by the libFuzzer targets and by the unit
// tests that replay the stored inputs.
//
// Input formats (readable, so stored inputs can be written by hand):
//   template  the whole input is a page template, expanded with the cursor on
//             the fixed board's newest post.
//   date      8 bytes of a little-endian 64-bit time, then the picture (up to
//             its first zero byte). Shorter inputs are ignored.
//   store     "<file> <query string>\n<contents>": <file> is one letter naming
//             the file of the fixed board replaced by <contents> ("I" the
//             registry, "L" the list file, "T" the text file, "X" the link
//             index); the query string (up to its first zero byte) is run as
//             one GET request through the program's entry. The board's store
//             checker reads the same files first.
//
// Every function expects the working folder to be a private scratch folder
// that it may fill. The fixed board is built there on first use. A message
// page with the exit flag raises StopRequest instead of ending the process
// (see request_driver.h). The result is empty when everything held.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "request_driver.h"

#include "cgi/cookie.h"
#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "registry/idfile.h"
#include "store/check.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "template/template.h"
#include "util/fileblock.h"
#include "util/strutil.h"

namespace mirel_fuzz {

inline std::string slurp(const char* path) {
    std::string data;
    if (FILE* f = fopen(path, "rb")) {
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
        fclose(f);
    }
    return data;
}

inline bool spill(const char* path, const std::string& data) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

// Puts the program's request state back to what a fresh process starts with
// (as far as one request can have changed it).
inline void reset_program() {
    reset_library();
    PubMRRec.Release();
    free(PUB_HTMLBUFF);
    PUB_HTMLBUFF = nullptr;
    PUB_HTMLSIZE = 0;
    TPL_ReleaseSettings();
    _ALineLoop = 0;
    memset(_PreLevels, 0, sizeof _PreLevels);
    MR_LOCKED = ID_LOCKED = TX_LOCKED = LX_LOCKED = 0;
    pTYPE = "";
    pID = nullptr;
    pHTML = nullptr;
    vCalledFNo = 0;
    StartTime = 1000000000;  // a fixed clock: the same input takes the same path
    StartClock = clock();
    pCGINAME = "mirel.cgi";
    IS_backup4setid = false;
    IS_AdminWork = false;
    pMSG = nullptr;
    pURL = nullptr;
    PTR_datef = DEF_datef;
    for (const char* v : {"GATEWAY_INTERFACE", "SCRIPT_NAME", "REMOTE_ADDR"}) unsetenv(v);
}

// After a request that ended through a message page: what the process exit
// would have released.
inline void end_stopped_request() {
    fflush(stdout);
    PubMRRec.Release();
    free(PUB_HTMLBUFF);
    PUB_HTMLBUFF = nullptr;
    TPL_ReleaseSettings();
    free_Query(&AQuery);
    free_Cookie(&ACookie);
    MR_LOCKED = ID_LOCKED = TX_LOCKED = LX_LOCKED = 0;
    MHTMLIB_cleanup_hook = nullptr;
}

// ---- the fixed board -------------------------------------------------------

struct FixedBoard {
    bool built = false;
    std::string registry, list, text, index;
};

inline FixedBoard& fixed_board() {
    static FixedBoard b;
    return b;
}

inline const char* const kRegistry = "MR_ID.cgi";
inline const char* const kList = "ID_TEST/MR_LIST.cgi";
inline const char* const kText = "ID_TEST/MR_TEXT.cgi";
inline const char* const kIndex = "ID_TEST/MR_LIDX.cgi";

inline long fixed_post(const char* title, long parent_fno, const char* text, const char* email,
                       const char* home) {
    _stMRRec r;
    memset(&r, 0, sizeof r);
    copy_field(r.title, sizeof r.title, title);
    copy_field(r.name, sizeof r.name, "hong");
    copy_field(r.pass, sizeof r.pass, "pw");
    if (email) copy_field(r.email, sizeof r.email, email);
    if (home) copy_field(r.home, sizeof r.home, home);
    r.parent_link = parent_fno ? (int32_t)MR_FNo2FPtr(parent_fno) : 0;
    MRRecClass& c = PubMRRec;
    MR_AddRec(c.fdList, c.fdText, &c.fdLIdx, &c.LIdxHead, &c.IDRec, &c.ListHead, &r, text,
              nullptr, nullptr);
    return MR_FPtr2FNo(r.fptr);
}

// Builds board TEST in the working folder: three threads, replies two levels
// deep, bodies with markup and line breaks, one post deleted (a free slot),
// and keeps a copy of its files to start every input from.
inline void build_fixed_board() {
    FixedBoard& b = fixed_board();
    if (b.built) return;
    reset_program();
    try {
        int fd = open_IDFile();
        _stIDRec rec;
        init_IDRec(&rec, "TEST");
        rec.deflpp = 3;
        add_ID(fd, &rec);
        close(fd);
        PubMRRec.set_ID("TEST", nullptr, 0);
        long a = fixed_post("first <b>post</b>", 0, "line one\nline two <i>x</i>\n",
                            "a@example.org", "http://example.org/");
        long b1 = fixed_post("Re: first", a, "reply body", nullptr, nullptr);
        fixed_post("Re: Re: first", b1, "deeper", nullptr, nullptr);
        long gone = fixed_post("to delete", 0, "soon gone", nullptr, nullptr);
        long s = fixed_post("second", 0, "", nullptr, "home.example.org");
        fixed_post("Re: second", s, "another reply", nullptr, nullptr);
        fixed_post("third \"quoted\" & more", 0, "third\r\nbody", "c@example.org", nullptr);
        PubMRRec.set_ID("TEST", nullptr, 0);
        MRRecClass& c = PubMRRec;
        MR_DelRec(c.fdList, &c.IDRec, &c.ListHead, c.fdLIdx, &c.LIdxHead, MR_FNo2FPtr(gone));
    } catch (const StopRequest& s) {
        fprintf(stderr, "mirel fuzz: the fixed board could not be built (message %d)\n", s.no);
        abort();
    }
    PubMRRec.Release();
    b.registry = slurp(kRegistry);
    b.list = slurp(kList);
    b.text = slurp(kText);
    b.index = slurp(kIndex);
    b.built = true;
}

// Page templates of the fixed board: rows, reply lists, tree heads, page
// navigation and bodies, so requests read every part of the store files.
inline const char* const kListPage =
    "$_set_aline{'<tr>$_rno $_rhead$_title $_name $_date $_rdcount $_file</tr>'}"
    "$_set_rheada{'L'}$_set_rheadb{'_'}$_set_rheadc{'T'}$_set_rheadd{'|'}"
    "$_set_rlist{'<li>$_rhead$_title</li>'}$_set_lpp{'3'}"
    "<table>$_autolist</table>$_pgnav $_pglist $_idlist $_count $_pgno/$_endpgno";
inline const char* const kViewPage =
    "$_set_rlist{'<li>$_rhead$_title $_date</li>'}$_set_rheada{'L'}$_set_rheadb{'_'}"
    "<h1>$_title</h1>$_name $_email $_home $_date $_rdcount $_vocount $_vovalue\n"
    "$_text\n$_if(file)$_file $_filebyte$_endif(file)$_if(rlist)<ul>$_rlist</ul>$_endif(rlist)"
    "$_if(up)up$_endif(up)$_if(down)down$_endif(down)$_cmd_view $_cmd_list";

// Puts the fixed board's files back as they were built.
inline bool restore_fixed_board() {
    build_fixed_board();
    FixedBoard& b = fixed_board();
    mkdir("ID_TEST", 0711);
    return spill(kRegistry, b.registry) && spill(kList, b.list) && spill(kText, b.text) &&
           spill(kIndex, b.index) && spill("mr_main.html", kListPage) &&
           spill("mr_view.html", kViewPage);
}

// ---- template expansion ------------------------------------------------------

inline std::string run_template(const uint8_t* data, size_t size) {
    if (!restore_fixed_board()) return "cannot write the fixed board";
    reset_program();
    // An exact-size copy: a scan past the template's end is an overread.
    char* buf = (char*)malloc(size ? size : 1);
    if (size) memcpy(buf, data, size);
    try {
        PubMRRec.set_ID("TEST", nullptr, 0);
        PubMRRec.set_FNo(PubMRRec.get_FNo(POS_LAST, 0));
        send_TEXT_HTML();
        long used = convert_put(buf, (long)size, "skin/mr_main.html", pub_hidden);
        if (used < 0 || (size_t)used > size) {
            free(buf);
            end_stopped_request();
            return "expansion consumed " + std::to_string(used) + " of " + std::to_string(size) +
                   " bytes";
        }
    } catch (const StopRequest&) {
    }
    free(buf);
    end_stopped_request();
    return "";
}

// ---- date pictures -------------------------------------------------------------

inline std::string run_date(const uint8_t* data, size_t size) {
    if (size < 8) return "";
    uint64_t raw = 0;
    for (int i = 7; i >= 0; --i) raw = (raw << 8) | data[i];
    time_t when = (time_t)(int64_t)raw;
    std::string picture(reinterpret_cast<const char*>(data) + 8, size - 8);
    picture = picture.c_str();
    // A heap copy of exactly the picture and its terminator.
    char* copy = (char*)malloc(picture.size() + 1);
    memcpy(copy, picture.c_str(), picture.size() + 1);
    put_DateByFormat(copy, &when);
    free(copy);
    return "";
}

// ---- whole requests over damaged store files --------------------------------------

inline std::string run_store(const uint8_t* data, size_t size) {
    std::string head, contents;
    split_first_line(data, size, &head, &contents);
    if (head.size() < 2 || head[1] != ' ') return "";
    const char* target = nullptr;
    switch (head[0]) {
        case 'I': target = kRegistry; break;
        case 'L': target = kList; break;
        case 'T': target = kText; break;
        case 'X': target = kIndex; break;
        default: return "";
    }
    std::string query = head.substr(2).c_str();
    // Test posts by the hundred only make the run slow.
    if (query.find("mktestfile") != std::string::npos) return "";

    if (!restore_fixed_board() || !spill(target, contents)) return "cannot write the board";
    reset_program();

    std::string err;
    // The checker reads the files as they are; it must never be misled into
    // reading outside them or walking forever.
    try {
        (void)MR_CheckBoard("TEST");
    } catch (const StopRequest&) {
    }
    end_stopped_request();

    reset_program();
    setenv("GATEWAY_INTERFACE", "CGI/1.1", 1);
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", query.c_str(), 1);
    setenv("REMOTE_ADDR", "10.1.2.3", 1);
    char prog[] = "mirel.cgi";
    char* argv[] = {prog, nullptr};
    try {
        mirel_main(1, argv);
    } catch (const StopRequest&) {
    }
    end_stopped_request();
    if (MHTMLIB_exit_hook != stop_request) err = "the exit hook was replaced";
    return err;
}

}  // namespace mirel_fuzz
