/*
 * Copies the shipped site folder's contents into dir through a shell cp -R.
 */
#include "site_files.h"

#include <cstdlib>

bool copy_site_to(const std::string& dir) {
    std::string cmd = "cp -R '" MIREL_SITE_DIR "/.' '" + dir + "/' 2>/dev/null";
    return system(cmd.c_str()) == 0;
}
