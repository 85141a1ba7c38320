// The baseline build's way into the others: their frame calls, declared under their namespaces, and
// entered with the baseline's records, which have the same layout as theirs (the same sources).
#include "codec/path_builds.h"

// Declares one build's records and frame calls at global scope, then, inside g729, wraps them in
// adapters that take the baseline's records, so that their addresses fit the function pointers of
// path_build. The two encoder_state types are unrelated and incomplete here, so as() has to pass
// through void*; the compiler checks nothing about it, and it holds only while both builds lay the
// record out alike. No copy is made: the other build changes the caller's own state. build has
// static storage, so its address stays valid for the whole run.
#define G729_PATH_BUILD_CALLS(space)                                                                     \
    namespace space {                                                                                    \
    struct encoder_state;                                                                                \
    struct decoder_state;                                                                                \
    int encode_frame(encoder_state& state, const std::int16_t* samples, std::uint8_t* bytes);            \
    int decode_frame(decoder_state& state, std::int16_t* out, const std::uint8_t* bytes, int length);    \
    void decode_missing_frame(decoder_state& state, std::int16_t* out);                                  \
    }                                                                                                    \
    namespace g729 {                                                                                     \
    namespace {                                                                                          \
    namespace space##_entry                                                                              \
    {                                                                                                    \
        template <class Record, class Baseline>                                                          \
        Record& as(Baseline& state)                                                                      \
        {                                                                                                \
            return *static_cast<Record*>(static_cast<void*>(&state));                                    \
        }                                                                                                \
        int encode_frame(encoder_state& state, const std::int16_t* samples, std::uint8_t* bytes)         \
        {                                                                                                \
            return space::encode_frame(as<space::encoder_state>(state), samples, bytes);                 \
        }                                                                                                \
        int decode_frame(decoder_state& state, std::int16_t* out, const std::uint8_t* bytes, int length) \
        {                                                                                                \
            return space::decode_frame(as<space::decoder_state>(state), out, bytes, length);             \
        }                                                                                                \
        void decode_missing_frame(decoder_state& state, std::int16_t* out)                               \
        {                                                                                                \
            space::decode_missing_frame(as<space::decoder_state>(state), out);                           \
        }                                                                                                \
        constexpr path_build build = {&encode_frame, &decode_frame, &decode_missing_frame};              \
    }                                                                                                    \
    }                                                                                                    \
    }

#if defined(G729_HAS_AVX2_BUILD)
// Expanded at global scope because the macro opens its own namespaces: inside g729 it would
// declare g729::g729_avx2::encode_frame, a different function. The guard matters as well, since
// the adapters refer to the build's functions and would not link without them.
G729_PATH_BUILD_CALLS(g729_avx2)
#endif
#if defined(G729_HAS_AVX512_BUILD)
G729_PATH_BUILD_CALLS(g729_avx512)
#endif

#undef G729_PATH_BUILD_CALLS

namespace g729 {

// The result points to a constant table that the caller does not own and must not free.
const path_build* path_build_of(cpu_path path)
{
#if defined(G729_HAS_AVX512_BUILD)
    // Each path matches its own build only, with no step down to a narrower one: with just the
    // AVX2 build compiled in, cpu_path::avx512 gets nullptr, not the AVX2 table.
    if (path == cpu_path::avx512) return &g729_avx512_entry::build;
#endif
#if defined(G729_HAS_AVX2_BUILD)
    if (path == cpu_path::avx2) return &g729_avx2_entry::build;
#endif
    (void)path;
    // Reached by the remaining paths and, when neither macro is defined, by every path; the cast
    // above then keeps the parameter from counting as unused.
    return nullptr;
}

}  // namespace g729
