// g729dec: G.729 payloads in (any number of 10-byte frames and an optional final SID), 8 kHz mono
// 16-bit audio out, with concealment of what was lost or not sent.
#pragma once

#include <gst/gst.h>

namespace g729_gst {

GType decoder_element_type();

}  // namespace g729_gst
