// Invariant checker for one board's store files, and repair of the link index.
#pragma once
#include <string>
#include <vector>

// Reads the registry in the working directory and the named board's files and
// returns one line per broken invariant (empty when the board is sound).
// Walks are bounded by the slot count, so a damaged file cannot make it loop.
std::vector<std::string> MR_CheckBoard(const char* id);

// Rebuilds the named board's link index under the list and index locks.
void MR_RepairIndex(const char* id);
