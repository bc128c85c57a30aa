// Checks of names that come from a request and become file or directory
// names: template paths and board IDs.
#pragma once

// Whether a template path named by a request may be opened: not absolute, no
// ".." component, not inside a board's directory ("ID_...") or "tmp/" (where
// attachments and uploads live, whose contents visitors control), and not
// empty.
bool is_SafeTemplatePath(const char* path);

// Whether a board ID may become a directory name: not empty, not "." or "..",
// no "/", "\" or control character.
bool is_ValidBoardID(const char* id);
