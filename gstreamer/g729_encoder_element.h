// g729enc: 8 kHz mono 16-bit audio in, G.729 frames out (audio/G729, as rtpg729pay takes them).
#pragma once

#include <gst/gst.h>

namespace g729_gst {

GType encoder_element_type();

}  // namespace g729_gst
