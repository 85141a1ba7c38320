// The encoder behind the C interface: an opaque record around the encoder state, set up in memory the
// caller owns or in one allocation of ours.
#include <new>

#include "codec/api/opaque_states.h"
#include "codec/api/state_memory.h"

namespace {

constexpr unsigned known_encoder_flags = G729_DTX;

}  // namespace

extern "C" {

size_t g729_encoder_get_size(void)
{
    return sizeof(g729_encoder);
}

int g729_encoder_init(void* memory, size_t size, unsigned flags)
{
    const int checked = g729::api::check_state_memory(memory, size, sizeof(g729_encoder));
    if (checked != G729_OK) return checked;
    if ((flags & ~known_encoder_flags) != 0) return G729_BAD_FLAGS;
    auto* encoder = new (memory) g729_encoder;
    g729::encoder_init(encoder->state, (flags & G729_DTX) != 0);
    return G729_OK;
}

g729_encoder* g729_encoder_create(unsigned flags, int* error)
{
    return static_cast<g729_encoder*>(g729::api::create_state(sizeof(g729_encoder), flags, g729_encoder_init, error));
}

void g729_encoder_destroy(g729_encoder* encoder)
{
    g729::api::free_state(encoder);
}

int g729_encoder_reset(g729_encoder* encoder)
{
    if (encoder == nullptr) return G729_BAD_ARG;
    g729::encoder_init(encoder->state, encoder->state.dtx_enabled);
    return G729_OK;
}

int g729_encode(g729_encoder* encoder, const int16_t* pcm, unsigned char* out, int out_room)
{
    if (encoder == nullptr || pcm == nullptr || out == nullptr) return G729_BAD_ARG;
    if (out_room < G729_MAX_FRAME_BYTES) return G729_BUFFER_TOO_SMALL;
    return g729::encode_frame(encoder->state, pcm, out);
}

}  // extern "C"
