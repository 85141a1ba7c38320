// What the library says about itself: its version and the meaning of its error codes.
#include "g729/g729.h"

extern "C" {

const char* g729_version_string(void)
{
    return G729_VERSION_STRING;
}

const char* g729_strerror(int error)
{
    switch (error) {
        case G729_OK:
            return "success";
        case G729_BAD_ARG:
            return "null pointer argument";
        case G729_BUFFER_TOO_SMALL:
            return "buffer too small";
        case G729_BAD_LENGTH:
            return "frame length is neither 10 nor 2 bytes, or payload length neither 10k nor 10k+2";
        case G729_BAD_FLAGS:
            return "unknown flag bits";
        case G729_BAD_ALIGNMENT:
            return "state memory not aligned";
        case G729_ALLOC_FAIL:
            return "memory allocation failed";
        default:
            return "unknown error code";
    }
}

}  // extern "C"
