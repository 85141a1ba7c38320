// What a frame handed out by the host or a module must carry, checked field by field so that a
// failure names the field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/vel_host.h"

namespace velhost_test {

struct voice_frame {
    vel_format* format;
    int datalen;
    int samples;
    const char* src;  // nullptr: not checked
};

inline ::testing::AssertionResult is_voice_frame(const vel_frame* frame, const voice_frame& expected)
{
    if (frame == nullptr) return ::testing::AssertionFailure() << "no frame";
    auto differs = [](const char* field, long long got, long long want) {
        return ::testing::AssertionFailure() << field << " is " << got << ", expected " << want;
    };
    if (frame->frametype != VEL_FRAME_VOICE) return differs("frametype", frame->frametype, VEL_FRAME_VOICE);
    if (frame->format != expected.format) return ::testing::AssertionFailure() << "format is another object";
    if (frame->datalen != expected.datalen) return differs("datalen", frame->datalen, expected.datalen);
    if (frame->samples != expected.samples) return differs("samples", frame->samples, expected.samples);
    if (expected.src != nullptr && (frame->src == nullptr || std::strcmp(frame->src, expected.src) != 0)) {
        return ::testing::AssertionFailure()
               << "src is " << (frame->src ? frame->src : "null") << ", expected " << expected.src;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace velhost_test
