// Gain decoding, and the attenuation that conceals erased subframes.
#include "codec/excitation/gain_decoder.h"

#include "codec/excitation/gain_tables.h"

namespace g729 {

namespace {

constexpr double erased_pitch_decay = 0.9;
constexpr double erased_pitch_limit = 0.9;
constexpr double erased_code_decay = 0.98;

}  // namespace

void decode_gains(gain_predictor_state& state, int index, const double* code, int length, int erased,
                  double& gain_pitch, double& gain_code)
{
    if (erased != 0) {
        gain_pitch = erased_pitch_decay * gain_pitch;
        if (gain_pitch > erased_pitch_limit) {
            gain_pitch = erased_pitch_limit;
        }
        gain_code = erased_code_decay * gain_code;
        update_gain_memory_erased(state);
        return;
    }
    // Masking keeps any index inside the tables; for 0..127 it is index / 16 and index mod 16.
    const int first_row = gain_stage1_inverse_map[(index >> 4) & 7];
    const int second_row = gain_stage2_inverse_map[index & 15];
    const gain_codeword& first = gain_stage1_codebook[first_row];
    const gain_codeword& second = gain_stage2_codebook[second_row];
    gain_pitch = first.pitch + second.pitch;
    const double predicted = predict_sparse_code_gain(state, code, length);
    gain_code = predicted * (first.factor + second.factor);
    update_gain_memory_db(state, gain_pair_error_db[first_row][second_row]);
}

}  // namespace g729
