// Puts back what running an operation handler inside the test process leaves
// behind: the parsed query and its environment, the hidden fields and the
// redirect parts a handler fills, the administrator flag, the header state
// and the selected board.
#pragma once
#include <cstdlib>

#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"

inline void reset_handler_state() {
    free_Query(&AQuery);
    unsetenv("QUERY_STRING");
    unsetenv("REQUEST_METHOD");
    pTYPE = "";
    pID = nullptr;
    pPUBHIDDEN_type = pPUBHIDDEN_id = pPUBHIDDEN_chkpass = pPUBHIDDEN_chkname = nullptr;
    vPUBHIDDEN_lev = 0;
    pPUBAUTOURL_id = pPUBAUTOURL_type = pPUBAUTOURL_chkpass = pPUBAUTOURL_chkname = nullptr;
    pPUBAUTOURL_html = nullptr;
    vPUBAUTOURL_fno = 0;
    vPUBAUTOURL_lev = 0;
    IS_AdminWork = false;
    MHTMLIB_ResetHeader();
    PubMRRec.Release();
}
