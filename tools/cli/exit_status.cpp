#include "tools/cli/exit_status.h"

#include <cstdio>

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

}  // namespace g729::tools
