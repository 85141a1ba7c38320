/*
 * Vets caller-owned memory and allocates blocks for opaque states, leaving set-up to an init
 * callback; a block is handed out only once that callback succeeds.
 */
#include "codec/api/state_memory.h"

#include <cstdint>
#include <cstdlib>

#include "g729/g729.h"

namespace g729::api {

int check_state_memory(const void* memory, std::size_t size, std::size_t needed)
{
    if (memory == nullptr) return G729_BAD_ARG;
    if (size < needed) return G729_BUFFER_TOO_SMALL;
    if (reinterpret_cast<std::uintptr_t>(memory) % G729_ALIGNMENT != 0) return G729_BAD_ALIGNMENT;
    return G729_OK;
}

void* create_state(std::size_t size, unsigned flags, state_init init, int* error)
{
    // aligned_alloc wants a whole number of alignment units.
    const std::size_t rounded = (size + G729_ALIGNMENT - 1) / G729_ALIGNMENT * G729_ALIGNMENT;
    // If the unit were 64, 100 bytes would round to 128.
    void* memory = std::aligned_alloc(G729_ALIGNMENT, rounded);
    const int result = memory == nullptr ? G729_ALLOC_FAIL : init(memory, rounded, flags);
    if (error != nullptr) *error = result;
    if (result != G729_OK) {
        // After a failed allocation memory is null, which free ignores.
        std::free(memory);
        return nullptr;
    }
    return memory;
}

void free_state(void* memory)
{
    std::free(memory);
}

}  // namespace g729::api
