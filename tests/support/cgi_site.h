// A site folder for tests that run the built program: the shipped templates,
// message pages and icons copied in, and requests made the way a browser
// makes them (GET links, url-encoded forms, multipart forms with files, and
// cookies carried from one response to the next).
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testutil.h"

struct UploadFile {
    std::string field;     // form field name ("file", "exfile")
    std::string filename;  // name the browser sends
    std::string data;
};

// One response, split into its header block and its body.
struct CgiResponse {
    int status = -1;
    std::string out;      // everything written
    std::string head;     // the header block (up to the first empty line)
    std::string body;     // what follows it
    // The values of the Set-Cookie header lines, in order ("name=value; ...").
    std::vector<std::string> set_cookies;
    bool shows(int msgno) const { return shows_message(out, msgno); }
};

class CgiSite {
public:
    // Makes the site in a TempDir (the working directory for the test) and,
    // when `with_site_files`, copies the shipped site files into it.
    explicit CgiSite(bool with_site_files = true);

    // GET with a query string ("type=view&id=TEST&fno=1").
    CgiResponse get(const std::string& query);
    // POST of url-encoded fields (values are encoded here).
    CgiResponse post(const std::vector<std::pair<std::string, std::string>>& fields,
                     const std::string& query = "");
    // POST of a multipart form with fields and files.
    CgiResponse post_multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                               const std::vector<UploadFile>& files,
                               const std::string& query = "");

    // Cookies sent with every request ("name" -> "value", sent as given).
    std::map<std::string, std::string> cookies;
    // When set, cookies set by a response are stored into `cookies`.
    bool keep_cookies = true;
    // More CGI variables for every request (REMOTE_ADDR, HTTP_REFERER, ...).
    std::map<std::string, std::string> env;

    const std::string& path() const { return dir_.path(); }

private:
    CgiResponse run(const std::map<std::string, std::string>& env, const std::string& input);
    TempDir dir_;
};

// Percent-encodes a text for a query string or url-encoded form.
std::string url_encode(const std::string& text);
// Converts UTF-8 test text to EUC-KR bytes (as the program stores it). Test
// sources are compiled with the EUC-KR execution charset already, so a
// literal needs no conversion; this is for texts read from UTF-8 files.
std::string to_euckr(const std::string& utf8);
