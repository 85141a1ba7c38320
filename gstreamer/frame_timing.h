// The clock of a G.729 stream as the elements see it: 10 ms frames, counted between two times.
#pragma once

#include <gst/gst.h>

#include "g729/g729.h"

namespace g729_gst {

constexpr GstClockTime frame_duration = GST_SECOND * G729_FRAME_SAMPLES / G729_SAMPLE_RATE;

// The whole frames that fit between two times, nearest: a jump of 29.9 ms is three frames lost, not two.
inline guint64 frames_between(GstClockTime from, GstClockTime to)
{
    if (to <= from) return 0;
    return (to - from + frame_duration / 2) / frame_duration;
}

}  // namespace g729_gst
