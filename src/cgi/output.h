// Response output: the content-type header, the numbered message page through
// which every failure ends a request, downloads and small HTML writers.
#pragma once
#include <cstdio>

struct _stQuery;
struct _stCookie;

extern const char* pMSG;             // message being shown (template variable msg)
extern const char* pURL;             // its URL (template variable url)
extern const char* MHTMLIB_MSG_DIR;  // "mr_message"
extern bool IsMSIE;
extern const char* TAG_space;        // "&nbsp;"
extern const char* MHTMLIB_VERSION;  // "4.20"

// The program's URL base for redirects and links: SCRIPT_NAME when the web
// server sets it, otherwise the invocation name.
extern const char* pCGINAME;

// Expansion of a message file. The application sets it once the template
// engine exists; while it is null the built-in page is shown.
typedef void (*MHTMLIB_Callback)();
typedef long (*MHTMLIB_ConvertFn)(char* text, long len, char* path, MHTMLIB_Callback fn);
extern MHTMLIB_ConvertFn MHTMLIB_convert_hook;

// What ends the process after a message page with the exit flag. The default
// flushes standard output and exits with status 0; unit tests replace it.
typedef void (*MHTMLIB_ExitFn)(int no);
extern MHTMLIB_ExitFn MHTMLIB_exit_hook;

// Run once before the process ends through a message page (removes the
// request's stored uploads). Set by the query parser.
extern void (*MHTMLIB_cleanup_hook)();

void send_TEXT_HTML();
bool MHTMLIB_HeaderSent();
void MHTMLIB_ResetHeader();   // tests only: forget that the header went out
void MHTMLIB_MSG(int no, bool exit, const char* msg, int refresh, const char* url);
const char* get_getenv(const char* name);
char* load_FileToMem(long* len, const char* path);
// Writes the download header block and the file; control characters of the
// name become '_' in the header lines. Returns the file size.
long send_bfile(const char* path, const char* name);
// Writes <input type="hidden" name="..." value="..."> with name and value
// escaped for the attribute (see put_HTMLAttr); the browser submits the
// original texts.
void put_HiddenElement(const char* name, const char* value);
void put_URL(const char* url);
const char* img_tag4preview(const char* ext);
void put_FilterHTML(const char* text, int len, FILE* out);
void put_TextCvtLFCR(const char* text);
void puts_http(int mode, const char* text, int max);
void show_env(int which);
void show_queries(_stQuery* q);
void show_cookies(_stCookie* c);

// Escapers by destination: text inside an HTML attribute value (or element
// text): & < > " ' become character references.
void put_HTMLAttr(const char* text, FILE* out);
// The same escaping into a buffer of `size` bytes, for message texts that
// show a request-supplied path. Cut at a whole character or reference; always
// terminated. Returns `dst`.
char* MHTMLIB_EscapeTo(char* dst, size_t size, const char* text);
