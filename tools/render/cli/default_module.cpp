/*
 * Picks the module file to load: the module installed beside the running program, named by its
 * resolved real path, if that is a regular file; otherwise the path the build recorded.
 */
#include "cli/default_module.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string DefaultModulePath() {
    char self[PATH_MAX];
    // One byte is held back because readlink writes no terminator; the returned length alone
    // bounds the string, and a failure or an empty result skips to the built module.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        const std::string program(self, static_cast<size_t>(length));
        const std::string installed =
            program.substr(0, program.rfind('/') + 1) + ORVALEN_INSTALLED_MODULE;
        struct stat info;
        char resolved[PATH_MAX];
        if (stat(installed.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            realpath(installed.c_str(), resolved)) {
            // Said as the file's own path, not by way of the program's folder.
            return resolved;
        }
    }
    return ORVALEN_BUILT_MODULE;
}
