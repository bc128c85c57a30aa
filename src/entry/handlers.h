// The operation handlers chosen by the request parameter "type".
#pragma once

// Worktype_none has no keyword in the Codes table. Every other handler here is reached through it.
void Worktype_none();
void Worktype_view();
void Worktype_new();
void Worktype_linknew();
void Worktype_edit();
void Worktype_del();
void Worktype_adnew();
void Worktype_addel();
void Worktype_adedit();
void Worktype_updnewrec();
void Worktype_mktestfile();
void Worktype_plink();
void Worktype_nlink();
void Worktype_flink();
void Worktype_rlink();
void Worktype_dnfile();
void Worktype_dnexfile();
void Worktype_chrpath();
void Worktype_admin();
void Worktype_root();
void Worktype_vote();
