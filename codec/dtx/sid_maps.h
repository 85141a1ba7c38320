// The SID spectrum coder reuses the speech LSF codebooks through these two row maps.
#pragma once

namespace g729 {

// Row of lsf_stage1_codebook selected by each 5-bit first-stage SID index.
inline constexpr int sid_stage1_map[32] = {
    96, 52,  20, 54,  86, 114, 82, 68,  36, 121, 48, 92,  18,  120, 94,  124,
    50, 125, 4,  100, 28, 76,  12, 117, 81, 22,  90, 116, 127, 21,  108, 66,
};

// [0][n]: row whose columns 0..4 the 4-bit second-stage index n selects; [1][n]: columns 5..9.
inline constexpr int sid_stage2_map[2][16] = {
    {31, 21, 9, 3, 10, 2, 19, 26, 4, 3, 11, 29, 15, 27, 21, 12},
    {16, 1, 0, 0, 8, 25, 22, 20, 19, 23, 20, 31, 4, 31, 20, 31},
};

}  // namespace g729
