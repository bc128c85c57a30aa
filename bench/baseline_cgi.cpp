// The floor of the request benchmark: the least a CGI program can do. It
// writes a header and a page of the size given in the query ("bytes=N",
// default 8192) through stdio, as the board does, and exits.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
    long bytes = 8192;
    const char* q = getenv("QUERY_STRING");
    if (q && strncmp(q, "bytes=", 6) == 0) bytes = atol(q + 6);
    const char* head = "content-type:text/html\n\n";
    fputs(head, stdout);
    bytes -= (long)strlen(head);
    static const char line[] = "<p>0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ</p>\n";
    while (bytes > 0) {
        const long n = bytes < (long)sizeof line - 1 ? bytes : (long)sizeof line - 1;
        fwrite(line, 1, (size_t)n, stdout);
        bytes -= n;
    }
    return 0;
}
