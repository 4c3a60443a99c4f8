#include "common/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

// Temporary files a signal must remove, kept where a signal handler may read them: fixed
// storage, a slot in use only once its folder and name are complete. Each is removed through a
// descriptor of its folder, so that a folder moved or renamed meanwhile loses it too. The
// renderer's reading, rendering and writing threads register files at once, so taking and
// freeing slots is serialised, and a slot's flag is a lock-free atomic, so a handler running on
// any thread sees a name only once it is whole. Slots are taken in turn, so a freed one is not
// written again at once.
constexpr int kMaxTemporaries = 16;
int g_folders[kMaxTemporaries];
char g_names[kMaxTemporaries][NAME_MAX + 1];
std::atomic<int> g_inUse[kMaxTemporaries];
static_assert(ATOMIC_INT_LOCK_FREE == 2, "a signal handler may only use lock-free atomics");
std::mutex g_slots;
int g_nextSlot = 0;

// The note a signal prints: two buffers, the one a handler may read named by g_note (-1 for
// none), the other written by SetSignalNote before it is named.
constexpr size_t kNoteBytes = 1024;
char g_notes[2][kNoteBytes];
size_t g_noteLengths[2];
int g_noteFds[2];
std::atomic<int> g_note{-1};
std::mutex g_noting;

// Whether standard output was closed when the process started.
bool g_standardOutputClosed = false;

void RegisterTemporary(int folder, const std::string &name) {
    if (name.size() > NAME_MAX) {
        return;
    }
    const std::lock_guard<std::mutex> lock(g_slots);
    for (int tried = 0; tried < kMaxTemporaries; ++tried) {
        const int i = (g_nextSlot + tried) % kMaxTemporaries;
        if (!g_inUse[i].load(std::memory_order_relaxed)) {
            g_folders[i] = folder;
            std::memcpy(g_names[i], name.c_str(), name.size() + 1);
            g_inUse[i].store(1, std::memory_order_release);
            g_nextSlot = (i + 1) % kMaxTemporaries;
            return;
        }
    }
}

void UnregisterTemporary(int folder, const std::string &name) {
    const std::lock_guard<std::mutex> lock(g_slots);
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (g_inUse[i].load(std::memory_order_relaxed) && g_folders[i] == folder &&
            name == g_names[i]) {
            g_inUse[i].store(0, std::memory_order_release);
        }
    }
}

extern "C" void OnTerminatingSignal(int signal) {
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (g_inUse[i].load(std::memory_order_acquire)) {
            unlinkat(g_folders[i], g_names[i], 0);
        }
    }
    const int note = g_note.load(std::memory_order_acquire);
    if (note >= 0 && write(g_noteFds[note], g_notes[note], g_noteLengths[note]) < 0) {
        // Nothing more can be said while the process ends.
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

// A descriptor opened for writing, as a stream; false with errno set, and the descriptor
// closed, when either fails.
bool StreamOf(int fd, std::FILE **stream) {
    if (fd >= 0 && (*stream = fdopen(fd, "wb"))) {
        return true;
    }
    const int error = errno;
    if (fd >= 0) {
        close(fd);
    }
    errno = error;
    return false;
}

// The folder a path's file is in, held open for the *at calls: its contents stay reachable
// through it wherever it is moved. -1 with errno set when it cannot be opened.
int OpenFolder(const std::string &folder) {
#ifdef O_PATH
    constexpr int kReach = O_PATH; // Linux: a folder held only to reach its files
#else
    constexpr int kReach = O_RDONLY; // the other POSIX systems (macOS) have no O_PATH
#endif
    return open(folder.empty() ? "." : folder.c_str(), kReach | O_DIRECTORY | O_CLOEXEC);
}

// Makes a new file in the folder, its name's last six characters (XXXXXX) replaced by ones no
// file there has. The descriptor, open for writing, or -1 with errno set.
int CreateTemporaryAt(int folder, std::string *name) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<std::uint64_t> made{0};
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                         (static_cast<std::uint64_t>(getpid()) << 20) ^ (made++ * 2654435761ull);
    for (int tries = 0; tries < 1000; ++tries) {
        for (size_t i = name->size() - 6; i < name->size(); ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            (*name)[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        const int fd = openat(folder, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

void TakeStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor is this one: those below it are open.
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            g_standardOutputClosed = g_standardOutputClosed || fd == STDOUT_FILENO;
        }
    }
}

TemporaryFile::TemporaryFile(const std::string &what, const std::string &suffix) {
    const char *folder = std::getenv("TMPDIR");
    path_ = std::string(folder && *folder ? folder : "/tmp") + "/orvalen-XXXXXX" + suffix;
    fd_ = mkstemps(&path_[0], static_cast<int>(suffix.size()));
    if (fd_ < 0) {
        throw FileError(what + ": cannot make a temporary file (" + std::strerror(errno) + ")");
    }
    folder_ = OpenFolder(Directory(path_));
    if (folder_ < 0) {
        const int error = errno;
        close(fd_);
        unlink(path_.c_str());
        throw FileError(what + ": cannot make a temporary file (" + std::strerror(error) + ")");
    }
    RegisterTemporary(folder_, path_.substr(Directory(path_).size()));
}

TemporaryFile::~TemporaryFile() {
    closeFile();
    const std::string name = path_.substr(Directory(path_).size());
    unlinkat(folder_, name.c_str(), 0);
    UnregisterTemporary(folder_, name);
    close(folder_);
}

void TemporaryFile::closeFile() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool TemporaryFile::readBack(std::vector<unsigned char> *bytes) const {
    bytes->clear();
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::vector<unsigned char> buffer(1 << 20);
    ssize_t got;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
        bytes->insert(bytes->end(), buffer.begin(), buffer.begin() + got);
    }
    const int error = errno;
    close(fd);
    errno = error;
    return got == 0;
}

bool IsStandardOutput(const std::string &path) {
    return path == "-" || (path.size() > 2 && path.compare(path.size() - 2, 2, ":-") == 0 &&
                           path.find('/') == std::string::npos);
}

OutputFile::OutputFile(const std::string &path) : path_(path) {
    if (IsStandardOutput(path)) {
        if (g_standardOutputClosed) {
            fail(EBADF);
        }
        // A copy of the descriptor shares its offset, so frames follow each other.
        if (!StreamOf(dup(STDOUT_FILENO), &stream_)) {
            fail(errno);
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
        if (!StreamOf(open(path.c_str(), O_WRONLY | O_CLOEXEC), &stream_)) {
            fail(errno);
        }
        return;
    }
    exists = stat(target_.c_str(), &info) == 0;
    replaces_ = exists;
    const std::string folder = Directory(target_);
    targetName_ = target_.substr(folder.size());
    folder_ = OpenFolder(folder);
    if (folder_ < 0) {
        throw FileError(path_ + ": cannot write in the folder " + folder + " (" +
                        std::strerror(errno) + ")");
    }
    // The temporary's name is the target's with seven characters more, shortened where that
    // would pass the longest name the file system takes, so every name a file may have can be
    // written.
    std::string stem = targetName_;
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const size_t room = longest > 8 ? static_cast<size_t>(longest) - 7 : 0;
    if (stem.size() > room) {
        stem.resize(room);
    }
    temporaryName_ = stem + ".XXXXXX";
    const int fd = CreateTemporaryAt(folder_, &temporaryName_);
    if (fd < 0) {
        fail(errno);
    }
    temporary_ = folder + temporaryName_;
    RegisterTemporary(folder_, temporaryName_);
    // The temporary is private; the output keeps the permissions of the file it
    // replaces, or gets those any new file would.
    mode_t mode = info.st_mode & 07777;
    if (!exists) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    if (!StreamOf(fd, &stream_)) {
        fail(errno);
    }
}

OutputFile::~OutputFile() {
    if (!committed_) {
        discard();
    }
    if (folder_ >= 0) {
        close(folder_);
    }
}

void OutputFile::fail(int error) {
    discard();
    throw FileError(path_ + ": cannot write (" + std::strerror(error) + ")" +
                    (replaces_ ? "; the previous file is unchanged" : ""));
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
    if (!error && !temporary_.empty() &&
        renameat(folder_, temporaryName_.c_str(), folder_, targetName_.c_str()) != 0) {
        error = errno;
    }
    if (error) {
        fail(error);
    }
    if (!temporary_.empty()) {
        UnregisterTemporary(folder_, temporaryName_);
    }
    committed_ = true;
}

void OutputFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!committed_ && !temporary_.empty()) {
        unlinkat(folder_, temporaryName_.c_str(), 0);
        UnregisterTemporary(folder_, temporaryName_);
    }
}

void SetSignalNote(int fd, const std::string &text) {
    const std::lock_guard<std::mutex> lock(g_noting);
    if (text.empty()) {
        g_note.store(-1, std::memory_order_release);
        return;
    }
    // The buffer no handler reads now.
    const int spare = g_note.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    const std::string line = text.substr(0, kNoteBytes - 1) + "\n";
    std::memcpy(g_notes[spare], line.data(), line.size());
    g_noteLengths[spare] = line.size();
    g_noteFds[spare] = fd;
    g_note.store(spare, std::memory_order_release);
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
