// Where an opaque state may live: the checks that caller-given memory passes before a state is set up
// in it, and the one aligned allocation behind the create calls.
#pragma once

#include <cstddef>

namespace g729::api {

// G729_OK when `memory` (of `size` bytes) can hold a state of `needed` bytes, else the code that says why.
[[nodiscard]] int check_state_memory(const void* memory, std::size_t size, std::size_t needed);

using state_init = int (*)(void* memory, std::size_t size, unsigned flags);

// One allocation of `size` bytes aligned to G729_ALIGNMENT, set up by `init`; null when either fails,
// with the code in *error (when not null).
[[nodiscard]] void* create_state(std::size_t size, unsigned flags, state_init init, int* error);
void free_state(void* memory);

}  // namespace g729::api
