// One request from start to clean-up.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi/cookie.h"
#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "entry/handlers.h"
#include "template/template.h"

namespace {
long number_of(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    return end == text ? 0 : v;
}

void read_cookies() {
    GetCookie(&ACookie);
    vUType = (int)number_of(pget_CValueXNull("utype", &ACookie));
    pUID = pget_CValue("uid", &ACookie);
    pUPass = pget_CValue("upass", &ACookie);
    pUEMail = pget_CValue("uemail", &ACookie);
    pUHome = pget_CValue("uhome", &ACookie);
    pMUID = pget_CValue("muid", &ACookie);
    pMUPASS = pget_CValue("mupass", &ACookie);
    pMUPATH = pget_CValue("mupath", &ACookie);
    pADID = pget_CValue("adid", &ACookie);
    pADName = pget_CValue("adname", &ACookie);
    pADPass = pget_CValue("adpass", &ACookie);
}

void dispatch() {
    for (const CodeEntry* c = Codes; c->keyword; ++c) {
        if (strcmp(pTYPE, c->keyword) == 0) {
            c->handler();
            return;
        }
    }
    Worktype_none();
}

// Puts the cursor on the requested post, or on the list head when the request
// names none. A named post that is not there ends the request: a page must
// never be built from an empty slot as if it held the post.
void position_on_called_post() {
    if (vCalledFNo == 0) {
        vCalledFNo = PubMRRec.get_FNo(POS_LAST, 0);
        PubMRRec.set_FNo(vCalledFNo);
    } else if (vCalledFNo > 0 && !PubMRRec.set_FNo(vCalledFNo)) {
        MHTMLIB_MSG(3751, true, "해당 게시물이 존재하지 않습니다.", 0, nullptr);
    }
}
}  // namespace

const char* cgi_url_base(const char* argv0) {
    // Web servers start CGI programs by their file-system path; the URL base
    // for links and redirects is the program's own URL path when given.
    // A program started without any argument words has no invocation name:
    // its own file name serves then.
    const char* script = getenv("SCRIPT_NAME");
    if (script && *script) return script;
    return (argv0 && *argv0) ? argv0 : CGI_NAME;
}

void request_cleanup() {
    PubMRRec.Release();
    free(PUB_HTMLBUFF);
    PUB_HTMLBUFF = nullptr;
    TPL_ReleaseSettings();
    free_Query(&AQuery);
    free_Cookie(&ACookie);
}

int mirel_main(int argc, char** argv) {
    signal(SIGHUP, terminate);
    signal(SIGTERM, terminate);
    // A visitor who goes away closes the output pipe. Writing the page then
    // fails quietly instead of killing the process, which may be in the middle
    // of a board update or about to answer with its result.
    signal(SIGPIPE, SIG_IGN);
    StartTime = time(nullptr);
    StartClock = clock();
    pCGINAME = cgi_url_base(argc > 0 ? argv[0] : nullptr);

    // A shell asks for the version with any argument. Under a web server a
    // query string without "=" may arrive as arguments: serve the request.
    if (argc >= 2 && getenv("GATEWAY_INTERFACE") == nullptr) {
        printf("\n%s Ver.%s\n\n", CGI_NAME, CGI_VERSION);
        return 0;
    }

    // Message files in "mr_message" are expanded as templates.
    MHTMLIB_convert_hook = MHTMLIB_convert_put;
    PubMRRec.LoadIDHead();
    MHTMLIB_UpLimit = PubMRRec.IDHead.uplimit;
    PTR_datef = DEF_datef;
    read_cookies();
    GetQuery(&AQuery);
    pID = pget_Value("id", &AQuery, nullptr);
    pTYPE = pget_ValueXNull("type", &AQuery, nullptr);
    pHTML = pget_Value("html", &AQuery, nullptr);
    vCalledFNo = number_of(pget_ValueXNull("fno", &AQuery, nullptr));
    int filtby = get_FilterByCode(pget_ValueXNull("filtby", &AQuery, nullptr));
    const char* filter = pget_Value("filter", &AQuery, nullptr);

    PubMRRec.set_ID(pID, filter, filtby);
    position_on_called_post();

    dispatch();
    request_cleanup();
    return 0;
}
