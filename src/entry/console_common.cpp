// The request flow both consoles share: login, then the form or its saving.
#include "entry/console_common.h"

#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "template/template.h"

void run_console(const ConsoleKind& kind) {
    // pub_hidden is handed to analysis_send_html below, so the hidden-field globals are filled
    // first; they then hold this request's type and board id whichever page is sent.
    pPUBHIDDEN_type = pTYPE;
    pPUBHIDDEN_id = PubMRRec.IDRec.id;

    const char* lev = pget_Value("lev", &AQuery, nullptr);
    const char* chkpass = pget_ValueXNull("chkpass", &AQuery, nullptr);
    const char* chkname = pget_ValueXNull("chkname", &AQuery, nullptr);

    if (!lev) {
        if (!kind.cookie_login()) {
            vPUBHIDDEN_lev = 1;
            analysis_send_html(PubMRRec.IDRec.passhtml, pub_hidden);
            return;
        }
        // A cookie login goes on as step "1" with the cookie's name and password, so it always
        // gets the console form and never reaches the save step.
        chkname = pADName;
        chkpass = pADPass;
        lev = "1";
    } else if (!kind.form_login(chkname, chkpass)) {
        MHTMLIB_MSG(kind.refused_no, true, kind.refused_text, 0, nullptr);
    }

    pPUBHIDDEN_chkname = chkname;
    pPUBHIDDEN_chkpass = chkpass;
    IS_AdminWork = true;

    // Only the first character of "lev" picks the step: "1" and "1x" both show the form.
    if (lev[0] == '1') {
        vPUBHIDDEN_lev = 2;
        analysis_send_html(kind.page, pub_hidden);
    } else if (lev[0] == '2') {
        kind.save(chkname, chkpass);
    } else {
        MHTMLIB_MSG(kind.bad_step_no, true, nullptr, 0, nullptr);
    }
}
