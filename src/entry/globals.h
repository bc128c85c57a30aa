// Request globals, program constants and the shared routines of the entry.
#pragma once
#include <ctime>

extern const char* CGI_NAME;       // "mirel.cgi"
extern const char* CGI_VERSION;    // "4.33m.TE.45"
extern const char* DEF_ADMIN_HTML; // "mr_admin.html"
extern const char* DEF_ROOT_HTML;  // "mr_root.html"
extern const char* DEF_datef;      // "yy/mm/dd"

extern const char* pTYPE;
extern const char* pID;
extern const char* pHTML;
extern long vCalledFNo;
extern time_t StartTime;
extern clock_t StartClock;

extern int vUType;
extern const char *pUID, *pUPass, *pUEMail, *pUHome;
extern const char *pMUID, *pMUPASS, *pMUPATH;
extern const char *pADID, *pADName, *pADPass;

extern const char *pPUBHIDDEN_type, *pPUBHIDDEN_id, *pPUBHIDDEN_chkpass, *pPUBHIDDEN_chkname;
extern int vPUBHIDDEN_lev;
extern long vPUBHIDDEN_fno;
extern const char *pPUBAUTOURL_id, *pPUBAUTOURL_type, *pPUBAUTOURL_chkpass,
    *pPUBAUTOURL_chkname, *pPUBAUTOURL_html;
extern long vPUBAUTOURL_fno;
extern int vPUBAUTOURL_lev;
extern bool IS_AdminWork;
extern bool IS_backup4setid;

// Buffers owned by the template engine and released by the entry.
extern char* PUB_HTMLBUFF;
extern const char* PTR_datef;
extern char* PTR_aline[5];
extern char* PTR_rlist[5];
extern char* PTR_rheada[5];
extern char* PTR_rheadb[5];
extern char* PTR_rheadc[5];
extern char* PTR_rheadd[5];

typedef void (*WorktypeFn)();
struct CodeEntry {
    const char* keyword;
    WorktypeFn handler;
};
extern const CodeEntry Codes[];

void terminate(int sig);
void pub_hidden();
void sub_pub_hidden(const char* name, long value);
void sub_pub_hidden(const char* name, int value);
void pub_AutoURL(int no, int refresh, const char* msg);
bool is_ProtectedHTML(const char* name);
char get_FilterByCode(const char* text);
bool chk_admin_set_cookie(const char* name, const char* pass);
long MHTMLIB_convert_put(char* text, long len, char* path, void (*fn)());

// The base of redirect and link URLs: SCRIPT_NAME when the web server sets it,
// otherwise the invocation name `argv0`.
const char* cgi_url_base(const char* argv0);
// Runs one request (everything of main after the version answer).
int mirel_main(int argc, char** argv);
// Frees the request's buffers at the end of a request that returned normally.
void request_cleanup();
