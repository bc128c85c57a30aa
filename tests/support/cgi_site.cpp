/*
 * Runs the built CGI program in a temporary site folder the way a browser would, and splits what
 * it prints into a CgiResponse. Each request helper builds its method, query, content type, length
 * and body, then calls run. run merges these with the site-wide env, sends the stored cookies as
 * one HTTP_COOKIE line and parses the Set-Cookie lines of the reply. When keep_cookies is set,
 * those cookies go back into cookies, so one request's login carries into the next. url_encode and
 * to_euckr prepare test text for forms and for stored board data.
 */
#include "cgi_site.h"

#include <iconv.h>

#include <strings.h>

#include <cctype>
#include <cstring>

#include "site_files.h"

CgiSite::CgiSite(bool with_site_files) {
    // A failed copy is reported, but construction goes on, so the test still runs in a folder that
    // lacks the site files.
    if (with_site_files && !copy_site_to(dir_.path())) ADD_FAILURE() << "cannot copy the site files";
    env["REMOTE_ADDR"] = "127.0.0.1";
    env["SERVER_NAME"] = "localhost";
    env["SERVER_PORT"] = "80";
    env["SCRIPT_NAME"] = "mirel.cgi";
}

CgiResponse CgiSite::run(const std::map<std::string, std::string>& request_env,
                         const std::string& input) {
    // A request variable overrides a site-wide one of the same name. Cookies are joined as "a=1;
    // b=2" in the map's key order. HTTP_COOKIE is replaced only when at least one cookie is
    // stored; otherwise any value given in env stays.
    std::map<std::string, std::string> all = env;
    for (const auto& kv : request_env) all[kv.first] = kv.second;
    std::string cookie_line;
    for (const auto& kv : cookies) {
        if (!cookie_line.empty()) cookie_line += "; ";
        cookie_line += kv.first + "=" + kv.second;
    }
    if (!cookie_line.empty()) all["HTTP_COOKIE"] = cookie_line;
    ProcResult p = run_cgi(dir_.path(), all, input);
    CgiResponse r;
    r.status = p.status;
    r.out = p.out;
    // The header block ends at whichever blank line comes first. For "A: b\r\n\r\nX" only the CRLF
    // form matches at 4, so head is "A: b" and body is "X". With no blank line at all, the whole
    // output becomes the body and no cookies are read.
    size_t end = p.out.find("\n\n");
    size_t crlf = p.out.find("\r\n\r\n");
    size_t skip = 2;
    if (crlf != std::string::npos && (end == std::string::npos || crlf < end)) {
        end = crlf;
        skip = 4;
    }
    if (end != std::string::npos) {
        r.head = p.out.substr(0, end);
        r.body = p.out.substr(end + skip);
    } else {
        r.body = p.out;
    }
    size_t pos = 0;
    // Header lines are split on '\n', a trailing '\r' is dropped, and the Set-Cookie name is
    // matched without regard to case.
    while (pos < r.head.size()) {
        size_t eol = r.head.find('\n', pos);
        if (eol == std::string::npos) eol = r.head.size();
        std::string line = r.head.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (strncasecmp(line.c_str(), "Set-Cookie:", 11) == 0) {
            std::string v = line.substr(11);
            while (!v.empty() && v[0] == ' ') v.erase(0, 1);
            r.set_cookies.push_back(v);
            if (keep_cookies) {
                // Only the text before the first ';' is stored, so attributes such as a path are
                // dropped. A later cookie of the same name overwrites an earlier one. A value
                // without '=' is still listed in set_cookies but is not stored.
                std::string pair = v.substr(0, v.find(';'));
                size_t eq = pair.find('=');
                if (eq != std::string::npos) cookies[pair.substr(0, eq)] = pair.substr(eq + 1);
            }
        }
        pos = eol + 1;
    }
    return r;
}

CgiResponse CgiSite::get(const std::string& query) {
    // The query is sent exactly as given; the caller must encode it.
    return run({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}}, "");
}

CgiResponse CgiSite::post(const std::vector<std::pair<std::string, std::string>>& fields,
                          const std::string& query) {
    std::string body;
    // Fields keep their given order, with both names and values encoded. CONTENT_LENGTH is the
    // byte length of the encoded body.
    for (const auto& f : fields) {
        if (!body.empty()) body += "&";
        body += url_encode(f.first) + "=" + url_encode(f.second);
    }
    return run({{"REQUEST_METHOD", "POST"},
                {"QUERY_STRING", query},
                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                {"CONTENT_LENGTH", std::to_string(body.size())}},
               body);
}

CgiResponse CgiSite::post_multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                                    const std::vector<UploadFile>& files,
                                    const std::string& query) {
    // Field names, file names and data are inserted as given. Data that contains the boundary line
    // would end its part early.
    const std::string b = "----MirelTestBoundary7e3a";
    std::string body;
    for (const auto& f : fields) {
        body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + f.first + "\"\r\n\r\n" +
                f.second + "\r\n";
    }
    for (const auto& f : files) {
        body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + f.field +
                "\"; filename=\"" + f.filename +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + f.data + "\r\n";
    }
    body += "--" + b + "--\r\n";
    return run({{"REQUEST_METHOD", "POST"},
                {"QUERY_STRING", query},
                {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
                {"CONTENT_LENGTH", std::to_string(body.size())}},
               body);
}

// Letters, digits and "-_.~" pass unchanged, a space becomes '+', and every other byte becomes
// uppercase %XX. For example, "a&b c" becomes "a%26b+c".
std::string url_encode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += (char)c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// If the converter cannot be opened, the input comes back unchanged. Otherwise the output buffer
// of twice the input plus 16 bytes is cut down to the bytes iconv wrote.
std::string to_euckr(const std::string& utf8) {
    iconv_t cd = iconv_open("EUC-KR", "UTF-8");
    if (cd == (iconv_t)-1) return utf8;
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inleft = utf8.size();
    char* o = &out[0];
    size_t oleft = out.size();
    iconv(cd, &in, &inleft, &o, &oleft);
    iconv_close(cd);
    out.resize(out.size() - oleft);
    return out;
}
