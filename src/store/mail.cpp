// The reply notification mail, written to the local mail command, which takes
// its recipients from the mail's header lines.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi/output.h"
#include "store/mrextra.h"
#include "store/mrlist.h"

namespace {
const char* DEFAULT_SENDMAIL = "/usr/sbin/sendmail";

// A header value: the text up to its first line break, so that visitor input
// can never start a header line of its own (and add recipients).
std::string header_value(const char* text) {
    if (!text) return "";
    return std::string(text, strcspn(text, "\r\n"));
}

// A display name inside double quotes: one header line, without the quote and
// backslash that would end or escape the quoted text.
std::string quoted_name(const char* text) {
    std::string out;
    for (char c : header_value(text))
        if (c != '"' && c != '\\') out += c;
    return out;
}

// "name:port" for the links, the port left out when it is 80 or unknown.
std::string link_host() {
    std::string host = header_value(get_getenv("SERVER_NAME"));
    std::string port = header_value(get_getenv("SERVER_PORT"));
    if (!port.empty() && port != "80") host += ":" + port;
    return host;
}

// Starts `prog` with "-i -t" and its standard input on a pipe; its output is
// discarded so that nothing of it reaches the page. No shell is involved.
// Returns the write end, or -1.
int start_mailer(const char* prog, pid_t* pid) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2) close(null);
        }
        execl(prog, prog, "-i", "-t", (char*)nullptr);
        _exit(127);
    }
    close(fds[0]);
    *pid = child;
    return fds[1];
}
}  // namespace

const char* MR_SendMailProgram() {
    const char* p = getenv("MIREL_SENDMAIL");
    return p && *p ? p : DEFAULT_SENDMAIL;
}

bool MR_MailAddressOk(const char* addr) {
    if (!addr) return false;
    const char* at = strchr(addr, '@');
    if (!at || at == addr || strchr(at + 1, '@')) return false;
    for (const unsigned char* p = (const unsigned char*)addr; *p; ++p) {
        if (*p <= 0x20 || *p >= 0x7f) return false;
        if (strchr("\"<>,;:\\()[]`", *p)) return false;
    }
    const char* domain = at + 1;
    size_t dlen = strlen(domain);
    return dlen >= 3 && strchr(domain, '.') && domain[0] != '.' && domain[dlen - 1] != '.';
}

void MR_SendMail(const char* to, _stIDRec* board, _stMRRec* rec, const char* text, const char*,
                 const char*) {
    if (!to || !*to || !rec) return;
    // The address becomes the mail's recipient: an unusable one sends nothing.
    if (!MR_MailAddressOk(to)) return;

    const char* prog = MR_SendMailProgram();
    char msg[600];
    snprintf(msg, sizeof msg, "SendMail(%s) not found.", prog);
    if (access(prog, X_OK) != 0) MHTMLIB_MSG(0, true, msg, 0, nullptr);

    std::string host = link_host();
    const char* cgi = pCGINAME ? pCGINAME : "";
    while (*cgi == '/') ++cgi;   // the links put their own "/" after the host
    char id[sizeof board->id + 1] = {0};
    if (board) memcpy(id, board->id, sizeof board->id);
    long fno = MR_FPtr2FNo(rec->fptr);
    std::string email = MR_MailAddressOk(rec->email) ? rec->email : "";

    // A mail command that stops reading must not end this process.
    void (*old_pipe)(int) = signal(SIGPIPE, SIG_IGN);
    pid_t pid = -1;
    int fd = start_mailer(prog, &pid);
    FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!out) {
        if (fd >= 0) close(fd);
        if (pid > 0) waitpid(pid, nullptr, 0);
        signal(SIGPIPE, old_pipe);
        MHTMLIB_MSG(0, true, msg, 0, nullptr);
        return;
    }

    fprintf(out, "Subject: %s\n", header_value(rec->title).c_str());
    fprintf(out, "From: \"%s\" <%s>\n", quoted_name(rec->name).c_str(), email.c_str());
    fprintf(out, "Reply-To: \"%s\" <%s>\n", to, to);
    fprintf(out, "To: %s\n", to);
    fputs("Organization: Ostrel Korea.\n", out);
    fputs("X-Mailer: Mirel Version 4.33\n", out);
    fputs("\n", out);
    fputs("+Reply Mail from Mirel\n", out);
    fputs("-- [Information]\n", out);
    fprintf(out, " Name.....: %s (mailto:%s)\n", rec->name, rec->email);
    fprintf(out, " Title....: %s\n", rec->title);
    fprintf(out, " ToView...: http://%s/%s?type=view&id=%s&fno=%ld\n", host.c_str(), cgi, id, fno);
    fprintf(out, " ToReply..: http://%s/%s?type=reply&id=%s&fno=%ld\n", host.c_str(), cgi, id, fno);
    if (rec->file[0])
        fprintf(out, " File.: http://%s/%s?type=dnfile&id=%s&fno=%ld (%ld kbytes)\n", host.c_str(), cgi,
                id, fno, (long)rec->filebyte / 1024);
    fputs("-- [ Contents ] ----------------------------------------------------------\n", out);
    fprintf(out, "%s\n", text ? text : "");
    fputs("---[ End ] ---------------------------------------------------------------\n", out);
    fputs("이상 Mirel가 보내 드립니다.", out);
    fclose(out);
    waitpid(pid, nullptr, 0);
    signal(SIGPIPE, old_pipe);
}
