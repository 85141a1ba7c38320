// The conjugate-structure gain codebooks and their index maps.
#pragma once

namespace g729 {

struct gain_codeword {
    double pitch;
    double factor;
};

inline constexpr gain_codeword gain_stage1_codebook[8] = {
    {0.00001, 0.185084},  {0.094719, 0.296035}, {0.111779, 0.613122}, {0.003516, 0.65978},
    {0.117258, 1.134277}, {0.197901, 1.214512}, {0.021772, 1.801288}, {0.163457, 3.3157},
};

inline constexpr gain_codeword gain_stage2_codebook[16] = {
    {0.050466, 0.244769}, {0.121711, 0.00001},  {0.313871, 0.072357}, {0.375977, 0.292399},
    {0.49387, 0.59341},   {0.556641, 0.064087}, {0.645363, 0.362118}, {0.706138, 0.14611},
    {0.809357, 0.397579}, {0.866379, 0.199087}, {0.923602, 0.599938}, {0.925376, 1.742757},
    {0.942028, 0.029027}, {0.983459, 0.414166}, {1.055892, 0.227186}, {1.158039, 0.724592},
};

// Codebook row -> transmitted code, and back.
inline constexpr int gain_stage1_map[8] = {5, 1, 4, 7, 3, 0, 6, 2};
inline constexpr int gain_stage2_map[16] = {4, 6, 0, 2, 12, 14, 8, 10, 15, 11, 9, 13, 7, 3, 1, 5};
inline constexpr int gain_stage1_inverse_map[8] = {5, 1, 7, 4, 2, 0, 6, 3};
inline constexpr int gain_stage2_inverse_map[16] = {2, 14, 3, 13, 0, 15, 1, 12, 6, 10, 7, 9, 4, 11, 5, 8};

}  // namespace g729
