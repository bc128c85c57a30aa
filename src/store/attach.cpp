// Attachment files of a board: stored under unique names in the board's upload
// directory, replaced and deleted on behalf of a record.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cgi/output.h"
#include "store/mrextra.h"
#include "store/mrlist.h"
#include "util/fileblock.h"
#include "util/strutil.h"

long MR_AttachSeqMax = 10000;

namespace {
// Longest stored attachment name (the record's first name field holds 92
// characters and the terminating zero).
constexpr int ATTACH_NAME_MAX = 92;

char* name_field(char kind, _stMRRec* rec) { return kind == 0 ? rec->file : rec->exfile; }
int32_t* size_field(char kind, _stMRRec* rec) { return kind == 0 ? &rec->filebyte : &rec->exfilebyte; }

// A name that stays inside the upload directory.
bool plain_name(const char* name) {
    return name[0] && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

void upload_path(const _stIDRec* board, const char* name, char* dst) {
    MR_GenPath(MR_PATH_UPFILE, board, dst, name);
}

// Removes the attachment named in the record's field, when the name is one
// this store could have written.
void remove_named(const _stIDRec* board, const char* name) {
    if (!plain_name(name)) return;
    char path[MR_PATH_MAX];
    upload_path(board, name, path);
    unlink(path);
}
}  // namespace

void MR_SeqAttachName(char* dst, const char* base, long seq) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, "(%ld)", seq);
    int room = ATTACH_NAME_MAX - (int)strlen(suffix);
    const char* dot = strrchr(base, '.');
    int stemlen = dot ? (int)(dot - base) : (int)strlen(base);
    int extlen = 0;
    if (dot) {
        // The extension is kept whole unless it alone leaves no room.
        extlen = (int)strlen(dot + 1);
        if (extlen > room - 1) extlen = euckr_cut(dot + 1, room - 1);
        room -= extlen + 1;
    }
    if (stemlen > room) stemlen = euckr_cut(base, room);
    if (dot)
        snprintf(dst, ATTACH_NAME_MAX + 1, "%.*s%s.%.*s", stemlen, base, suffix, extlen, dot + 1);
    else
        snprintf(dst, ATTACH_NAME_MAX + 1, "%.*s%s", stemlen, base, suffix);
}

void MR_CopyFile(char kind, _stIDRec* board, _stMRRec* rec, const char* path) {
    if (!path || !board || !rec) return;
    char* name = name_field(kind, rec);
    int32_t* size = size_field(kind, rec);

    // The name the client sent is the last component of the stored upload's path.
    const char* slash = strrchr(path, '/');
    char base[ATTACH_NAME_MAX + 1];
    copy_field(base, sizeof base, slash ? slash + 1 : path);
    if (!plain_name(base)) return;

    // The old file goes first, so the new one may take its name.
    bool replaced = name[0] != 0;
    if (replaced) remove_named(board, name);

    char chosen[ATTACH_NAME_MAX + 1];
    char dst[MR_PATH_MAX];
    copy_field(chosen, sizeof chosen, base);
    upload_path(board, chosen, dst);
    for (long seq = 1; is_exist(dst); ++seq) {
        if (seq > MR_AttachSeqMax)
            MHTMLIB_MSG(0, true, "같은 이름의 첨부 파일이 너무 많아 새 파일의 이름을 정할 수 없습니다.", 0,
                        nullptr);
        MR_SeqAttachName(chosen, base, seq);
        upload_path(board, chosen, dst);
    }

    int bytes = filecopy(path, dst, 0644);
    if (bytes != 0) {
        *size = bytes;
        copy_field(name, ATTACH_NAME_MAX + 1, chosen);
        return;
    }
    // Nothing was stored: drop the empty file, and let the record name no
    // attachment when its previous file is already gone.
    unlink(dst);
    if (replaced) {
        name[0] = 0;
        *size = 0;
    }
}

void MR_DelFile(char kind, _stIDRec* board, _stMRRec* rec) {
    if (!board || !rec) return;
    char* name = name_field(kind, rec);
    if (!name[0]) return;
    remove_named(board, name);
    name[0] = 0;
}
