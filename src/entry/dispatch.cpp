// The dispatch table: operation keyword of "type" -> handler.
#include "entry/globals.h"
#include "entry/handlers.h"

// The closing pair of nulls is the only entry with a null keyword, so a scan can stop there.
// "reply" and "linknew" lead to the same handler, Worktype_linknew.
const CodeEntry Codes[] = {
    {"view", Worktype_view},
    {"new", Worktype_new},
    {"linknew", Worktype_linknew},
    {"reply", Worktype_linknew},
    {"edit", Worktype_edit},
    {"del", Worktype_del},
    {"adnew", Worktype_adnew},
    {"addel", Worktype_addel},
    {"adedit", Worktype_adedit},
    {"updnewrec", Worktype_updnewrec},
    {"mktestfile", Worktype_mktestfile},
    {"plink", Worktype_plink},
    {"nlink", Worktype_nlink},
    {"flink", Worktype_flink},
    {"rlink", Worktype_rlink},
    {"dnfile", Worktype_dnfile},
    {"dnexfile", Worktype_dnexfile},
    {"chrpath", Worktype_chrpath},
    {"admin", Worktype_admin},
    {"root", Worktype_root},
    {"vote", Worktype_vote},
    {nullptr, nullptr},
};
