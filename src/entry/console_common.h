// Pieces shared by the administrator check and the two consoles.
#pragma once

// Whether `name` and `pass` are the root's credentials (the registry header's
// rootname and rootpass). Both are compared cut to the width of their stored
// field; an empty stored password never matches.
bool is_root_login(const char* name, const char* pass);

// Writes the login cookies "adid", "adname" and "adpass" (HttpOnly, no path,
// no expiry). "$" for all three clears a login.
void set_admin_login(const char* id, const char* name, const char* pass);
