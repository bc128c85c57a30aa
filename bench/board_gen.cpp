// mirel-board-gen: fills the board DEFAULT of the site in the current folder
// with POSTS posts through the store's own insertion path (MR_AddRec), for
// the request benchmark (scripts/bench).
//
//   mirel-board-gen POSTS
//
// The board gets threads with replies at several depths, bodies of a few
// hundred to a few thousand bytes, an attachment on about one post in fifty,
// and one large thread (started by the second post) that keeps receiving
// replies; the oldest post is an ordinary one. About one
// post in a hundred carries the word "quasar" in its title and, separately,
// about one in a hundred carries "zephyrine" in its body, so that a search
// for either matches about 1% of the posts.
//
// Prints "large_thread_fno N" and "newest_fno N" for the benchmark.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "registry/idfile.h"
#include "store/ldx.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "store/mrtext.h"
#include "util/strutil.h"

namespace {
// A small fixed generator, so that every run builds the same boards.
unsigned long long rng_state = 0x9e3779b97f4a7c15ULL;
unsigned rnd() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 7;
    rng_state ^= rng_state << 17;
    return (unsigned)(rng_state >> 11);
}
unsigned rnd(unsigned n) { return rnd() % n; }

const char* const words[] = {
    "게시판", "안녕하세요", "오늘은", "날씨가", "좋습니다", "질문", "답변", "감사합니다",
    "프로그램", "설치", "방법", "문제", "해결", "파일", "서버", "확인",
    "board", "server", "install", "reply", "thanks", "error", "page", "list"};
constexpr unsigned N_WORDS = sizeof words / sizeof words[0];

std::string body_text(bool marked) {
    std::string s;
    const size_t len = 200 + rnd(1800);
    const size_t mark_at = marked ? rnd((unsigned)len) : len + 1;
    unsigned col = 0;
    while (s.size() < len) {
        const char* w = words[rnd(N_WORDS)];
        if (s.size() >= mark_at && marked) {
            w = "zephyrine";
            marked = false;
        }
        s += w;
        col += (unsigned)strlen(w) + 1;
        if (col > 70) {
            s += "\r\n";
            col = 0;
        } else {
            s += ' ';
        }
    }
    return s;
}

struct Board {
    _stIDRec rec;
    _stMRHead head;
    _stLDXHead lh;
    int lfd, tfd, xfd;
};

long add(Board& b, long parent, long n, const char* attach) {
    _stMRRec r;
    memset(&r, 0, sizeof r);
    char text[128];
    snprintf(text, sizeof text, "글쓴이%ld", n % 997);
    copy_field(r.name, sizeof r.name, text);
    copy_field(r.pass, sizeof r.pass, "bench");
    copy_field(r.email, sizeof r.email, "writer@example.com");
    if (n % 100 == 37)
        snprintf(text, sizeof text, "quasar %s %s %ld", words[rnd(N_WORDS)], words[rnd(N_WORDS)], n);
    else
        snprintf(text, sizeof text, "%s %s %s %ld", words[rnd(N_WORDS)], words[rnd(N_WORDS)],
                 words[rnd(N_WORDS)], n);
    copy_field(r.title, sizeof r.title, text);
    r.parent_link = (int32_t)parent;
    r.ip[0] = 127;
    r.ip[3] = 1;
    const std::string body = body_text(n % 100 == 71);
    MR_AddRec(b.lfd, b.tfd, &b.xfd, &b.lh, &b.rec, &b.head, &r, body.c_str(), attach, nullptr);
    return r.fptr;
}
}  // namespace

int main(int argc, char** argv) {
    const long posts = argc > 1 ? atol(argv[1]) : 0;
    if (posts < 2) {
        fprintf(stderr, "usage: mirel-board-gen POSTS\n");
        return 2;
    }
    Board b;
    int fd = open_IDFile();
    load_ID(fd, DEF_ID, &b.rec);
    close(fd);
    b.lfd = MR_Open(&b.rec, &b.head);
    b.tfd = TX_FileOpen(b.lfd, &b.rec);
    b.xfd = LDX_Open(b.lfd, &b.rec, &b.head, &b.lh);

    // One attachment source, copied into the board by MR_AddRec.
    mkdir("tmp", 0700);
    const char* attach = "tmp/photo.jpg";
    FILE* f = fopen(attach, "wb");
    if (!f) return 1;
    for (int i = 0; i < 20000; ++i) fputc(rnd(256), f);
    fclose(f);

    struct Post {
        long fptr;
        int lev;
    };
    std::vector<Post> recent;   // the latest posts; replies go to them
    // The second post starts the large thread, which receives LARGE_REPLIES
    // replies spread over the whole run (under its top post or one of its
    // first replies, so at several depths).
    constexpr long LARGE_REPLIES = 200;
    const long large_every = posts / LARGE_REPLIES > 2 ? posts / LARGE_REPLIES : 2;
    long large = 0;
    std::vector<long> large_posts;
    for (long n = 1; n <= posts; ++n) {
        const char* a = n % 50 == 13 ? attach : nullptr;
        long parent = 0;
        int lev = 0;
        const bool into_large = n > 2 && n % large_every == 0 && !large_posts.empty();
        if (into_large) {
            parent = large_posts[rnd((unsigned)large_posts.size())];
        } else if (n > 2 && !recent.empty() && rnd(100) < 55) {
            const Post& p = recent[rnd((unsigned)recent.size())];
            if (p.lev < 6) {
                parent = p.fptr;
                lev = p.lev + 1;
            }
        }
        const long fptr = add(b, parent, n, a);
        if (n == 2) {
            large = fptr;
            large_posts.push_back(fptr);
            continue;
        }
        if (into_large) {
            if (large_posts.size() < 32) large_posts.push_back(fptr);
            continue;
        }
        recent.push_back({fptr, lev});
        if (recent.size() > 300) recent.erase(recent.begin(), recent.begin() + 100);
    }
    unlink(attach);
    rmdir("tmp");
    printf("large_thread_fno %ld\n", MR_FPtr2FNo(large));
    printf("newest_fno %ld\n", MR_FPtr2FNo(b.head.last_fptr));
    close(b.lfd);
    close(b.tfd);
    close(b.xfd);
    return 0;
}
