// The parameter record that passes between the codec's stages.
#pragma once

#include "codec/geometry.h"

namespace g729 {

enum frame_type : int {
    frame_untransmitted = 0,
    frame_speech = 1,
    frame_sid = 2,
};

// Slots of a speech frame.
enum speech_slot : int {
    slot_l0_l1 = 0,
    slot_l2_l3 = 1,
    slot_p1 = 2,
    slot_p0 = 3,
    slot_c1 = 4,
    slot_s1 = 5,
    slot_ga1_gb1 = 6,
    slot_p2 = 7,
    slot_c2 = 8,
    slot_s2 = 9,
    slot_ga2_gb2 = 10,
};

// The slots each subframe of a speech frame fills, in subframe order.
struct subframe_slots {
    int lag;
    int positions;
    int signs;
    int gains;
};

inline constexpr subframe_slots subframe_slot[subframe_count] = {
    {slot_p1, slot_c1, slot_s1, slot_ga1_gb1},
    {slot_p2, slot_c2, slot_s2, slot_ga2_gb2},
};

// Slots of a SID frame.
enum sid_slot : int {
    slot_sid_predictor = 0,
    slot_sid_lsf_stage1 = 1,
    slot_sid_lsf_stage2 = 2,
    slot_sid_energy = 3,
};

inline constexpr int param_slot_count = 11;

struct codec_params {
    g729::frame_type frame_type;
    int slots[param_slot_count];
};

// The decoder's input as received: a missing frame is erased, with no slots.
struct received_params {
    bool erased;
    codec_params params;
};

}  // namespace g729
