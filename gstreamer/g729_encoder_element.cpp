// g729enc on GstAudioEncoder. The base class hands over one frame of 80 samples at a time (fewer only for
// the last one at the end of a stream, which is padded with silence, as the g729 tool pads it); each frame
// sent becomes one output buffer of 10 or 2 bytes. With dtx, a frame not sent is given back to the base
// class as discarded samples, so the next buffer sent keeps the input's timestamp and a payloader's RTP
// clock steps over the silence.
#include "gstreamer/g729_encoder_element.h"

#include <gst/audio/audio.h>
#include <gst/audio/gstaudioencoder.h>

#include <cstdint>

#include "g729/g729.h"
#include "gstreamer/stream_format.h"

GST_DEBUG_CATEGORY_STATIC(g729enc_debug);
#define GST_CAT_DEFAULT g729enc_debug

struct G729Enc {
    GstAudioEncoder parent;
    gboolean dtx;           // the property, read at start (under the object lock)
    g729_encoder* encoder;  // from start to stop
    bool silence_not_sent;  // frames went unsent since the last buffer: the next one starts a new run
    bool sid_to_mark;       // the buffer about to leave is a SID frame, which starts a run of its own
};

struct G729EncClass {
    GstAudioEncoderClass parent_class;
};

G_DEFINE_TYPE(G729Enc, g729_enc, GST_TYPE_AUDIO_ENCODER)

namespace {

enum { property_0, property_dtx };

G729Enc* as_element(gpointer object)
{
    return reinterpret_cast<G729Enc*>(object);
}

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(g729_gst::raw_caps));

GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(g729_gst::coded_caps));

gboolean encoder_start(GstAudioEncoder* base)
{
    G729Enc* self = as_element(base);
    GST_OBJECT_LOCK(self);
    const unsigned flags = self->dtx ? G729_DTX : 0u;
    GST_OBJECT_UNLOCK(self);
    int error = G729_OK;
    self->encoder = g729_encoder_create(flags, &error);
    if (self->encoder == nullptr) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Cannot set up the G.729 encoder: %s", g729_strerror(error)),
                          (nullptr));
        return FALSE;
    }
    self->silence_not_sent = false;
    self->sid_to_mark = false;
    GST_DEBUG_OBJECT(self, "started, dtx %s", flags != 0 ? "on" : "off");
    return TRUE;
}

gboolean encoder_stop(GstAudioEncoder* base)
{
    G729Enc* self = as_element(base);
    g729_encoder_destroy(self->encoder);
    self->encoder = nullptr;
    return TRUE;
}

gboolean encoder_set_format(GstAudioEncoder* base, GstAudioInfo* info)
{
    G729Enc* self = as_element(base);
    if (GST_AUDIO_INFO_FORMAT(info) != GST_AUDIO_FORMAT_S16 || GST_AUDIO_INFO_RATE(info) != G729_SAMPLE_RATE ||
        GST_AUDIO_INFO_CHANNELS(info) != 1) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("G.729 encodes 16-bit mono audio at 8000 Hz; put audioconvert ! audioresample in front"),
                          ("got %s, %d Hz, %d channels", GST_AUDIO_INFO_NAME(info), GST_AUDIO_INFO_RATE(info),
                           GST_AUDIO_INFO_CHANNELS(info)));
        return FALSE;
    }
    GstCaps* caps = gst_caps_from_string(g729_gst::coded_caps);
    const gboolean accepted = gst_audio_encoder_set_output_format(base, caps);
    gst_caps_unref(caps);
    if (!accepted) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream does not accept audio/G729 at 8000 Hz mono"),
                          (nullptr));
        return FALSE;
    }
    // One frame per call, and it leaves only when the whole frame is in: the element holds 10 ms.
    gst_audio_encoder_set_frame_samples_min(base, G729_FRAME_SAMPLES);
    gst_audio_encoder_set_frame_samples_max(base, G729_FRAME_SAMPLES);
    gst_audio_encoder_set_frame_max(base, 1);
    gst_audio_encoder_set_latency(base, g729_gst::frame_duration, g729_gst::frame_duration);
    return TRUE;
}

GstFlowReturn encoder_handle_frame(GstAudioEncoder* base, GstBuffer* buffer)
{
    G729Enc* self = as_element(base);
    if (buffer == nullptr) return GST_FLOW_OK;  // draining: the codec holds no samples back

    // A local frame: the buffer's bytes need not be aligned for int16_t, and a short last frame is padded.
    std::int16_t pcm[G729_FRAME_SAMPLES] = {};
    const gsize copied = gst_buffer_extract(buffer, 0, pcm, sizeof pcm);
    const int samples = static_cast<int>(copied / sizeof pcm[0]);
    if (samples < G729_FRAME_SAMPLES) GST_DEBUG_OBJECT(self, "last frame of %d samples padded with silence", samples);

    unsigned char bytes[G729_MAX_FRAME_BYTES];
    const int length = g729_encode(self->encoder, pcm, bytes, sizeof bytes);
    if (length < 0) {
        GST_ELEMENT_ERROR(self, LIBRARY, ENCODE, ("G.729 encoding failed: %s", g729_strerror(length)), (nullptr));
        return GST_FLOW_ERROR;
    }
    if (length == 0) {
        self->silence_not_sent = true;
        return gst_audio_encoder_finish_frame(base, nullptr, samples);
    }

    GstBuffer* out = gst_audio_encoder_allocate_output_buffer(base, static_cast<gsize>(length));
    if (out == nullptr) return GST_FLOW_ERROR;
    gst_buffer_fill(out, 0, bytes, static_cast<gsize>(length));
    self->sid_to_mark = length == G729_SID_FRAME_BYTES;
    return gst_audio_encoder_finish_frame(base, out, samples);
}

// A buffer that starts a run is flagged a discontinuity, which rtpg729pay reads as "take the RTP timestamp
// from this buffer's time" (and sets the marker bit):
//  - the first buffer after silence not sent, or the payloader would count on from its last packet;
//  - every SID frame: rtpg729pay (gst-plugins-good 1.22) stamps a packet of speech frames closed by a SID
//    with the SID's time, and counts on from there, so the packet and those after it would be a frame late.
//    Flagged, the speech before it leaves in a packet of its own and the SID alone, each stamped right.
// Set here, as the base class sets the flag its own way in finish_frame.
GstFlowReturn encoder_pre_push(GstAudioEncoder* base, GstBuffer** buffer)
{
    G729Enc* self = as_element(base);
    const bool starts_run = self->silence_not_sent || self->sid_to_mark;
    self->silence_not_sent = false;
    self->sid_to_mark = false;
    if (!starts_run) return GST_FLOW_OK;
    *buffer = gst_buffer_make_writable(*buffer);
    GST_BUFFER_FLAG_SET(*buffer, GST_BUFFER_FLAG_DISCONT);
    return GST_FLOW_OK;
}

// A flush (a seek, a new stream) starts the codec afresh, as the g729 tool starts each file.
void encoder_flush(GstAudioEncoder* base)
{
    G729Enc* self = as_element(base);
    if (self->encoder != nullptr) g729_encoder_reset(self->encoder);
    self->silence_not_sent = false;
    self->sid_to_mark = false;
}

void encoder_set_property(GObject* object, guint id, const GValue* value, GParamSpec* param)
{
    G729Enc* self = as_element(object);
    switch (id) {
        case property_dtx:
            GST_OBJECT_LOCK(self);
            self->dtx = g_value_get_boolean(value);
            GST_OBJECT_UNLOCK(self);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void encoder_get_property(GObject* object, guint id, GValue* value, GParamSpec* param)
{
    G729Enc* self = as_element(object);
    switch (id) {
        case property_dtx:
            GST_OBJECT_LOCK(self);
            g_value_set_boolean(value, self->dtx);
            GST_OBJECT_UNLOCK(self);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

}  // namespace

static void g729_enc_class_init(G729EncClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstAudioEncoderClass* encoder_class = GST_AUDIO_ENCODER_CLASS(klass);

    object_class->set_property = encoder_set_property;
    object_class->get_property = encoder_get_property;
    g_object_class_install_property(
        object_class, property_dtx,
        g_param_spec_boolean(
            "dtx", "Discontinuous transmission",
            "Voice activity detection and discontinuous transmission (G.729 Annex B): during "
            "silence a 2-byte SID frame when the background noise changes and nothing otherwise; "
            "taken when the element starts",
            FALSE, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "G.729 Annex A encoder", "Codec/Encoder/Audio",
        "Encodes 16-bit mono audio at 8000 Hz into 10-byte G.729 Annex A frames, one per 10 ms, with the "
        "Annex B silence compression (SID frames, nothing sent in silence) when dtx is set",
        "codec_trelwa");

    encoder_class->start = encoder_start;
    encoder_class->stop = encoder_stop;
    encoder_class->set_format = encoder_set_format;
    encoder_class->handle_frame = encoder_handle_frame;
    encoder_class->flush = encoder_flush;
    encoder_class->pre_push = encoder_pre_push;

    GST_DEBUG_CATEGORY_INIT(g729enc_debug, "g729enc", 0, "G.729 encoder");
}

static void g729_enc_init(G729Enc* self)
{
    self->dtx = FALSE;
    self->encoder = nullptr;
    self->silence_not_sent = false;
    self->sid_to_mark = false;
}

namespace g729_gst {

GType encoder_element_type()
{
    return g729_enc_get_type();
}

}  // namespace g729_gst
