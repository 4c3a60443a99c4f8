/*
 * Picks the module to load: the installed one beside the running program when a regular file is
 * there, otherwise the path the build left it at.
 */
#include "default_module.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

std::string DefaultModulePath() {
    char self[PATH_MAX];
    // readlink writes no terminating zero, so the name is built from the returned length alone.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        const std::string program(self, static_cast<size_t>(length));
        const std::string installed =
            program.substr(0, program.rfind('/') + 1) + ORVALEN_INSTALLED_MODULE;
        struct stat info;
        if (stat(installed.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            return installed;
        }
    }
    return ORVALEN_BUILT_MODULE;
}
