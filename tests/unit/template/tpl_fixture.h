// A temporary site with one board "TEST" selected by the global cursor, and a
// way to expand template text and get the exact bytes written.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "../cursor/board_fixture.h"
#include "cgi/output.h"
#include "entry/globals.h"
#include "template/template.h"

// Runs `body` and returns what it wrote to stdout. The capture also ends when
// `body` ends by throwing (a message page under the throwing exit hook).
inline std::string capture_stdout(const std::function<void()>& body) {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    try {
        body();
    } catch (...) {
        fflush(stdout);
        (void)::testing::internal::GetCapturedStdout();
        throw;
    }
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Expands `tpl` with convert_put from an exact-size heap copy (so a scan past
// its end is caught by the address sanitizer) and returns what was written.
inline std::string expand(const std::string& tpl, const char* path = nullptr,
                          HiddenFn fn = nullptr) {
    std::unique_ptr<char, void (*)(void*)> buf((char*)malloc(tpl.size() ? tpl.size() : 1), free);
    memcpy(buf.get(), tpl.data(), tpl.size());
    return capture_stdout([&] { convert_put(buf.get(), (long)tpl.size(), path, fn); });
}

// Request globals as the entry leaves them, for one test.
inline void reset_request_globals() {
    pTYPE = "";
    pID = nullptr;
    pHTML = nullptr;
    vCalledFNo = 0;
    StartTime = time(nullptr);
    StartClock = clock();
    pCGINAME = "mirel.cgi";
    IS_backup4setid = false;
    pMSG = nullptr;
    pURL = nullptr;
}

class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseThrowingExit();
        reset_request_globals();
        TPL_ReleaseSettings();
        free(PUB_HTMLBUFF);
        PUB_HTMLBUFF = nullptr;
        PUB_HTMLSIZE = 0;
        _ALineLoop = 0;
        PubMRRec.vLPP = 0;  // a page length set by an earlier test must not carry over
        memset(_PreLevels, 0, sizeof _PreLevels);
    }
    void TearDown() override {
        PubMRRec.Release();
        TPL_ReleaseSettings();
        free(PUB_HTMLBUFF);
        PUB_HTMLBUFF = nullptr;
    }
    // Registers board TEST with `flags` and selects it with the global cursor.
    void open_board(uint8_t flags = 0, int deflpp = 15, const char* id = "TEST") {
        register_board(id, flags, deflpp);
        select(id);
    }
    void select(const char* id = "TEST") { PubMRRec.set_ID(id, nullptr, 0); }
    long post(const char* title, long parent_fno = 0) {
        return add_post(PubMRRec, title, parent_fno);
    }
    long post(const PostFields& p) { return add_post(PubMRRec, p); }

    TempDir dir;
};
