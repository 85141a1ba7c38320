// The decoder's filters as plain stages one after another: the synthesis of each subframe, the
// postfilter of each subframe, the output filter. filter_frame groups the same arithmetic for
// speed and must give exactly these results.
#pragma once

#include <cstdint>

#include "codec/decoder/decoder_stages.h"
#include "codec/decoder/postfilter.h"

namespace g729_reference {

// The postfilter of a frame: synth points at the frame's first sample with the 10-sample history
// before it, and is overwritten in place. lpc_set: the two subframes' LPC vectors; lags: their
// integer pitch delays.
void postfilter_frame(g729::postfilter_state& state, double* synth, const double* lpc_set, const int* lags,
                      g729::frame_type frame_type);

// The gain control of one subframe.
void end_postfilter_subframe(g729::postfilter_state& state, const double* x, double* y);

// The filtered frame as 16-bit samples; a frame that is not finite comes out silent and restarts
// the decoder.
void emit_frame(g729::decoder_state& state, const double* synth, std::int16_t* out);

// The decisions and the excitation of the frame, then its synthesis alone into synth; finishes
// the frame as the decoder does.
g729::frame_control decode_params(g729::decoder_state& state, const g729::received_params& received, double* synth);

// A whole frame through the stages in their order; the same samples and record as decode_frame.
void staged_decode(g729::decoder_state& state, const g729::received_params& received, std::int16_t* out);

}  // namespace g729_reference
