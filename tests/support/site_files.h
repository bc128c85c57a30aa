// The shipped site files (templates, message pages, icons) as built into the
// build folder, copied into a test's site folder.
#pragma once
#include <string>

// Copies every shipped site file into `dir` (templates at its top level,
// "mr_message/" and "mr_ficon/" below it). Returns false when the copy fails.
bool copy_site_to(const std::string& dir);
