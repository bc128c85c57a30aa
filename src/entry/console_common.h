// Pieces shared by the administrator check and the two consoles.
#pragma once

// Whether `name` and `pass` are the root's credentials (the registry header's
// rootname and rootpass). Both are compared cut to the width of their stored
// field; an empty stored password never matches.
bool is_root_login(const char* name, const char* pass);

// Writes the login cookies "adid", "adname" and "adpass" (HttpOnly, no path,
// no expiry). "$" for all three clears a login.
void set_admin_login(const char* id, const char* name, const char* pass);

// What tells the board administration console from the root console.
struct ConsoleKind {
    // Whether the login cookies hold this console's credentials; when they
    // do, pADName and pADPass are the ones the request goes on with.
    bool (*cookie_login)();
    // Whether credentials sent from the password page are this console's; a
    // success keeps them in the login cookies.
    bool (*form_login)(const char* name, const char* pass);
    int refused_no;            // message when form_login refuses
    const char* refused_text;
    const char* page;          // the console form, step "1"
    void (*save)(const char* name, const char* pass);   // step "2"
    int bad_step_no;           // message for any other step
};

// Runs a console request. Without "lev" the login cookies open the form, or
// the password page is shown; with it, the credentials it carries must log
// in, and "lev" picks the form or its saving.
void run_console(const ConsoleKind& kind);
