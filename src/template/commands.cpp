// Cursor commands ("$_run_") and link commands ("$_cmd_").
#include "template/template.h"

int run_cmd(const char*, long) { return 0; }
int cmd_cmd(const char*, long, const char*) { return 0; }
