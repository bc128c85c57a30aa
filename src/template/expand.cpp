// Expansion core: the page render, the token scan, the variable table, path
// rewriting, inclusion, file icons and the board switch.
#include "entry/globals.h"
#include "template/template.h"

char pID_Buff[21] = {};
const char* FICON_DIR = "mr_ficon";
const char* FMTSTR_checkbox = "<INPUT TYPE=\"checkbox\" NAME=\"%s\" VALUE=\"1\" %s>";
const char* STR_checked = "checked";
const char* STR_selected = "selected";

void analysis_send_html(const char*, HiddenFn) {}
void analysis_html(const char*) {}
void send_html(const char*, HiddenFn) {}
long convert_put(const char*, long len, const char*, HiddenFn) { return len; }
void include_file(const char*, const char*, HiddenFn) {}
int put_absdir(const char*, long, const char*) { return 0; }
long TPL_Avail(const char*) { return 0; }
long MHTMLIB_convert_put(char* text, long len, char* path, void (*fn)()) {
    return convert_put(text, len, path, fn);
}
