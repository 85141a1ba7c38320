#include "tools/media/byte_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace g729::tools {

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

// The temporary files open now, for a signal handler to remove: fixed slots, claimed and released
// atomically, read by the handler with nothing but async-signal-safe calls.
constexpr int temporary_slots = 256;
struct temporary_slot {
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    char path[PATH_MAX + 16];
};
temporary_slot temporaries[temporary_slots];

int remember_temporary(const std::string& path)
{
    if (path.size() >= sizeof(temporaries[0].path)) {
        return -1;
    }
    for (int i = 0; i < temporary_slots; ++i) {
        bool expected = false;
        if (temporaries[i].used.compare_exchange_strong(expected, true)) {
            std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
            temporaries[i].ready.store(true);
            return i;
        }
    }
    return -1;
}

void forget_temporary(int slot)
{
    if (slot >= 0) {
        temporaries[slot].ready.store(false);
        temporaries[slot].used.store(false);
    }
}

extern "C" void remove_temporaries_and_die(int signal_number)
{
    for (temporary_slot& slot : temporaries) {
        if (slot.ready.load()) {
            unlink(slot.path);
        }
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

}  // namespace

void remove_temporaries_on_signals()
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        // A signal ignored from the start (SIGINT for a shell's background job, SIGPIPE by choice) stays so.
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

bool is_standard_stream(const std::string& path)
{
    return path == standard_stream_name;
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

bool open_output(output_file& out, const std::string& path, std::string& error)
{
    out = output_file{};
    struct stat info {};
    if (is_standard_stream(path)) {
        out.fd = STDOUT_FILENO;
        out.is_pipe = fstat(out.fd, &info) != 0 || !S_ISREG(info.st_mode);
        return true;
    }
    out.final_path = write_target(path);
    // Devices and pipes (/dev/null, /dev/stdout, a fifo) cannot be replaced by a rename: write in place.
    if (stat(out.final_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) {
            error = "cannot write: Is a directory";
            return false;
        }
        out.fd = open(out.final_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (out.fd < 0) {
            error = "cannot write: " + system_error();
            return false;
        }
        out.owned = true;
        out.is_pipe = true;
        return true;
    }
    // A short name of fixed length, so that any name the directory can hold can be written.
    std::string temp = directory_of(out.final_path) + "/.g729-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    out.fd = mkstemp(name.data());
    if (out.fd < 0) {
        error = "cannot write: " + system_error();
        return false;
    }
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

bool same_existing_file(const std::string& a, const std::string& b)
{
    if (is_standard_stream(a) || is_standard_stream(b)) {
        return false;
    }
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && S_ISREG(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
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
