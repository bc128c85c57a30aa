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

// Fixed limits of the parsers.
constexpr int QUERY_MAX_PAIRS = 64;
constexpr long QUERY_NAME_AREA = 51200;
constexpr long QUERY_VALUE_AREA = 102400;
constexpr long MULTIPART_LINE_MAX = 262143;   // line buffer is this + 1
constexpr int MULTIPART_NAME_MAX = 63;
constexpr int MULTIPART_FILENAME_MAX = 255;
constexpr int MULTIPART_CTYPE_MAX = 127;
constexpr int MULTIPART_PATH_MAX = 259;
constexpr int MULTIPART_BOUNDARY_MAX = 124;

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
int QueryParse(_stQuery* q, char* text);
int ConvertCopy(char* dst, const char* src, int len);
int remove_EndCRLF(char* text, int len);
char* mk_SFile2RFileName(const char* clientName, char* path);
void _cp_ValueType1(char* dst, int dstsize, const char* line, const char* key);
