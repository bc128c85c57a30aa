// Debug dumps of the environment, the query and the cookies. Request texts are
// escaped so that a dump cannot carry markup into the page.
#include <cstdio>
#include <cstring>

#include "cgi/cookie.h"
#include "cgi/output.h"
#include "cgi/query.h"

namespace {
// One "[%10s]=[%s]<br>" line.
void put_pair(const char* name, const char* value) {
    const char* n = name ? name : "";
    putchar('[');
    // Right-aligns the name to 10 columns like "%10s", counted on the raw bytes before escaping:
    // "a&b" (3 bytes) gets 7 spaces, then prints as "a&amp;b".
    for (size_t pad = strlen(n); pad < 10; ++pad) putchar(' ');
    put_HTMLAttr(n, stdout);
    fputs("]=[", stdout);
    put_HTMLAttr(value ? value : "", stdout);
    fputs("]<br>", stdout);
}

void put_env(const char* name) {
    printf("%20s = [", name);
    put_HTMLAttr(get_getenv(name), stdout);
    fputs("]<br>", stdout);
}
}  // namespace

// A `which` of 0 dumps all three variables, while 9, 10 or 15 picks one; any other value leaves
// the pre block empty.
void show_env(int which) {
    // The header goes out only once per request, so a dump can follow other output or another
    // dump.
    send_TEXT_HTML();
    fputs("<pre>", stdout);
    if (which == 0 || which == 9) put_env("REMOTE_HOST");
    if (which == 0 || which == 10) put_env("REMOTE_ADDR");
    if (which == 0 || which == 15) put_env("HTTP_USER_AGENT");
    fputs("</pre>", stdout);
}

void show_queries(_stQuery* q) {
    send_TEXT_HTML();
    fputs("<p><b>FOR DEBUG of QUERYS</b><pre>", stdout);
    // A type 1 query keeps its elements as a linked list; other queries use the parallel name and
    // value arrays, read up to `count`.
    if (q && q->type == 1) {
        for (_stQEle* e = q->pQEle; e; e = e->pNext) put_pair(e->pName, e->pValue);
    } else if (q && q->ppName && q->ppValue) {
        for (int i = 0; i < q->count; ++i) put_pair(q->ppName[i], q->ppValue[i]);
    }
    fputs("</pre><p>", stdout);
}

void show_cookies(_stCookie* c) {
    send_TEXT_HTML();
    fputs("<p><b>FOR DEBUG of COOKIES</b><pre>", stdout);
    if (c)
        for (int i = 0; i < c->count; ++i) put_pair(c->pName[i], c->pValue[i]);
    fputs("</pre><p>", stdout);
}
