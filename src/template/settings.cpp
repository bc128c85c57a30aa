// Template settings: "$_set_" keyword [index] "{'" value "'}".
#include <cstdlib>

#include "entry/globals.h"
#include "template/template.h"

const char* PTR_pgnav[16] = {};
int vPGNAV = 10;

int set_cmd(const char*, long, char) { return 0; }
void set_PGNAV(char*) {}
void TPL_ReleaseSettings() {
    if (PTR_datef != DEF_datef) free(const_cast<char*>(PTR_datef));
    PTR_datef = DEF_datef;
    char** arrays[] = {PTR_aline, PTR_rlist, PTR_rheada, PTR_rheadb, PTR_rheadc, PTR_rheadd};
    for (char** a : arrays) {
        for (int i = 0; i < 5; ++i) {
            free(a[i]);
            a[i] = nullptr;
        }
    }
}
