// The codec's 16-bit linear congruential generator, for comfort noise and erasure concealment.
#pragma once

#include <cstdint>

namespace g729 {

// seed = seed * 31821 + 13849 modulo 2^16, returned as a signed 16-bit value.
inline std::int16_t draw_random(std::int16_t& seed)
{
    const std::uint32_t next = static_cast<std::uint32_t>(static_cast<std::int32_t>(seed) * 31821 + 13849) & 0xffffu;
    seed = static_cast<std::int16_t>(next >= 0x8000u ? static_cast<std::int32_t>(next) - 0x10000 : static_cast<std::int32_t>(next));
    return seed;
}

}  // namespace g729
