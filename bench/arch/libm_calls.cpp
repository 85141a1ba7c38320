/*
 * Takes the codec's calls of cos, acos, log10 and pow through the linker's --wrap option: each
 * __wrap_ function calls the C library through its __real_ twin, folds arguments and result into
 * that function's tally and returns the result unchanged. The tallies build up in call order until
 * print_libm_calls reads them out.
 */
#include "bench/arch/libm_calls.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace arch {
namespace {

struct call_digest {
    const char* name;
    std::uint64_t calls;
    std::uint64_t hash;
};

// The program is single-threaded; these tallies are its only globals and live outside the codec.
call_digest cos_calls{"cos", 0, 1469598103934665603ull};
call_digest acos_calls{"acos", 0, 1469598103934665603ull};
call_digest log10_calls{"log10", 0, 1469598103934665603ull};
call_digest pow_calls{"pow", 0, 1469598103934665603ull};

void add(call_digest& d, double v)
{
    // The digest takes the stored bytes, not the value, so 0.0 and -0.0, which compare equal,
    // still give different digests.
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    for (unsigned char b : bytes) d.hash = (d.hash ^ b) * 1099511628211ull;
}

double record(call_digest& d, double x, double result)
{
    ++d.calls;
    add(d, x);
    add(d, result);
    return result;
}

}  // namespace

void print_libm_calls(std::FILE* out)
{
    for (const call_digest* d : {&cos_calls, &acos_calls, &log10_calls, &pow_calls}) {
        std::fprintf(out, "%-5s %9llu calls, digest %016llx\n", d->name, static_cast<unsigned long long>(d->calls),
                     static_cast<unsigned long long>(d->hash));
    }
}

}  // namespace arch

extern "C" {
double __real_cos(double x);
double __real_acos(double x);
double __real_log10(double x);
double __real_pow(double x, double y);

double __wrap_cos(double x)
{
    return arch::record(arch::cos_calls, x, __real_cos(x));
}

double __wrap_acos(double x)
{
    return arch::record(arch::acos_calls, x, __real_acos(x));
}

double __wrap_log10(double x)
{
    return arch::record(arch::log10_calls, x, __real_log10(x));
}

double __wrap_pow(double x, double y)
{
    // y goes in uncounted, then record adds x and the result, so one pow call raises the count by
    // one.
    arch::add(arch::pow_calls, y);
    return arch::record(arch::pow_calls, x, __real_pow(x, y));
}
}
