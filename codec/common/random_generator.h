// The codec's 16-bit linear congruential generator, for comfort noise and erasure concealment.
#pragma once

#include <cstdint>

namespace g729 {

// Both sides restart the comfort noise from this seed at every speech frame, so each non-speech
// period starts from the same sequence on both.
inline constexpr std::int16_t noise_seed_start = 11111;

// seed = seed * 31821 + 13849 modulo 2^16, returned as a signed 16-bit value.
inline std::int16_t draw_random(std::int16_t& seed)
{
    const std::uint32_t next = static_cast<std::uint32_t>(static_cast<std::int32_t>(seed) * 31821 + 13849) & 0xffffu;
    seed = static_cast<std::int16_t>(next >= 0x8000u ? static_cast<std::int32_t>(next) - 0x10000
                                                     : static_cast<std::int32_t>(next));
    return seed;
}

// The generator after `steps` draws as one step: seed' = seed * multiplier + increment modulo 2^16.
// Several draws taken this way from the same seed need not wait on each other.
struct random_jump {
    std::uint32_t multiplier;
    std::uint32_t increment;
};

constexpr random_jump random_jump_of(int steps)
{
    random_jump jump{1, 0};
    for (int k = 0; k < steps; ++k) {
        jump.multiplier = (jump.multiplier * 31821u) & 0xffffu;
        jump.increment = (jump.increment * 31821u + 13849u) & 0xffffu;
    }
    return jump;
}

// The value draw_random would return after jump's number of draws from seed, without changing seed.
inline std::int16_t random_ahead(std::int16_t seed, random_jump jump)
{
    const std::uint32_t next =
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(seed)) * jump.multiplier + jump.increment) & 0xffffu;
    return static_cast<std::int16_t>(next >= 0x8000u ? static_cast<std::int32_t>(next) - 0x10000
                                                     : static_cast<std::int32_t>(next));
}

}  // namespace g729
