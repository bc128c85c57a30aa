// Buffers of the template engine that live for the whole request: the loaded
// page template, the date format and the five-slot row formats.
#include "entry/globals.h"

char* PUB_HTMLBUFF = nullptr;
const char* DEF_datef = "yy/mm/dd";
const char* PTR_datef = DEF_datef;
char* PTR_aline[5] = {};
char* PTR_rlist[5] = {};
char* PTR_rheada[5] = {};
char* PTR_rheadb[5] = {};
char* PTR_rheadc[5] = {};
char* PTR_rheadd[5] = {};
long PUB_HTMLSIZE = 0;
