#include "codec/common/bitstream.h"

#include <cstdint>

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

// Stream bit i is bit 7 - (i mod 8) of byte i / 8: fields enter a bit accumulator most
// significant bit first, and every completed byte leaves it whole, rather than bit by bit.
class byte_writer {
public:
    explicit byte_writer(std::uint8_t* bytes) : bytes_(bytes) {}

    void write(unsigned value, int width)
    {
        pending_ = (pending_ << width) | value;
        pending_bits_ += width;
        while (pending_bits_ >= 8) {
            pending_bits_ -= 8;
            *bytes_++ = static_cast<std::uint8_t>(pending_ >> pending_bits_);
        }
        pending_ &= (1u << pending_bits_) - 1u;
    }

    // The bits of a last, partial byte go out first, followed by zeros.
    void finish()
    {
        if (pending_bits_ > 0) {
            *bytes_ = static_cast<std::uint8_t>(pending_ << (8 - pending_bits_));
        }
    }

private:
    std::uint8_t* bytes_;
    unsigned pending_ = 0;  // fewer than 8 bits between writes
    int pending_bits_ = 0;
};

// The frame as one big-endian word of up to 128 bits, read by field rather than bit by bit.
class field_reader {
public:
    field_reader(const std::uint8_t* bytes, int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::uint64_t byte = bytes[i];
            if (i < 8) {
                high_ |= byte << (56 - 8 * i);
            } else {
                low_ |= byte << (56 - 8 * (i - 8));
            }
        }
    }

    // The next width bits (at most 32), most significant first.
    int read(int width)
    {
        const int end = position_ + width;
        std::uint64_t value;
        if (end <= 64) {
            value = high_ >> (64 - end);
        } else if (position_ >= 64) {
            value = low_ >> (128 - end);
        } else {
            value = (high_ << (end - 64)) | (low_ >> (128 - end));
        }
        position_ = end;
        return static_cast<int>(value & ((std::uint64_t{1} << width) - 1u));
    }

private:
    std::uint64_t high_ = 0;  // bits 0..63 of the stream
    std::uint64_t low_ = 0;   // bits 64..127
    int position_ = 0;
};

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

    byte_writer writer(bytes);
    for (int slot = 0; slot < slot_count; ++slot) {
        writer.write(static_cast<unsigned>(low_bits(params.slots[slot], widths[slot])), widths[slot]);
    }
    // A SID frame's remaining fill bit is 0.
    writer.finish();
    return byte_count;
}

received_params unpack_frame(const std::uint8_t* bytes, int frame_type)
{
    received_params received{};
    received.erased = false;

    if (frame_type == frame_speech) {
        received.params.frame_type = frame_speech;
        field_reader reader(bytes, speech_frame_bytes);
        for (int slot = 0; slot < param_slot_count; ++slot) {
            received.params.slots[slot] = reader.read(speech_slot_width[slot]);
        }
    } else if (frame_type == frame_sid) {
        received.params.frame_type = frame_sid;
        field_reader reader(bytes, sid_frame_bytes);
        for (int slot = 0; slot < sid_slot_count; ++slot) {
            received.params.slots[slot] = reader.read(sid_slot_width[slot]);
        }
    } else {
        received.erased = true;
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
