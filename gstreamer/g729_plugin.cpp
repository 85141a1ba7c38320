// The gstg729 plugin: g729enc and g729dec, on the public codec library alone.
#include <gst/gst.h>

#include "g729/g729.h"
#include "gstreamer/g729_decoder_element.h"
#include "gstreamer/g729_encoder_element.h"

namespace {

// Adds both elements to the plugin when GStreamer initialises it. The && stops at the first
// refusal, so g729dec is tried only after g729enc has registered, and a FALSE result makes the
// plugin's loading fail.
gboolean register_elements(GstPlugin* plugin)
{
    return gst_element_register(plugin, "g729enc", GST_RANK_PRIMARY, g729_gst::encoder_element_type()) &&
           gst_element_register(plugin, "g729dec", GST_RANK_PRIMARY, g729_gst::decoder_element_type());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, g729,
                  "G.729 Annex A speech codec with Annex B silence compression", register_elements, G729_VERSION_STRING,
                  "Proprietary", "codec_trelwa", "codec_trelwa")
