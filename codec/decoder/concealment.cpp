// The decoder's first stage: what concealment decides for a frame before its excitation, and the
// memory it decides from.
#include "codec/decoder/concealment.h"

#include "codec/common/bitstream.h"
#include "codec/common/random_generator.h"
#include "codec/decoder/decoder_stages.h"
#include "codec/excitation/fixed_codebook.h"

namespace g729 {
namespace {

constexpr std::int16_t erasure_seed_start = 21845;
constexpr int initial_lag = 60;
// Keeps the low 13 bits of a draw, 0 to 8191, also when the draw is negative.
constexpr int position_mask = 0x1fff;
constexpr int sign_mask = 0xf;

}  // namespace

void reset_concealment(concealment_state& state)
{
    state.previous_frame_type = frame_speech;
    state.previous_lag = initial_lag;
    state.pitch_sharpening = pitch_sharpening_min;
    state.decoded_pitch_gain = 0.0;
    state.decoded_code_gain = 0.0;
    state.erasure_seed = erasure_seed_start;
}

// Reads the state as the previous frame left it and changes only erasure_seed.
frame_control plan_frame(concealment_state& state, const received_params& received)
{
    frame_control control{};
    control.erased = received.erased;
    control.frame_type = received.params.frame_type;
    if (received.erased) {
        // A loss after anything but speech becomes untransmitted, even when the last frame was of
        // another non-speech type.
        control.frame_type = state.previous_frame_type == frame_speech ? frame_speech : frame_untransmitted;
    }
    const int* slots = received.params.slots;
    // Tests the received type, not the one chosen above; the parity slots are read only for
    // speech.
    control.parity_error =
        received.params.frame_type == frame_speech && check_pitch_parity(slots[slot_p1], slots[slot_p0]) != 0;
    for (int s = 0; s < subframe_count; ++s) {
        // Each such subframe takes two draws from the one seed, so the order of draws decides the
        // pulses. Other frames leave the seed alone and pass their slots through.
        if (control.erased && control.frame_type == frame_speech) {
            // An erased subframe gets random pulses, drawn positions first.
            control.positions[s] = draw_random(state.erasure_seed) & position_mask;
            control.signs[s] = draw_random(state.erasure_seed) & sign_mask;
        } else {
            control.positions[s] = slots[subframe_slot[s].positions];
            control.signs[s] = slots[subframe_slot[s].signs];
        }
    }
    return control;
}

}  // namespace g729
