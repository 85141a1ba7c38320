// Every length of the codec in one place: frames, subframes, filter orders, pitch lags and the
// histories they need. Includes nothing, so every floor of the codec may use it.
#pragma once

namespace g729 {

inline constexpr int frame_length = 80;
inline constexpr int subframe_length = 40;
inline constexpr int subframe_count = frame_length / subframe_length;
inline constexpr int lpc_order = 10;
inline constexpr int lpc_size = lpc_order + 1;                  // a[0] = 1 followed by the 10 coefficients
inline constexpr int lpc_set_size = subframe_count * lpc_size;  // one LPC vector per subframe
inline constexpr int speech_frame_bytes = 10;
inline constexpr int sid_frame_bytes = 2;

// The LP analysis: a 240-sample window (120 past, the frame, 40 of lookahead) and 12 lags of
// autocorrelation, the last two for the silence detector's statistics.
inline constexpr int analysis_window_length = 240;
inline constexpr int lookahead_length = 40;
inline constexpr int autocorrelation_order = 12;

// Pitch lags, and the past that reaching back the largest lag needs: the weighted speech of the
// open-loop search and the residual of the long-term postfilter.
inline constexpr int pitch_min = 20;
inline constexpr int pitch_max = 143;
inline constexpr int pitch_past_length = pitch_max;
// The excitation history also covers the interpolation filter's reach beyond the largest lag.
inline constexpr int interpolation_reach = 10;
inline constexpr int excitation_past_length = pitch_max + 1 + interpolation_reach;  // 154

}  // namespace g729
