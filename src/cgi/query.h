// Request parameters: url-encoded (GET query string or POST body) and
// multipart form data with file uploads stored under "tmp/".
#pragma once
#include <cstdint>
#include <cstdio>

struct _stQEle {
    uint8_t isFile;     // 1 = uploaded file, 0 = plain field
    int32_t size;       // value length, or bytes stored for a file
    char* pCType;       // file: content type sent with it; field: null
    char* pName;        // field name
    char* pValue;       // field: value; file: path of the stored file
    _stQEle* pNext;
};

struct _stQuery {
    int16_t count;
    uint8_t type;       // 0 = url-encoded (arrays), 1 = multipart (element list)
    _stQEle* pQEle;
    char** ppName;
    char** ppValue;
    char* pNameBuf;
    char* pValueBuf;
};

// Fixed limits of the parsers. Input beyond them is cut or ignored:
// - url-encoded: pairs after the 64th are ignored; a name or value that does
//   not fit in what is left of its area is cut there (never inside a two-byte
//   character) and the pairs after it are ignored. A POST body is read up to
//   URLENCODED_BODY_MAX bytes (more than the areas can ever use); the rest is
//   read and discarded.
// - multipart: field names, file names and content types are cut to their
//   widths; a header line longer than the line buffer keeps its first part; a
//   field value is cut at MULTIPART_VALUE_MAX bytes; parts after the
//   MULTIPART_MAX_PARTS-th element are ignored (their files are not kept).
//   A body without a usable boundary (none, empty or longer than the limit)
//   has no parts. A negative or unreadable CONTENT_LENGTH counts as 0; a body
//   shorter than CONTENT_LENGTH is parsed as far as it goes, but a file whose
//   content is not closed by the boundary was cut short and is not kept.
constexpr int QUERY_MAX_PAIRS = 64;
constexpr long QUERY_NAME_AREA = 51200;
constexpr long QUERY_VALUE_AREA = 102400;
constexpr long URLENCODED_BODY_MAX = 524288;
constexpr long MULTIPART_LINE_MAX = 262143;   // line buffer is this + 1
constexpr int MULTIPART_NAME_MAX = 63;
constexpr int MULTIPART_FILENAME_MAX = 255;
constexpr int MULTIPART_CTYPE_MAX = 127;
constexpr int MULTIPART_BOUNDARY_MAX = 124;
constexpr long MULTIPART_VALUE_MAX = 1048576;
constexpr int MULTIPART_MAX_PARTS = 256;
// A stored upload is "tmp/<request folder>/<part number>/<client file name>":
// every request has a private folder and every file part its own subfolder,
// so neither simultaneous requests nor two files of the same name in one
// request share a stored file, and the last path component stays the name
// the client sent.
constexpr int MULTIPART_PATH_MAX = 319;

extern int32_t MHTMLIB_UpLimit;       // KiB; 0 = no limit
extern const char* TMP_PATH;          // "tmp/"
extern const char* ENCTYPE_MULTYPART; // "multipart/form-data"
extern _stQuery AQuery;               // the request's parameters

int GetQuery(_stQuery* q);
const char* pget_Value(const char* name, _stQuery* q, long* len);
const char* pget_ValueXNull(const char* name, _stQuery* q, long* len);
const char* pget_MultyValue(const char* name, _stQEle* first, long* len);
void free_Query(_stQuery* q);

// Internal steps, visible for tests.
int parse_urlencoded(_stQuery* q);
int parse_multypart(_stQuery* q);
int QueryParse(_stQuery* q, char* text);
int ConvertCopy(char* dst, const char* src, int len);
int remove_EndCRLF(char* text, int len);
_stQEle* add_NewQEleNode(_stQuery* q);
void free_QEle(_stQEle* e);
// Forms the stored path of an upload in `path` (MULTIPART_PATH_MAX + 1 bytes):
// creates "tmp/", the request's private folder and a new part subfolder, and
// appends the client's file name reduced to a safe last component. Null when a
// folder cannot be made.
char* mk_SFile2RFileName(const char* clientName, char* path);
// The safe last component of a client file name (at most
// MULTIPART_FILENAME_MAX bytes): the text after the last '/' or '\', control
// characters turned into '_', leading dots turned into '_' (so "." and ".."
// name nothing special), "_" for an empty name.
void upload_BaseName(char* dst, int dstsize, const char* clientName);
void _cp_ValueType1(char* dst, int dstsize, const char* line, const char* key);
// Skips lines up to the next delimiter line; true when that was the closing
// delimiter or the data ended, false when another part follows.
bool chk_FinalBoundary(FILE* in, const char* delimiter, int len);
// Copies a file part's content (every byte up to the line break before the
// next delimiter) into `path`; returns the bytes stored. `closed` tells
// whether the delimiter was found (false: the data ended first).
long recive_file(FILE* in, const char* path, const char* delimiter, int len, bool* closed);
// Removes every stored upload of this request and its private folder.
void MHTMLIB_RemoveUploads();
// CONTENT_LENGTH as a number: 0 when unset, not a number or negative.
long MHTMLIB_ContentLength();
// Reads and discards up to `n` bytes of standard input (stops at its end).
void MHTMLIB_DrainInput(long n);
