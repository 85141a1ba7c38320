#include "tools/cli/exit_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace g729::tools {

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "g729: %s\nTry 'g729 --help'.\n", message.c_str());
    return exit_usage;
}

int fault(const std::string& message)
{
    std::fprintf(stderr, "g729: %s\n", message.c_str());
    return exit_input_fault;
}

int print_or_fail(const std::string& text, const char* what)
{
    errno = 0;
    const bool ok = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    if (!ok) {
        return fault(std::string("cannot write ") + what +
                     " to standard output: " + std::strerror(errno != 0 ? errno : EIO));
    }
    return exit_ok;
}

void hold_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

}  // namespace g729::tools
