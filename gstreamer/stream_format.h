// What both elements speak: the caps of the audio and of the coded stream, and the stream's clock of 10 ms
// frames.
#pragma once

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include "g729/g729.h"

namespace g729_gst {

// 16-bit samples in the machine's own byte order, as the library takes and gives them.
constexpr char raw_caps[] =
    "audio/x-raw, rate = (int) 8000, channels = (int) 1, layout = (string) interleaved, "
    "format = (string) " GST_AUDIO_NE(S16);
constexpr char coded_caps[] = "audio/G729, rate = (int) 8000, channels = (int) 1";

constexpr GstClockTime frame_duration = GST_SECOND * G729_FRAME_SAMPLES / G729_SAMPLE_RATE;

// The whole frames that fit between two times, nearest: a jump of 29.9 ms is three frames lost, not two.
inline guint64 frames_between(GstClockTime from, GstClockTime to)
{
    if (to <= from) return 0;
    return (to - from + frame_duration / 2) / frame_duration;
}

}  // namespace g729_gst
