// Request globals and program constants.
#include "entry/globals.h"

const char* CGI_NAME = "mirel.cgi";
const char* CGI_VERSION = "4.33m.TE.45";
const char* DEF_ADMIN_HTML = "mr_admin.html";
const char* DEF_ROOT_HTML = "mr_root.html";

// Starts as an empty string rather than null, unlike the other request pointers, so it can be used
// as text, as run_console does when it copies it into pPUBHIDDEN_type.
const char* pTYPE = "";
const char* pID = nullptr;
const char* pHTML = nullptr;
long vCalledFNo = 0;
time_t StartTime = 0;
clock_t StartClock = 0;

int vUType = 0;
const char *pUID = nullptr, *pUPass = nullptr, *pUEMail = nullptr, *pUHome = nullptr;
const char *pMUID = nullptr, *pMUPASS = nullptr, *pMUPATH = nullptr;
const char *pADID = nullptr, *pADName = nullptr, *pADPass = nullptr;

// run_console fills type, id, chkname and chkpass of this group, and vPUBHIDDEN_lev, before it
// sends a page.
const char *pPUBHIDDEN_type = nullptr, *pPUBHIDDEN_id = nullptr, *pPUBHIDDEN_chkpass = nullptr,
           *pPUBHIDDEN_chkname = nullptr;
int vPUBHIDDEN_lev = 0;
long vPUBHIDDEN_fno = 0;
const char *pPUBAUTOURL_id = nullptr, *pPUBAUTOURL_type = nullptr, *pPUBAUTOURL_chkpass = nullptr,
           *pPUBAUTOURL_chkname = nullptr, *pPUBAUTOURL_html = nullptr;
long vPUBAUTOURL_fno = 0;
int vPUBAUTOURL_lev = 0;
// Stays false until run_console gets past its login handling.
bool IS_AdminWork = false;
bool IS_backup4setid = false;
