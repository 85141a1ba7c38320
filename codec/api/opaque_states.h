// What the opaque g729_encoder and g729_decoder of the C interface are: each is its driver's state and
// nothing else, so a state's memory is exactly the record the driver works on. Only the interface's
// implementation and the project's own fuzzers and tests look inside.
#pragma once

#include "codec/decoder/decoder.h"
#include "codec/encoder/encoder.h"
#include "g729/g729.h"

struct g729_encoder {
    g729::encoder_state state;
};

struct g729_decoder {
    g729::decoder_state state;
};

static_assert(alignof(g729_encoder) <= G729_ALIGNMENT && alignof(g729_decoder) <= G729_ALIGNMENT,
              "the stated alignment must cover both states");
