#include "common/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

// Temporary files a signal must remove, kept where a signal handler may read them: fixed
// storage, a slot in use only once its name is complete.
constexpr int kMaxTemporaries = 16;
char g_temporaries[kMaxTemporaries][PATH_MAX];
volatile std::sig_atomic_t g_inUse[kMaxTemporaries];

} // namespace

void RegisterTemporary(const std::string &temporary) {
    if (temporary.size() >= PATH_MAX) {
        return;
    }
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (!g_inUse[i]) {
            std::memcpy(g_temporaries[i], temporary.c_str(), temporary.size() + 1);
            g_inUse[i] = 1;
            return;
        }
    }
}

void UnregisterTemporary(const std::string &temporary) {
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (g_inUse[i] && temporary == g_temporaries[i]) {
            g_inUse[i] = 0;
        }
    }
}

namespace {

extern "C" void OnTerminatingSignal(int signal) {
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (g_inUse[i]) {
            unlink(g_temporaries[i]);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string Directory(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file a chain of symbolic links ends at (which need not exist yet). Returns false with
// errno set when the chain cannot be followed.
bool FollowLinks(std::string path, std::string *target) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *target = path;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
        if (length < 0) {
            return false;
        }
        link[length] = '\0';
        path = link[0] == '/' ? std::string(link) : Directory(path) + link;
    }
    errno = ELOOP;
    return false;
}

} // namespace

bool IsStandardOutput(const std::string &path) {
    return path == "-" || (path.size() > 2 && path.compare(path.size() - 2, 2, ":-") == 0 &&
                           path.find('/') == std::string::npos);
}

OutputFile::OutputFile(const std::string &path) : path_(path) {
    if (IsStandardOutput(path)) {
        // A copy of the descriptor shares its offset, so frames follow each other.
        const int fd = dup(STDOUT_FILENO);
        if (fd < 0 || !(stream_ = fdopen(fd, "wb"))) {
            const int error = errno;
            if (fd >= 0) {
                close(fd);
            }
            fail(error);
        }
        target_ = path;
        return;
    }
    struct stat info;
    bool exists = stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        throw FileError(path_ + ": is a directory");
    }
    // A device, a FIFO, a pipe or a terminal cannot be replaced, and need not be: it is opened
    // through the name as given, since a link such as /dev/stdout may end at a pipe that has no
    // name to follow.
    const bool direct = exists && !S_ISREG(info.st_mode);
    if (!direct && !FollowLinks(path, &target_)) {
        fail(errno);
    }
    if (direct) {
        target_ = path;
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || !(stream_ = fdopen(fd, "wb"))) {
            const int error = errno;
            if (fd >= 0) {
                close(fd);
            }
            fail(error);
        }
        return;
    }
    exists = stat(target_.c_str(), &info) == 0;
    // The temporary's name is the target's with six characters more, shortened where that would
    // pass the longest name the file system takes, so every name a file may have can be written.
    const std::string folder = Directory(target_);
    std::string stem = target_.substr(folder.size());
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const size_t room = longest > 8 ? static_cast<size_t>(longest) - 7 : 0;
    if (stem.size() > room) {
        stem.resize(room);
    }
    temporary_ = folder + stem + ".XXXXXX";
    const int fd = mkstemp(&temporary_[0]);
    if (fd < 0) {
        fail(errno);
    }
    RegisterTemporary(temporary_);
    // mkstemp makes the file private; the output keeps the permissions of the file it
    // replaces, or gets those any new file would.
    mode_t mode = info.st_mode & 07777;
    if (!exists) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        const int error = errno;
        close(fd);
        discard();
        fail(error);
    }
}

OutputFile::~OutputFile() {
    if (!committed_) {
        discard();
    }
}

void OutputFile::fail(int error) {
    discard();
    throw FileError(path_ + ": cannot write (" + std::strerror(error) + ")" +
                    (temporary_.empty() ? "" : "; the previous file is unchanged"));
}

void OutputFile::write(const void *bytes, size_t size) {
    if (!stream_ || std::fwrite(bytes, 1, size, stream_) != size) {
        fail(errno);
    }
}

void OutputFile::commit() {
    int error = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
        error = errno ? errno : EIO;
    } else if (!temporary_.empty() && fsync(fileno(stream_)) != 0) {
        error = errno;
    }
    if (std::fclose(stream_) != 0 && !error) {
        error = errno;
    }
    stream_ = nullptr;
    if (!error && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = errno;
    }
    if (error) {
        fail(error);
    }
    UnregisterTemporary(temporary_);
    committed_ = true;
}

void OutputFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!committed_ && !temporary_.empty()) {
        std::remove(temporary_.c_str());
        UnregisterTemporary(temporary_);
    }
}

void RemoveTemporariesOnSignals() {
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    // Every signal whose default ends the process: a closed terminal or a dropped ssh session
    // sends a hangup, a batch system may send any of the others.
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
                       SIGPROF, SIGXCPU, SIGPOLL}) {
        sigaction(signal, &action, nullptr);
    }
}

} // namespace common
