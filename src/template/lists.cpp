// List and navigation renderers: page of posts, random posts, reply lists,
// tree heads, page navigation and the board and page selects.
#include "template/template.h"

int _ALineLoop = 0;
char _PreLevels[100] = {};

void put_autolist(const char*, HiddenFn) {}
void put_randlist(const char*, HiddenFn) {}
void put_rlist(int, const char*, HiddenFn) {}
void put_rhead(const char*, HiddenFn) {}
void put_pgnav(const char*, HiddenFn) {}
void put_idlist(const char*) {}
void put_idlist2() {}
void put_pglist(const char*) {}
