#include "tools/media/byte_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <vector>

namespace g729::tools {

struct temporary_slot {
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    char path[PATH_MAX + 16];
    temporary_slot* next = nullptr;
};

namespace {

std::string system_error()
{
    return std::strerror(errno);
}

std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where writing to path should land: the file a symbolic link names (followed to its end, even
// when that file does not exist yet), else path itself.
std::string write_target(const std::string& path)
{
    std::string target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            return target;
        }
        std::vector<char> text(PATH_MAX + 1);
        const ssize_t length = readlink(target.c_str(), text.data(), PATH_MAX);
        if (length <= 0) {
            return target;
        }
        const std::string next(text.data(), static_cast<std::size_t>(length));
        target = next[0] == '/' ? next : directory_of(target) + "/" + next;
    }
    return target;
}

// The temporary files open now, for a signal handler to remove: a list that only grows (its nodes
// are reused, never freed), claimed and released atomically, walked by the handler with nothing but
// async-signal-safe calls. However many jobs write at once, each temporary is on it.
std::atomic<temporary_slot*> temporaries{nullptr};

temporary_slot* remember_temporary(const std::string& path)
{
    if (path.size() >= sizeof(temporary_slot::path)) {
        return nullptr;
    }
    temporary_slot* slot = nullptr;
    for (temporary_slot* s = temporaries.load(); s != nullptr && slot == nullptr; s = s->next) {
        bool expected = false;
        if (s->used.compare_exchange_strong(expected, true)) {
            slot = s;
        }
    }
    if (slot == nullptr) {
        slot = new temporary_slot;
        slot->used.store(true);
        slot->next = temporaries.load();
        while (!temporaries.compare_exchange_weak(slot->next, slot)) {
        }
    }
    std::memcpy(slot->path, path.c_str(), path.size() + 1);
    slot->ready.store(true);
    return slot;
}

void forget_temporary(temporary_slot* slot)
{
    if (slot != nullptr) {
        slot->ready.store(false);
        slot->used.store(false);
    }
}

extern "C" void remove_temporaries_and_die(int signal_number)
{
    for (temporary_slot* slot = temporaries.load(); slot != nullptr; slot = slot->next) {
        if (slot->ready.load()) {
            unlink(slot->path);
        }
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Temporaries are named so that a run killed beyond any handler (SIGKILL, a crash on an exhausted
// stack) leaves something the next run recognises: a fixed prefix and mkstemp's six characters.
// The writer holds an exclusive lock on its temporary while it lives; one whose lock can be taken,
// owned by this user and untouched for a while, was left by a run that died, and is removed.
constexpr const char* temporary_prefix = ".g729-partial-";
constexpr int temporary_random = 6;
constexpr time_t leftover_age_seconds = 60;

bool is_temporary_name(const char* name)
{
    const std::size_t prefix = std::strlen(temporary_prefix);
    return std::strncmp(name, temporary_prefix, prefix) == 0 && std::strlen(name) == prefix + temporary_random;
}

void remove_leftover(int directory, const char* name)
{
    const int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    const bool stale = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                       info.st_mtime + leftover_age_seconds <= time(nullptr);
    if (stale && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        unlinkat(directory, name, 0);
    }
    close(fd);
}

// Once per directory and process: a batch writing thousands of files into one folder scans it once.
void remove_leftovers_once(const std::string& directory)
{
    static std::mutex lock;
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!done.insert(directory).second) {
            return;
        }
    }
    DIR* entries = opendir(directory.c_str());
    if (entries == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        if (is_temporary_name(entry->d_name)) {
            remove_leftover(dirfd(entries), entry->d_name);
        }
    }
    closedir(entries);
}

// /dev/stdout, /dev/fd/N, /proc/self/fd/N: the descriptor N itself, or -1. Opening such a name
// anew would follow its link (to "pipe:[N]", which is no path, or to a file to be renamed over).
int descriptor_named(const std::string& path)
{
    if (path == "/dev/stdin") return STDIN_FILENO;
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string& prefix :
         {std::string("/dev/fd/"), std::string("/proc/self/fd/"), std::string("/proc/thread-self/fd/"),
          "/proc/" + std::to_string(getpid()) + "/fd/"}) {
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
            path.find_first_not_of("0123456789", prefix.size()) == std::string::npos &&
            path.size() - prefix.size() <= 9) {
            return std::atoi(path.c_str() + prefix.size());
        }
    }
    return -1;
}

}  // namespace

void remove_temporaries_on_signals()
{
    // A fatal fault still removes what it can; the handler runs on a stack of its own, so that a
    // stack overflow in the main thread reaches it.
    static std::vector<char> alternate(1 << 16);
    stack_t stack{};
    stack.ss_sp = alternate.data();
    stack.ss_size = alternate.size();
    sigaltstack(&stack, nullptr);
    std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (Under a sanitizer its own handler reports the fault: it is left in place.)
    signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT});
#endif
    for (const int signal_number : signals) {
        // A signal ignored from the start (SIGINT for a shell's background job, SIGPIPE by choice) stays so.
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_die;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

bool is_standard_stream(const std::string& path)
{
    return path == standard_stream_name;
}

bool names_standard_output(const std::string& path)
{
    return is_standard_stream(path) || descriptor_named(path) == STDOUT_FILENO;
}

bool open_input(input_file& in, const std::string& path, std::string& error)
{
    in = input_file{};
    if (is_standard_stream(path)) {
        in.fd = STDIN_FILENO;
    } else {
        in.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in.fd < 0) {
            error = "cannot read: " + system_error();
            return false;
        }
        in.owned = true;
    }
    struct stat info {};
    if (fstat(in.fd, &info) != 0) {
        error = "cannot read: " + system_error();
        close_input(in);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read: Is a directory";
        close_input(in);
        return false;
    }
    in.seekable = S_ISREG(info.st_mode) && lseek(in.fd, 0, SEEK_CUR) >= 0;
    in.size = in.seekable ? static_cast<long long>(info.st_size) : -1;
    return true;
}

bool read_input(input_file& in, std::uint8_t* data, std::size_t capacity, std::size_t& got, std::string& error)
{
    got = 0;
    for (;;) {
        const ssize_t n = read(in.fd, data, capacity);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return true;
        }
        if (errno != EINTR) {
            error = "cannot read: " + system_error();
            return false;
        }
    }
}

void close_input(input_file& in)
{
    if (in.owned && in.fd >= 0) {
        close(in.fd);
    }
    in = input_file{};
}

namespace {

// Writes into an open descriptor in place: standard output, or a device or pipe named as a path.
bool open_in_place(output_file& out, int fd, bool owned)
{
    struct stat info {};
    out.fd = fd;
    out.owned = owned;
    out.is_pipe = fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
    return true;
}

// An existing file that a temporary and a rename cannot stand in for: it can be written, but the
// temporary cannot be given its owner and group (another user's file in a folder open to all). It is
// written in place, as opening it for writing would.
bool open_existing_in_place(output_file& out, std::string& error)
{
    const int fd = open(out.final_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot write: " + system_error();
        return false;
    }
    out.fd = fd;
    out.owned = true;
    return true;
}

}  // namespace

bool open_output(output_file& out, const std::string& path, std::string& error)
{
    out = output_file{};
    if (is_standard_stream(path)) {
        return open_in_place(out, STDOUT_FILENO, false);
    }
    if (const int fd = descriptor_named(path); fd >= 0) {
        struct stat info {};
        if (fstat(fd, &info) != 0) {
            error = "cannot write: " + system_error();
            return false;
        }
        return open_in_place(out, fd, false);
    }
    out.final_path = write_target(path);
    struct stat existing {};
    const bool exists = stat(out.final_path.c_str(), &existing) == 0;
    // Devices and pipes (/dev/null, a fifo) cannot be replaced by a rename: write in place.
    if (exists && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) {
            error = "cannot write: Is a directory";
            return false;
        }
        const int fd = open(out.final_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot write: " + system_error();
            return false;
        }
        open_in_place(out, fd, true);
        out.is_pipe = true;
        return true;
    }
    // A rename needs no leave of the file it replaces: ask it, as opening it to write would (a
    // read-only file, another user's, a read-only mount, an ACL). Opened without truncating.
    if (exists) {
        const int probe = open(out.final_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) {
            error = "cannot write: " + system_error();
            return false;
        }
        close(probe);
    }
    const std::string directory = directory_of(out.final_path);
    remove_leftovers_once(directory);
    // A short name of fixed length, so that any name the directory can hold can be written.
    std::string temp = directory + "/" + temporary_prefix + std::string(temporary_random, 'X');
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        // A folder that takes no new names may still hold a file that can be written.
        if (exists && errno == EACCES) {
            return open_existing_in_place(out, error);
        }
        error = "cannot write: " + system_error();
        return false;
    }
    // Held while the run lives. No one else holds a lock on a file this new; a file system without
    // locks fails this and the next run's attempt alike, and then nothing there is taken as left over.
    (void)flock(fd, LOCK_EX | LOCK_NB);
    if (exists && (existing.st_uid != geteuid() || existing.st_gid != getegid()) &&
        fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        close(fd);
        unlink(name.data());
        return open_existing_in_place(out, error);
    }
    out.fd = fd;
    out.owned = true;
    out.replaces = true;
    out.temp_path.assign(name.data());
    out.slot = remember_temporary(out.temp_path);
    return true;
}

bool write_output(output_file& out, const std::uint8_t* data, std::size_t size, std::string& error)
{
    while (size > 0) {
        const ssize_t written = write(out.fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = "cannot write: " + system_error();
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool commit_output(output_file& out, std::string& error)
{
    bool ok = true;
    std::string why;
    if (out.replaces && fsync(out.fd) != 0) {
        ok = false;
        why = system_error();
    }
    if (out.owned && close(out.fd) != 0 && ok) {
        ok = false;
        why = system_error();
    }
    out.fd = -1;
    if (!out.replaces) {
        if (!ok) {
            error = "cannot write: " + why;
        }
        return ok;
    }
    // mkstemp creates the file 0600; a replaced file keeps its mode, a new one gets the usual one.
    struct stat old {};
    if (ok) {
        mode_t mode = 0;
        if (stat(out.final_path.c_str(), &old) == 0) {
            mode = old.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        chmod(out.temp_path.c_str(), mode);
    }
    if (ok && std::rename(out.temp_path.c_str(), out.final_path.c_str()) != 0) {
        ok = false;
        why = system_error();
    }
    if (!ok) {
        unlink(out.temp_path.c_str());
        error = "cannot write: " + why;
    }
    forget_temporary(out.slot);
    out.replaces = false;
    return ok;
}

void abandon_output(output_file& out)
{
    if (out.owned && out.fd >= 0) {
        close(out.fd);
    }
    if (out.replaces) {
        unlink(out.temp_path.c_str());
        forget_temporary(out.slot);
    }
    out = output_file{};
}

namespace {

// What a name stands for as an input or an output: "-" and the descriptor names are the open
// descriptors, anything else the file a path (through its links) leads to.
bool identify(const std::string& path, int standard_fd, struct stat& info)
{
    if (is_standard_stream(path)) {
        return fstat(standard_fd, &info) == 0;
    }
    if (const int fd = descriptor_named(path); fd >= 0) {
        return fstat(fd, &info) == 0;
    }
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

bool output_is_input(const std::string& input, const std::string& output)
{
    struct stat in {};
    struct stat out {};
    return identify(input, STDIN_FILENO, in) && identify(output, STDOUT_FILENO, out) && S_ISREG(in.st_mode) &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& data, std::string& error)
{
    output_file out;
    if (!open_output(out, path, error)) {
        error = path + ": " + error;
        return false;
    }
    if (!write_output(out, data.data(), data.size(), error)) {
        abandon_output(out);
        error = path + ": " + error;
        return false;
    }
    if (!commit_output(out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace g729::tools
