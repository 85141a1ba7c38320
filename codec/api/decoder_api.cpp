// The decoder behind the C interface: an opaque record around the decoder state, set up in memory the
// caller owns or in one allocation of ours.
#include <new>

#include "codec/api/opaque_states.h"
#include "codec/api/state_memory.h"

namespace {

// With no bit known, any nonzero flags value is refused with G729_BAD_FLAGS.
constexpr unsigned known_decoder_flags = 0;

}  // namespace

extern "C" {

size_t g729_decoder_get_size(void)
{
    return sizeof(g729_decoder);
}

int g729_decoder_init(void* memory, size_t size, unsigned flags)
{
    // Every check precedes the construction below, so a refused call leaves the caller's memory
    // untouched.
    const int checked = g729::api::check_state_memory(memory, size, sizeof(g729_decoder));
    if (checked != G729_OK) return checked;
    if ((flags & ~known_decoder_flags) != 0) return G729_BAD_FLAGS;
    auto* decoder = new (memory) g729_decoder;
    g729::decoder_init(decoder->state);
    return G729_OK;
}

g729_decoder* g729_decoder_create(unsigned flags, int* error)
{
    // The init function runs on the new block as a callback, so flags are checked just as for
    // caller-owned memory.
    return static_cast<g729_decoder*>(g729::api::create_state(sizeof(g729_decoder), flags, g729_decoder_init, error));
}

void g729_decoder_destroy(g729_decoder* decoder)
{
    // Ends in std::free, so it takes only pointers from g729_decoder_create, or null; memory
    // passed to g729_decoder_init stays the caller's to release.
    g729::api::free_state(decoder);
}

int g729_decoder_reset(g729_decoder* decoder)
{
    if (decoder == nullptr) return G729_BAD_ARG;
    g729::decoder_init(decoder->state);
    return G729_OK;
}

int g729_decode(g729_decoder* decoder, const unsigned char* data, int length, int16_t* pcm)
{
    if (decoder == nullptr || pcm == nullptr) return G729_BAD_ARG;
    // Length is judged before data, so null data with a wrong length reports G729_BAD_LENGTH.
    if (length != G729_SPEECH_FRAME_BYTES && length != G729_SID_FRAME_BYTES) return G729_BAD_LENGTH;
    if (data == nullptr) return G729_BAD_ARG;
    // Success returns the sample count rather than G729_OK.
    return g729::decode_frame(decoder->state, pcm, data, length) == 0 ? G729_FRAME_SAMPLES : G729_BAD_LENGTH;
}

int g729_decode_missing(g729_decoder* decoder, int16_t* pcm)
{
    if (decoder == nullptr || pcm == nullptr) return G729_BAD_ARG;
    g729::decode_missing_frame(decoder->state, pcm);
    return G729_FRAME_SAMPLES;
}

}  // extern "C"
