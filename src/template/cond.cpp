// Conditionals: "$_if(K)" ... "$_else(K)" ... "$_endif(K)" and the predicates.
#include "template/template.h"

int if_cmd(const char*, long, const char*, HiddenFn) { return 0; }
bool ifchk_rec() { return false; }
bool ifchk_home() { return false; }
bool ifchk_email() { return false; }
bool ifchk_file() { return false; }
bool ifchk_exfile() { return false; }
bool ifchk_pgup() { return false; }
bool ifchk_pgdn() { return false; }
bool ifchk_up() { return false; }
bool ifchk_down() { return false; }
bool ifchk_plink() { return false; }
bool ifchk_nlink() { return false; }
bool ifchk_flink() { return false; }
bool ifchk_llink() { return false; }
bool ifchk_rlink() { return false; }
bool ifchk_rlist() { return false; }
bool ifchk_linknew() { return false; }
bool ifchk_curr() { return false; }
bool ifchk_new() { return false; }
bool ifchk_today() { return false; }
bool ifchk_nrl() { return false; }
