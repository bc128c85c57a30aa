// Multipart form data: the body is copied to an anonymous temporary file and
// split into parts; plain fields become elements with their values, uploaded
// files are stored under the request's private folder in "tmp/".
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "cgi/output.h"
#include "cgi/query.h"
#include "util/strutil.h"

namespace {
// The request's private upload folder ("tmp/<pid>-<random>"), empty until the
// first file part needs it, and the number of part subfolders made in it.
char upload_dir[48];
int upload_parts = 0;

// Removes `path` and, when it is a folder, everything in it. Links are
// removed, never followed. Folders deeper than a few levels are not ours.
void remove_tree(const char* path, int depth) {
    struct stat st;
    if (lstat(path, &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        unlink(path);
        return;
    }
    if (depth < 4) {
        if (DIR* d = opendir(path)) {
            while (struct dirent* ent = readdir(d)) {
                if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0) continue;
                char sub[MULTIPART_PATH_MAX + 1];
                int n = snprintf(sub, sizeof sub, "%s/%s", path, ent->d_name);
                if (n > 0 && n < (int)sizeof sub) remove_tree(sub, depth + 1);
            }
            closedir(d);
        }
    }
    rmdir(path);
}

bool is_dir(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

unsigned random_word() {
    unsigned r = 0;
    if (getentropy(&r, sizeof r) != 0) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        r = (unsigned)ts.tv_nsec ^ ((unsigned)getpid() << 16);
    }
    return r;
}

// A request ended by a signal (a web server gives up on a slow client) leaves
// its private folder behind. Folders of that form older than this are removed
// by the next request that stores an upload.
constexpr time_t UPLOAD_STALE_SECONDS = 3600;

bool is_private_folder_name(const char* name) {
    const char* p = name;
    if (!isdigit((unsigned char)*p)) return false;
    while (isdigit((unsigned char)*p)) ++p;
    if (*p++ != '-') return false;
    int hex = 0;
    for (; isxdigit((unsigned char)*p); ++p) ++hex;
    return *p == '\0' && hex == 8;
}

void sweep_stale_upload_dirs(const char* tmpdir) {
    DIR* d = opendir(tmpdir);
    if (!d) return;
    time_t now = time(nullptr);
    while (struct dirent* ent = readdir(d)) {
        if (!is_private_folder_name(ent->d_name)) continue;
        char path[MULTIPART_PATH_MAX + 1];
        int n = snprintf(path, sizeof path, "%s/%s", tmpdir, ent->d_name);
        struct stat st;
        if (n <= 0 || n >= (int)sizeof path || lstat(path, &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && now - st.st_mtime > UPLOAD_STALE_SECONDS) remove_tree(path, 0);
    }
    closedir(d);
}

// Makes the request's private folder once per request.
bool make_upload_dir() {
    if (upload_dir[0]) return true;
    char tmpdir[16];
    copy_field(tmpdir, sizeof tmpdir, TMP_PATH);
    size_t tl = strlen(tmpdir);
    if (tl > 1 && tmpdir[tl - 1] == '/') tmpdir[tl - 1] = '\0';
    if (mkdir(tmpdir, 0777) != 0 && !is_dir(tmpdir)) return false;
    sweep_stale_upload_dirs(tmpdir);
    for (int tries = 0; tries < 16; ++tries) {
        char dir[sizeof upload_dir];
        snprintf(dir, sizeof dir, "%s/%ld-%08x", tmpdir, (long)getpid(), random_word());
        if (mkdir(dir, 0700) == 0) {
            memcpy(upload_dir, dir, sizeof upload_dir);
            upload_parts = 0;
            MHTMLIB_cleanup_hook = MHTMLIB_RemoveUploads;
            return true;
        }
    }
    return false;
}

// Reads one line of at most `size` bytes into `buf` (which holds size + 1),
// binary-safe and zero-terminated. Returns its length, or -1 when the data has
// ended. `*complete` tells whether the line break was reached.
long read_line(FILE* in, char* buf, long size, bool* complete) {
    long n = 0;
    *complete = false;
    int c = EOF;
    while (n < size && (c = getc(in)) != EOF) {
        buf[n++] = (char)c;
        if (c == '\n') {
            *complete = true;
            break;
        }
    }
    buf[n] = '\0';
    if (n == 0 && c == EOF) return -1;
    return n;
}

void skip_rest_of_line(FILE* in) {
    int c;
    while ((c = getc(in)) != EOF && c != '\n') {
    }
}

// One header line of a part; the part of a line beyond the buffer is dropped.
long read_header_line(FILE* in, char* buf, long size) {
    bool complete = false;
    long n = read_line(in, buf, size, &complete);
    if (n >= 0 && !complete) skip_rest_of_line(in);
    return n;
}

bool is_blank_line(const char* line, long n) {
    long i = 0;
    while (i < n && (line[i] == '\r' || line[i] == '\n')) ++i;
    return i == n;
}

// Finds the parameter `key` of a header line ("; key=value"), matched as a
// whole parameter name (so "name" is not found inside "filename") without
// regard to case. The value is the text between the double quotes after "=",
// or an unquoted word. Returns false when the parameter is absent.
bool find_param(const char* line, const char* key, const char** val, long* vlen) {
    size_t kl = strlen(key);
    for (const char* p = line; *p; ++p) {
        if (p != line && p[-1] != ';' && p[-1] != ' ' && p[-1] != '\t') continue;
        if (strncasecmp(p, key, kl) != 0) continue;
        const char* q = p + kl;
        while (*q == ' ' || *q == '\t') ++q;
        if (*q != '=') continue;
        ++q;
        while (*q == ' ' || *q == '\t') ++q;
        if (*q == '"') {
            const char* end = strchr(q + 1, '"');
            if (!end) {  // no closing quote: an empty value
                *val = q;
                *vlen = 0;
                return true;
            }
            *val = q + 1;
            *vlen = (long)(end - q - 1);
            return true;
        }
        const char* end = q;
        while (*end && *end != ';' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
            ++end;
        *val = q;
        *vlen = (long)(end - q);
        return true;
    }
    return false;
}

// Copies `n` bytes at `src` into `dst` of `size` bytes, cut without
// splitting a two-byte character.
void copy_span(char* dst, int size, const char* src, long n) {
    if (size <= 0) return;
    long m = n;
    if (m > size - 1) m = euckr_cut(src, size - 1);  // src holds more than size - 1 bytes
    memcpy(dst, src, (size_t)m);
    dst[m] = '\0';
}

// The last path component of the `n` bytes at `name`, made safe to use as a
// file name (see upload_BaseName).
void base_from_span(char* dst, int dstsize, const char* name, long n) {
    long start = 0;
    for (long i = 0; i < n; ++i)
        if (name[i] == '/' || name[i] == '\\') start = i + 1;
    int size = dstsize < MULTIPART_FILENAME_MAX + 1 ? dstsize : MULTIPART_FILENAME_MAX + 1;
    copy_span(dst, size, name + start, n - start);
    bool leading = true;
    for (char* p = dst; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c < 32 || c == 127 || (leading && c == '.')) *p = '_';
        else leading = false;
    }
    if (!*dst && dstsize >= 2) copy_field(dst, (size_t)dstsize, "_");
}

char* dup_or_raise(const char* text, int msgno) {
    char* copy = strdup(text ? text : "");
    if (!copy) MHTMLIB_MSG(msgno, true, nullptr, 0, nullptr);
    return copy;
}
}  // namespace

void MHTMLIB_RemoveUploads() {
    if (MHTMLIB_cleanup_hook == MHTMLIB_RemoveUploads) MHTMLIB_cleanup_hook = nullptr;
    if (!upload_dir[0]) return;
    remove_tree(upload_dir, 0);
    upload_dir[0] = '\0';
    upload_parts = 0;
}

void upload_BaseName(char* dst, int dstsize, const char* clientName) {
    if (dstsize <= 0) return;
    const char* name = clientName ? clientName : "";
    base_from_span(dst, dstsize, name, (long)strlen(name));
}

char* mk_SFile2RFileName(const char* clientName, char* path) {
    if (!make_upload_dir()) return nullptr;
    char sub[64];
    snprintf(sub, sizeof sub, "%s/%d", upload_dir, ++upload_parts);
    if (mkdir(sub, 0700) != 0) return nullptr;
    char base[MULTIPART_FILENAME_MAX + 1];
    upload_BaseName(base, sizeof base, clientName);
    snprintf(path, MULTIPART_PATH_MAX + 1, "%s/%s", sub, base);
    return path;
}

void _cp_ValueType1(char* dst, int dstsize, const char* line, const char* key) {
    if (dstsize <= 0) return;
    dst[0] = '\0';
    const char* val = nullptr;
    long n = 0;
    if (line && key && find_param(line, key, &val, &n)) copy_span(dst, dstsize, val, n);
}

int remove_EndCRLF(char* text, int len) {
    if (!text || len <= 0) return 0;
    if (len >= 2 && ((text[len - 2] == '\r' && text[len - 1] == '\n') ||
                     (text[len - 2] == '\n' && text[len - 1] == '\r')))
        len -= 2;
    else if (text[len - 1] == '\n' || text[len - 1] == '\r')
        len -= 1;
    text[len] = '\0';
    return len;
}

_stQEle* add_NewQEleNode(_stQuery* q) {
    _stQEle* e = (_stQEle*)calloc(1, sizeof(_stQEle));
    if (!e) MHTMLIB_MSG(q->pQEle ? 9102 : 9101, true, nullptr, 0, nullptr);
    if (!q->pQEle) {
        q->pQEle = e;
    } else {
        _stQEle* last = q->pQEle;
        while (last->pNext) last = last->pNext;
        last->pNext = e;
    }
    ++q->count;
    return e;
}

bool chk_FinalBoundary(FILE* in, const char* delimiter, int len) {
    char buf[256];
    bool at_start = true;
    for (;;) {
        bool complete = false;
        long n = read_line(in, buf, 254, &complete);
        if (n < 0) return true;
        if (at_start && n >= len && memcmp(buf, delimiter, (size_t)len) == 0) {
            bool final = n >= len + 2 && buf[len] == '-' && buf[len + 1] == '-';
            if (!complete) skip_rest_of_line(in);
            return final;
        }
        at_start = complete;
    }
}

long recive_file(FILE* in, const char* path, const char* delimiter, int len, bool* closed) {
    *closed = false;
    // A fresh part folder holds nothing yet; O_EXCL refuses anything planted.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) MHTMLIB_MSG(9113, true, nullptr, 0, nullptr);
    fchmod(fd, 0644);
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        MHTMLIB_MSG(9113, true, nullptr, 0, nullptr);
    }
    char term[MULTIPART_BOUNDARY_MAX + 5];
    snprintf(term, sizeof term, "\r\n%s", delimiter);
    int k = len + 2;
    int held = 0;
    long stored = 0;
    int x;
    while ((x = getc(in)) != EOF) {
        if (x == (unsigned char)term[held]) {
            if (++held == k) {
                fseek(in, -(long)k, SEEK_CUR);
                *closed = true;
                break;
            }
            continue;
        }
        if (held > 0) {
            if (fwrite(term, 1, (size_t)held, out) != (size_t)held) {
                fclose(out);
                MHTMLIB_MSG(9106, true, nullptr, 0, nullptr);
            }
            stored += held;
            held = 0;
            if (x == (unsigned char)term[0]) {
                held = 1;
                continue;
            }
        }
        if (putc(x, out) == EOF) {
            fclose(out);
            MHTMLIB_MSG(9109, true, nullptr, 0, nullptr);
        }
        ++stored;
    }
    if (fclose(out) != 0) MHTMLIB_MSG(9109, true, nullptr, 0, nullptr);
    return stored;
}

int parse_multypart(_stQuery* q) {
    long length = MHTMLIB_ContentLength();
    FILE* body = tmpfile();
    if (!body) {
        MHTMLIB_DrainInput(length);
        MHTMLIB_MSG(9130, true, nullptr, 0, nullptr);
    }
    if (MHTMLIB_UpLimit > 0 && (long)MHTMLIB_UpLimit * 1024 < length) {
        fclose(body);
        MHTMLIB_DrainInput(length);
        static char text[64];
        snprintf(text, sizeof text, "%ld(up:%ld)", (long)MHTMLIB_UpLimit, length / 1024);
        MHTMLIB_MSG(9133, true, text, 0, nullptr);
    }

    long copied = 0;
    char chunk[8192];
    while (copied < length) {
        size_t want = length - copied < (long)sizeof chunk ? (size_t)(length - copied) : sizeof chunk;
        size_t got = fread(chunk, 1, want, stdin);
        if (got == 0) break;
        if (fwrite(chunk, 1, got, body) != got) {
            fclose(body);
            MHTMLIB_DrainInput(length - copied - (long)got);
            MHTMLIB_MSG(9130, true, nullptr, 0, nullptr);
        }
        copied += (long)got;
    }
    rewind(body);

    long lsize = copied < MULTIPART_LINE_MAX ? copied : MULTIPART_LINE_MAX;
    char* line = (char*)malloc((size_t)lsize + 1);
    if (!line) {
        fclose(body);
        MHTMLIB_MSG(9120, true, nullptr, 0, nullptr);
    }

    char delim[MULTIPART_BOUNDARY_MAX + 3] = "";
    int dlen = 0;
    if (const char* b = strstr(get_getenv("CONTENT_TYPE"), "boundary=")) {
        b += 9;
        size_t blen = strlen(b);
        if (blen > 0 && blen <= (size_t)MULTIPART_BOUNDARY_MAX) {
            snprintf(delim, sizeof delim, "--%s", b);
            dlen = (int)blen + 2;
        }
    }

    bool done = dlen == 0 || lsize == 0 || chk_FinalBoundary(body, delim, dlen);
    char pathbuf[MULTIPART_PATH_MAX + 1];
    while (!done) {
        // The part's header lines, up to the blank line that ends them.
        char name[MULTIPART_NAME_MAX + 1] = "";
        char client[MULTIPART_FILENAME_MAX + 1] = "";
        char ctype[MULTIPART_CTYPE_MAX + 1] = "";
        bool has_filename = false;
        bool ended = false;
        for (;;) {
            long n = read_header_line(body, line, lsize);
            if (n < 0) {
                ended = true;
                break;
            }
            if (is_blank_line(line, n)) break;
            if (strncasecmp(line, "Content-Disposition:", 20) == 0) {
                _cp_ValueType1(name, sizeof name, line, "name");
                const char* val = nullptr;
                long vlen = 0;
                has_filename = find_param(line, "filename", &val, &vlen);
                if (has_filename) base_from_span(client, sizeof client, val, vlen);
                if (has_filename && vlen == 0) client[0] = '\0';
            } else if (strncasecmp(line, "Content-Type:", 13) == 0) {
                const char* v = line + 13;
                while (*v == ' ' || *v == '\t') ++v;
                copy_field(ctype, sizeof ctype, v);
            }
        }
        if (ended) break;

        bool room = q->count < MULTIPART_MAX_PARTS;
        if (has_filename && (!client[0] || !room)) {
            // A file input left empty, or a file beyond the element limit.
            done = chk_FinalBoundary(body, delim, dlen);
        } else if (has_filename) {
            if (!mk_SFile2RFileName(client, pathbuf)) MHTMLIB_MSG(9113, true, nullptr, 0, nullptr);
            bool closed = false;
            long size = recive_file(body, pathbuf, delim, dlen, &closed);
            if (size > 0 && closed) {
                _stQEle* e = add_NewQEleNode(q);
                e->isFile = 1;
                e->size = (int32_t)(size > INT32_MAX ? INT32_MAX : size);
                e->pCType = dup_or_raise(ctype, 9131);
                e->pName = dup_or_raise(name, 9131);
                e->pValue = dup_or_raise(pathbuf, 9131);
            } else {
                // Nothing arrived, or the body ended inside the file: keep nothing.
                unlink(pathbuf);
            }
            done = !closed || chk_FinalBoundary(body, delim, dlen);
        } else {
            // A plain field: every line up to the next delimiter line.
            long cap = MULTIPART_VALUE_MAX + 2;  // room for the line break removed below
            long used = 0, alloc = 256;
            char* value = (char*)malloc((size_t)alloc);
            if (!value) MHTMLIB_MSG(9132, true, nullptr, 0, nullptr);
            bool at_start = true;
            bool final = true;
            char piece[2048];
            for (;;) {
                bool complete = false;
                long n = read_line(body, piece, 2046, &complete);
                if (n < 0) break;
                if (at_start && n >= dlen && memcmp(piece, delim, (size_t)dlen) == 0) {
                    final = n >= dlen + 2 && piece[dlen] == '-' && piece[dlen + 1] == '-';
                    if (!complete) skip_rest_of_line(body);
                    break;
                }
                at_start = complete;
                long take = n < cap - used ? n : cap - used;
                if (take <= 0) continue;
                if (used + take + 1 > alloc) {
                    long grow = alloc * 2;
                    while (grow < used + take + 1) grow *= 2;
                    char* bigger = (char*)realloc(value, (size_t)grow);
                    if (!bigger) {
                        free(value);
                        MHTMLIB_MSG(9132, true, nullptr, 0, nullptr);
                    }
                    value = bigger;
                    alloc = grow;
                }
                memcpy(value + used, piece, (size_t)take);
                used += take;
            }
            value[used] = '\0';
            int len = remove_EndCRLF(value, (int)used);
            if (len > MULTIPART_VALUE_MAX) {
                len = euckr_cut(value, (int)MULTIPART_VALUE_MAX);
                value[len] = '\0';
            }
            if (len > 0 && room) {
                _stQEle* e = add_NewQEleNode(q);
                e->isFile = 0;
                e->size = len;
                e->pName = dup_or_raise(name, 9132);
                e->pValue = value;
            } else {
                free(value);
            }
            done = final;
        }
    }
    free(line);
    fclose(body);
    return q->count;
}
