// Every call the codec makes into the C library's cos, acos, log10 and pow, counted and digested bit by bit (the
// arguments and the result), so that two machines' libraries can be compared on exactly the arguments the codec
// gives them. Needs the program linked with -Wl,--wrap=cos,--wrap=acos,--wrap=log10,--wrap=pow.
#pragma once

#include <cstdio>

namespace arch {

// One line per function: its name, the number of calls, the digest of all of them.
void print_libm_calls(std::FILE* out);

}  // namespace arch
