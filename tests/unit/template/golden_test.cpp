// One whole page over a small fixed site: every variable, both forms of
// conditional, every setting, the cursor and link commands, every list
// renderer and the date picture, compared byte for byte with the page the
// template must produce.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <regex>
#include <string>

#include "cgi/query.h"
#include "store/mrlist.h"
#include "store/mrtext.h"
#include "tpl_fixture.h"

namespace {

// Fixed times (UTC): the posts are dated around 2001-03-05 14:07:09 (a
// Monday); the request runs at 2001-03-08 12:30:00 (a Thursday, half past
// noon, which the twelve-hour clock writes as 00).
constexpr long T_POST1 = 983801229;
// The request runs 253371 seconds after the first post. enter_request copies this value into
// StartTime, and $_today prints it through the date picture as 2001.03.08(목) 오후 00:30:00 PM 12 01:
// hh gives 00 and ho gives 12 for half past noon.
constexpr long T_REQUEST = 984054600;

// This is passed to analysis_send_html as the hidden-field writer. It prints straight to stdout,
// which the test is capturing, so its tag turns up in the page where the template says $_hidden.
void golden_hidden() { fputs("<input type=hidden name=h value=1>", stdout); }

// The fixture pins TZ to UTC for one test so the fixed times render the same on any machine. It
// then puts back whatever TZ was there before, or none.
class GoldenPage : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        const char* tz = getenv("TZ");
        // This flag tells an unset TZ apart from a set one, so TearDown can unset it again rather
        // than leave UTC behind.
        had_tz_ = tz != nullptr;
        if (tz) saved_tz_ = tz;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library reread TZ. Without it, later local-time conversions could
        // still use the zone read earlier.
        tzset();
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        // The restored zone is reread before the base teardown runs, so later tests convert times
        // in their own zone.
        tzset();
        TemplateTest::TearDown();
    }

    // This appends one board record to the ID file. Its flags decide the widgets line: TEST's
    // ltypesel and prpo flags show as option 1 selected and the prpo box checked. deflpp is the
    // board's own lines per page, which the template overrides with $_set_lpp.
    static void add_board(const char* id, const char* idname, uint8_t flags, int deflpp) {
        int fd = open_IDFile();
        _stIDRec rec;
        init_IDRec(&rec, id);
        rec.flags = flags;
        rec.deflpp = deflpp;
        copy_field(rec.idname, sizeof rec.idname, idname);
        copy_field(rec.adname, sizeof rec.adname, "boss");
        copy_field(rec.adpass, sizeof rec.adpass, "bosspw");
        copy_field(rec.adhome, sizeof rec.adhome, "boss.example.org");
        copy_field(rec.ademail, sizeof rec.ademail, "boss@example.org");
        add_ID(fd, &rec);
        close(fd);
    }

    // Rewrites fields of a stored post of the selected board.
    static void patch(long fno, const std::function<void(_stMRRec&)>& change) {
        // The record is read and written through PubMRRec's open list, so the board must already
        // be selected, as select("NEWS") is before patch(news). The post number is mapped to its
        // file position, and the record is written back at that same position after the change.
        MRRecClass& c = PubMRRec;
        _stMRRec r;
        const long fptr = MR_FNo2FPtr(fno);
        MR_LoadRec(c.fdList, &c.ListHead, &r, fptr);
        change(r);
        MR_SaveRec(c.fdList, &c.ListHead, &r, fptr);
    }

    // Site: the default board; TEST (tree list, prpo) with a three-level
    // thread and a post with two attachments; NEWS with one post. In display
    // order (newest thread first, newest reply first) TEST reads
    //   6 Files here / 1 Welcome / 3 Second reply / 4 Re: Second reply /
    //   2 First reply / 5 Re: First reply
    // and the page asks for two lines a page: pages {6,1} {3,4} {2,5}, the
    // requested post 3 on page 2. The first list runs with six lines so that
    // the whole tree is drawn.
    void build_site() {
        int fd = open_IDFile();
        _stIDHead h;
        load_IDHead(fd, &h);
        copy_field(h.rootname, sizeof h.rootname, "root");
        copy_field(h.rootpass, sizeof h.rootpass, "rootpw");
        copy_field(h.roothome, sizeof h.roothome, "www.example.org");
        copy_field(h.rootmail, sizeof h.rootmail, "root@example.org");
        h.nrlimit = 2;
        h.uplimit = 500;
        save_IDHead(fd, &h);
        close(fd);
        add_board("TEST", "Test board", ID_FLAG_ltypesel | ID_FLAG_prpo, 4);
        add_board("NEWS", "News", 0, 1);

        // NEWS gets one post, dated a day before the first TEST post. The news line later reads it
        // through $_setid(NEWS) and $_randlist.
        select("NEWS");
        const long news = post("Only news");
        patch(news, [](_stMRRec& r) { r.date = T_POST1 - 86400; });

        select("TEST");
        PostFields p;
        p.title = "Welcome to the board";
        p.name = "hong";
        p.text = "Hello <b>all</b>\r\n  two  spaces";
        const long welcome = post(p);
        const long re1 = post("First reply", welcome);
        const long re2 = post("Second reply", welcome);
        const long re21 = post("Re: Second reply", re2);
        const long re11 = post("Re: First reply", re1);
        PostFields f;
        f.title = "Files here";
        f.name = "kim";
        f.text = "see files";
        const long files = post(f);
        // The expected page names posts by these numbers (rec line, cmd links, list rows), so the
        // posting order above must yield 1 to 6.
        ASSERT_EQ(welcome, 1);
        ASSERT_EQ(re1, 2);
        ASSERT_EQ(re2, 3);
        ASSERT_EQ(re21, 4);
        ASSERT_EQ(re11, 5);
        ASSERT_EQ(files, 6);

        // The welcome post's counters and address are set here. It is the root of the thread, so
        // its title heads the rlist0 line.
        patch(welcome, [](_stMRRec& r) {
            r.date = T_POST1;
            copy_field(r.email, sizeof r.email, "hong@example.org");
            copy_field(r.home, sizeof r.home, "hong.example.org");
            copy_field(r.pass, sizeof r.pass, "hpw");
            r.rdcount = 7;
            r.dncount = 2;
            r.vocount = 3;
            r.vovalue = 12;
            r.ip[0] = 192, r.ip[1] = 168, r.ip[2] = 0, r.ip[3] = 200;
        });
        patch(re1, [](_stMRRec& r) { r.date = T_POST1 + 3600; });
        // Post 3 is the requested record. Every field set here reappears in the rec line, and a
        // negative vovalue is printed as -3. The name lee also gives "lees" for $_names and "lee"
        // for $_NAME.
        patch(re2, [](_stMRRec& r) {
            r.date = T_POST1 + 7200;
            copy_field(r.name, sizeof r.name, "lee");
            copy_field(r.email, sizeof r.email, "lee@example.org");
            copy_field(r.home, sizeof r.home, "lee.example.org");
            copy_field(r.pass, sizeof r.pass, "lpw");
            r.rdcount = 4;
            r.dncount = 1;
            r.vocount = 2;
            r.vovalue = -3;
            r.ip[0] = 10, r.ip[1] = 0, r.ip[2] = 0, r.ip[3] = 1;
        });
        // Exactly one day before the request: still "today".
        patch(re21, [](_stMRRec& r) { r.date = T_REQUEST - 86400; });
        // This is one second past a full day before the request, just beyond the "today" boundary
        // that re21 sits exactly on.
        patch(re11, [](_stMRRec& r) { r.date = T_REQUEST - 86401; });
        // The attachment sizes drive the files line: 2048 bytes prints as 2.0 kbytes and 1536 as
        // 1.5. photo.jpg picks mr_ficon/jpg.gif, notes.xyz has no icon of its own and falls back
        // to unknown.gif, and a post without a file shows none.gif.
        patch(files, [](_stMRRec& r) {
            r.date = T_REQUEST - 3600;
            copy_field(r.file, sizeof r.file, "photo.jpg");
            r.filebyte = 2048;
            copy_field(r.exfile, sizeof r.exfile, "notes.xyz");
            r.exfilebyte = 1536;
        });

        // Icons: the common "jpg", "unknown" and "none" ones.
        mkdir("mr_ficon", 0755);
        write_file("mr_ficon/jpg.gif", "GIF89a");
        write_file("mr_ficon/unknown.gif", "GIF89a");
        write_file("mr_ficon/none.gif", "GIF89a");
        mkdir("parts", 0755);
        // This is the file pulled in by $_include. Its relative image path comes out as
        // parts/dot.gif, and its $_title expands against the current post.
        write_file("parts/inc.html", "<img src=\"dot.gif\">[$_title]");
    }

    // The request: board TEST at post 3 ("Second reply"), an edit page.
    void enter_request() {
        // StartTime is the request time that $_today prints.
        StartTime = T_REQUEST;
        IS_PutM = true;
        pTYPE = "edit";
        pID = "TEST";
        // vCalledFNo and set_FNo together put the cursor on post 3. select("TEST") has to come
        // first, since the post number is looked up in the selected board.
        vCalledFNo = 3;
        // With the query cleared, $_filter renders empty, as "[]" in the msg line.
        free_Query(&AQuery);   // no filter for the way back from another board
        // pMSG and pURL come back in the msg line as "a message next.html".
        pMSG = "a message";
        pURL = "next.html";
        select("TEST");
        PubMRRec.set_FNo(vCalledFNo);
    }

    bool had_tz_ = false;
    // This holds the TZ text only when had_tz_ is true.
    std::string saved_tz_;
};

// The settings come first so that every later list and date uses them. Lines per page is 2, the
// page-nav pieces are separated by commas, there are two row formats that alternate a and b, two
// reply-list formats, and the four tree-head pieces L, _, T and I. The row "1:5 _LRe: First reply"
// shows how the head pieces combine at depth two.
const char* const GOLDEN_TEMPLATE =
    "$_set_lpp{'2'}$_set_datef{'yyyy.mm.dd(yo) ampm hh:mi:ss ap ho yy'}$_set_dummy{'unused'}"
    "$_set_pgnav{'[,<,0,1,2,3,4,5,6,7,8,9,>,],*,|'}\n"
    "$_set_aline{'<tr class=a><td>$_rno:$_fno $_rhead$_title(12)</td><td>$_rlist4</td></tr>\n'}"
    "$_set_alist1{'<tr class=b><td>$_rno:$_fno $_rhead$_title</td><td>$_rlist4</td></tr>\n'}"
    "$_set_rlist{'{$_title}'}$_set_rlist1{'{{$_title}}'}"
    "$_set_rheada{'L'}$_set_rheadb{'_'}$_set_rheadc{'T'}$_set_rheadd{'I'}\n"
    "<html><body BACKGROUND=\"bg.gif\"><img src=\"img/a.gif\"><a href=\"/abs\"><a HREF='http://x'>"
    "<a href=\"$_cmd_view\">Background music</a>\n"
    "head: $_cginame $_version $_idname $_id $_count $_account $_lpp $_pgno/$_endpgno $_nrlimit "
    "$_uplimit $_relpath $_html\n"
    "root: $_rootname $_rootpass $_roothome $_rootmail\n"
    "admin: $_adname $_adpass $_adhome $_ademail $_mainhtml $_edithtml $_viewhtml $_passhtml "
    "[$_msghtml]\n"
    "widgets: $_ltypesel $_allowsel $_urpath $_prpo $_ascend $_ascref $_nrl\n"
    "rec: $_fno $_rno $_serial $_name $_pass $_email $_home $_home2 $_ip $_rdcount $_dncount "
    "$_vocount $_vovalue $_txtbyte $_txtline\n"
    "title: $_title|$_title(5)|$_title1|$_title(0)|$_names|$_NAME\n"
    "date: $_date / $_today\n"
    "hidden: $_hidden\n"
    "msg: $_msg $_url [$_filter]\n"
    "diag: $_de_r\n"
    "time: $_runtime $_runtime3\n"
    "escape: $_$_name $x $_foo $_\n"
    "include: $_include(parts/inc.html)\n"
    "cond1: $_if(rec)R<!--$_if(file)-->F<!--$_else(file)-->NF<!--$_endif(file)-->$_else(rec)NR"
    "$_endif(rec)\n"
    "cond2: $_if(rlink)reply$_if(flink)+kids$_else(flink)-kids$_endif(flink)$_endif(rlink)"
    "$_if(foo)\n"
    "cond3: $_if(curr)C$_endif(curr) $_if(new)N$_else(new)O$_endif(new) "
    "$_if(today)T$_else(today)-$_endif(today) $_if(nrl)X$_else(nrl)-$_endif(nrl) "
    "$_if(linknew)L$_else(linknew)-$_endif(linknew) $_if(home)h$_else(home)-$_endif(home) "
    "$_if(email)e$_else(email)-$_endif(email) $_if(exfile)x$_else(exfile)-$_endif(exfile)\n"
    "cond4: $_if(pgup)U$_else(pgup)-$_endif(pgup) $_if(pgdn)D$_else(pgdn)-$_endif(pgdn) "
    "$_if(up)u$_else(up)-$_endif(up) $_if(down)d$_else(down)-$_endif(down) "
    "$_if(plink)p$_else(plink)-$_endif(plink) $_if(nlink)n$_else(nlink)-$_endif(nlink) "
    "$_if(llink)l$_else(llink)-$_endif(llink) $_if(rlist)r$_else(rlist)-$_endif(rlist)\n"
    "cmd: $_cmd_view $_cmd_reply $_cmd_edit $_cmd_del $_cmd_dnfile $_cmd_newone $_cmd_new "
    "$_cmd_list $_cmd_listtop $_cmd_admin $_cmd_vote(5) $_cmd_vote $_cmd_pgdn $_cmd_pgup "
    "$_cmd_plink $_cmd_nlink $_cmd_flink $_cmd_rlink $_cmd_llink $_cmd_bottom $_cmd_xyz\n"
    "run: $_run_backup$_run_newone$_title|$_run_toold(2)$_title|$_run_tonew$_title|"
    "$_run_oldone$_title|$_run_rlink$_title|$_run_flink$_title|$_run_nlink$_title|"
    "$_run_plink$_title|$_run_up$_title|$_run_down(0)$_title|$_run_restore$_title|$_run_xyz\n"
    "files: $_run_backup$_run_newone$_ficon( border=0)|$_fview( width=$_fno)|$_exficon|"
    "$_exfview|$_filed|$_exfiled|$_file|$_exfile|$_filebyte|$_filekbyte|$_exfilebyte|"
    "$_exfilekbyte|$_run_restore$_ficon|$_fview|\n"
    "text: $_run_backup$_run_rlink$_text|$_text2|$_text(5)|$_run_restore[$_text]\n"
    "<table>\n$_set_lpp{'6'}$_run_pgtop$_autolist</table>$_set_lpp{'2'}$_setid()\n"
    "after: $_fno $_title\n"
    "<table>\n$_run_pgtop$_alist</table>$_setid()\n"
    "rlist0: $_rlist\n"
    "rlist1: $_rlist1\n"
    "rlist2: $_rlist2\n"
    "rlist3: $_rlist3\n"
    "rlist4: $_rlist4\n"
    "rlist5: $_rlist5\n"
    "pgnav: $_pgnav\n"
    "pgnav1: $_pgnav(1)\n"
    "pglist: $_pglist(_top)"
    "idlist: $_idlist"
    "idlist2: $_idlist2"
    "news: $_setid(NEWS)$_idname $_count:$_title $_set_lpp{'1'}[$_lpp]<table>\n$_randlist</table>\n"
    "back: $_setid()$_idname $_fno $_title\n"
    "</body></html>";

}  // namespace

// The site and request are built first. The template is then written under skin/ and sent, with
// all of stdout captured as the page.
TEST_F(GoldenPage, WholePageOverAFixedSite) {
    build_site();
    enter_request();

    mkdir("skin", 0755);
    write_file("skin/mr_main.html", GOLDEN_TEMPLATE);
    // The expected page opens with the content-type header, so the header state is reset here and
    // the header is written inside the capture.
    MHTMLIB_ResetHeader();
    // stdout is flushed before capturing so earlier buffered output stays out of the page. It is
    // flushed after sending so the whole page reaches the capture.
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    analysis_send_html("skin/mr_main.html", golden_hidden);
    fflush(stdout);
    std::string page = ::testing::internal::GetCapturedStdout();
    // The processor time is the only value that depends on the clock.
    page = std::regex_replace(page, std::regex("[0-9]+\\.[0-9]{2}\\[[0-9.]+/1000000\\.0\\]"),
                              "S[R/1000000.0]");
    // The bare $_runtime value after "time: " is masked separately, since it has no bracketed
    // part.
    page = std::regex_replace(page, std::regex("time: [0-9]+\\.[0-9]{2} "), "time: S ");
    const std::string want =
        "content-type:text/html\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "<html><body background=\"skin/bg.gif\"><img src=\"skin/img/a.gif\"><a href=\"/abs\"><a hre"
        "f='http://x'><a href=\"mirel.cgi?type=view&id=TEST&fno=3\">background music</a>\n"
        "head: mirel.cgi 4.33m.TE.45 Test board TEST 6 2 2 2/3 2 500 ./ skin/mr_main.html\n"
        "root: root rootpw http://www.example.org root@example.org\n"
        "admin: boss bosspw http://boss.example.org boss@example.org mr_main.html mr_edit.html mr_v"
        "iew.html mr_pass.html []\n"
        "widgets: <SELECT name=ltypesel><OPTION value=\"0\" >단계없는 리스트 방식</OPTION><OPTION value=\"1"
        "\" selected>다단계 리스트 방식</OPTION></SELECT> <SELECT name=allowsel><OPTION value=\"0\" selecte"
        "d>모두에게 쓰기 허용</OPTION><OPTION value=\"1\" >관리자만 쓰기 허용</OPTION></SELECT> <INPUT TYPE=\"check"
        "box\" NAME=\"urpath\" VALUE=\"1\" > <INPUT TYPE=\"checkbox\" NAME=\"prpo\" VALUE=\"1\" che"
        "cked> <INPUT TYPE=\"checkbox\" NAME=\"ascend\" VALUE=\"1\" > <INPUT TYPE=\"checkbox\" NAME"
        "=\"ascref\" VALUE=\"1\" > <INPUT TYPE=\"checkbox\" NAME=\"nrl\" VALUE=\"1\" >\n"
        "rec: 3 4 3 lee lpw lee@example.org http://lee.example.org lee.example.org 10.0.0.1 4 1 2 -"
        "3 0 0\n"
        "title: Second reply|Secon|||lees|lee\n"
        "date: 2001.03.05(월) 오후 04:07:09 PM 16 01 / 2001.03.08(목) 오후 00:30:00 PM 12 01\n"
        "hidden: <input type=hidden name=h value=1>\n"
        "msg: a message next.html []\n"
        "diag: Cnt(6)HF(2457)HL(5517)Curr(3681)Prev(3069)Next(4293)RL(2457)FL(4293)LL(4293)PL(3069)"
        "NL(0)\n"
        "time: S S[R/1000000.0]\n"
        "escape: $_name $x $_foo $_\n"
        "include: <img src=\"parts/dot.gif\">[Second reply]\n"
        "cond1: RNF\n"
        "cond2: reply+kidsfoo)\n"
        "cond3: C O - - - h e -\n"
        "cond4: U D u d - n l r\n"
        "cmd: mirel.cgi?type=view&id=TEST&fno=3 mirel.cgi?type=reply&id=TEST&fno=3 mirel.cgi?type=e"
        "dit&id=TEST&fno=3 mirel.cgi?type=del&id=TEST&fno=3 mirel.cgi?type=dnfile&id=TEST&fno=3 mir"
        "el.cgi?type=view&id=TEST&fno=6 mirel.cgi?type=new&id=TEST mirel.cgi?type=list&id=TEST&fno="
        "3 mirel.cgi?id=TEST mirel.cgi?type=admin&id=TEST mirel.cgi?type=vote&id=TEST&fno=3&vovalue"
        "=5 mirel.cgi?type=vote&id=TEST&fno=3&vovalue=1 mirel.cgi?type=list&id=TEST&fno=2 mirel.cgi"
        "?type=list&id=TEST&fno=6 mirel.cgi?type=view&id=TEST&fno=0 mirel.cgi?type=view&id=TEST&fno"
        "=2 mirel.cgi?type=view&id=TEST&fno=4 mirel.cgi?type=view&id=TEST&fno=1 mirel.cgi?type=view"
        "&id=TEST&fno=4 mirel.cgi?type=view&id=TEST&fno=5 xyz\n"
        "run: Files here|Second reply|Welcome to the board|Re: First reply|First reply|Re: First re"
        "ply|Re: First reply|Re: First reply|First reply|Re: First reply|Second reply|xyz\n"
        "files: <img src=\"mr_ficon/jpg.gif\" border=0>|<img src=\"ID_TEST/UP_FILES/photo.jpg\" wid"
        "th=6>|<img src=\"mr_ficon/unknown.gif\">||ID_TEST/UP_FILES/photo.jpg|ID_TEST/UP_FILES/note"
        "s.xyz|photo.jpg|notes.xyz|2048|2.0|1536|1.5|<img src=\"mr_ficon/none.gif\">||\n"
        "text: Hello <b>all</b>\r\n"
        "  two  spaces<!-- Mirel -->|Hello <b>all</b><br> &nbsp;two &nbsp;spaces<!-- Mirel -->|Hell"
        "o<!-- Mirel -->|[]\n"
        "<table>\n"
        "<tr class=a><td>6:6 Files here</td><td></td></tr>\n"
        "<tr class=b><td>5:1 Welcome to the board</td><td>{{Second reply}}{First reply}</td></tr>\n"
        "<tr class=a><td>4:3 TSecond reply</td><td>{Re: Second reply}</td></tr>\n"
        "<tr class=b><td>3:4 ILRe: Second reply</td><td></td></tr>\n"
        "<tr class=a><td>2:2 LFirst reply</td><td>{Re: First reply}</td></tr>\n"
        "<tr class=b><td>1:5 _LRe: First reply</td><td></td></tr>\n"
        "</table>\n"
        "after: 3 Second reply\n"
        "<table>\n"
        "<tr class=a><td>4:3 TSecond reply</td><td>{Re: Second reply}</td></tr>\n"
        "<tr class=b><td>3:4 ILRe: Second reply</td><td></td></tr>\n"
        "</table>\n"
        "rlist0: {Welcome to the board}{{Second reply}}{Re: Second reply}{{First reply}}{Re: First "
        "reply}\n"
        "rlist1: {Second reply}{{Re: Second reply}}{First reply}{{Re: First reply}}\n"
        "rlist2: {Re: Second reply}\n"
        "rlist3: {Second reply}{{First reply}}\n"
        "rlist4: {Re: Second reply}\n"
        "rlist5: {Second reply}{{Re: Second reply}}{First reply}{{Re: First reply}}\n"
        "pgnav: <a href=\"mirel.cgi?id=TEST&fno=6\">1</a>|<a href=\"mirel.cgi?id=TEST&fno=3\">2*</a"
        ">|<a href=\"mirel.cgi?id=TEST&fno=2\">3</a>|\n"
        "pgnav1: <a href=\"mirel.cgi?id=TEST&fno=6\">[</a><a href=\"mirel.cgi?id=TEST&fno=6\"><</a>"
        "<a href=\"mirel.cgi?id=TEST&fno=3\">2*</a>|<a href=\"mirel.cgi?id=TEST&fno=2\">></a><a hre"
        "f=\"mirel.cgi?id=TEST&fno=2\">]</a>\n"
        "pglist: <SELECT NAME='pglist' onChange=\"window.open('mirel.cgi?id=TEST&html=mr_main.html&"
        "fno='+this.options[this.selectedIndex].value, '_top');\"><OPTION  VALUE='6'>1/3 PAGE </OPT"
        "ION>\n"
        "<OPTION SELECTED VALUE='3'>2/3 PAGE ◁</OPTION>\n"
        "<OPTION  VALUE='2'>3/3 PAGE </OPTION>\n"
        "</SELECT>\n"
        "idlist: <SELECT NAME='idlist' onChange=\"window.open(this.options[this.selectedIndex].valu"
        "e, '_self');\"><OPTION  VALUE='mirel.cgi?id=DEFAULT'>기본게시판</OPTION>\n"
        "<OPTION SELECTED VALUE='mirel.cgi?id=TEST'>Test board</OPTION>\n"
        "<OPTION  VALUE='mirel.cgi?id=NEWS'>News</OPTION>\n"
        "</SELECT>\n"
        "idlist2: <SELECT NAME='idstr'><OPTION  VALUE='DEFAULT'>DEFAULT[기본게시판]</OPTION>\n"
        "<OPTION selected VALUE='TEST'>TEST[Test board]</OPTION>\n"
        "<OPTION  VALUE='NEWS'>NEWS[News]</OPTION>\n"
        "</SELECT>\n"
        "news: News 1:Only news [1]<table>\n"
        "<tr class=a><td>1:1 Only news</td><td></td></tr>\n"
        "</table>\n"
        "back: Test board 3 Second reply\n"
        "</body></html>\n"
        "<!--Mirel bulletin board-->\n"
        "<!--Mirel Ver.4.33m.TE.45 / process time S[R/1000000.0] sec-->";
    // One byte of difference anywhere in the page fails the test.
    EXPECT_EQ(page, want);
}
