#include "codec/common/bitstream.h"

namespace g729 {

namespace {

// Width in bits of each speech slot, in stream order (which is also slot order).
constexpr int speech_slot_width[param_slot_count] = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};

// Field order and widths of the SID word; the 16th bit is a fill bit.
constexpr int sid_slot_count = 4;
constexpr int sid_slot_width[sid_slot_count] = {1, 5, 4, 5};

int low_bits(int value, int width)
{
    return static_cast<int>(static_cast<unsigned>(value) & ((1u << width) - 1u));
}

// Stream bit i is bit 7 - (i mod 8) of byte i / 8.
void write_field(std::uint8_t* bytes, int& position, int value, int width)
{
    for (int bit = width - 1; bit >= 0; --bit) {
        const int mask = 1 << (7 - position % 8);
        if ((value >> bit) & 1) {
            bytes[position / 8] = static_cast<std::uint8_t>(bytes[position / 8] | mask);
        }
        ++position;
    }
}

int read_field(const std::uint8_t* bytes, int& position, int width)
{
    int value = 0;
    for (int bit = 0; bit < width; ++bit) {
        value = (value << 1) | ((bytes[position / 8] >> (7 - position % 8)) & 1);
        ++position;
    }
    return value;
}

// Parity over the six most significant bits of the 8-bit lag code, starting from 1.
int parity_sum(int p1)
{
    int sum = 1;
    for (int bit = 2; bit <= 7; ++bit) {
        sum += (p1 >> bit) & 1;
    }
    return sum;
}

}  // namespace

int pack_frame(const codec_params& params, std::uint8_t* bytes)
{
    const int* widths = nullptr;
    int slot_count = 0;
    int byte_count = 0;
    if (params.frame_type == frame_speech) {
        widths = speech_slot_width;
        slot_count = param_slot_count;
        byte_count = speech_frame_bytes;
    } else if (params.frame_type == frame_sid) {
        widths = sid_slot_width;
        slot_count = sid_slot_count;
        byte_count = sid_frame_bytes;
    } else {
        return 0;
    }

    for (int i = 0; i < byte_count; ++i) {
        bytes[i] = 0;
    }
    int position = 0;
    for (int slot = 0; slot < slot_count; ++slot) {
        write_field(bytes, position, low_bits(params.slots[slot], widths[slot]), widths[slot]);
    }
    // A SID frame's remaining fill bit stays 0.
    return byte_count;
}

received_params unpack_frame(const std::uint8_t* bytes, int frame_type)
{
    received_params received{};
    received.erased = 0;
    received.params.frame_type = frame_type;

    int position = 0;
    if (frame_type == frame_speech) {
        for (int slot = 0; slot < param_slot_count; ++slot) {
            received.params.slots[slot] = read_field(bytes, position, speech_slot_width[slot]);
        }
        received.params.slots[slot_p0] =
            check_pitch_parity(received.params.slots[slot_p1], received.params.slots[slot_p0]);
    } else if (frame_type == frame_sid) {
        for (int slot = 0; slot < sid_slot_count; ++slot) {
            received.params.slots[slot] = read_field(bytes, position, sid_slot_width[slot]);
        }
    } else {
        received.erased = 1;
        received.params.frame_type = frame_untransmitted;
    }
    return received;
}

int pitch_parity(int p1)
{
    return parity_sum(p1) % 2;
}

int check_pitch_parity(int p1, int p0)
{
    return (parity_sum(p1) + (p0 & 1)) % 2;
}

}  // namespace g729
