// Date pictures: "yyyy.mm.dd(yo) ampm hh:mi" and friends.
#include "template/template.h"

void put_DateByFormat(const char*, const time_t*) {}
