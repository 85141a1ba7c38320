// g729dec on GstAudioDecoder. Each input buffer is one payload: 10-byte frames and at most one 2-byte SID
// at the end (RFC 3551), decoded whole. Time the input's timestamps skip is filled before the payload:
// comfort noise after a SID (a DTX sender sent nothing), concealment after speech (packets lost). It is
// told to the base class as a GAP event, as rtpjitterbuffer tells a loss, so that the base class's
// concealment hook hands it over as an empty buffer of that time and timestamps the filled audio where it
// belongs. A malformed buffer costs one warning and its time concealed; it never stops the stream.
#include "gstreamer/g729_decoder_element.h"

#include <gst/audio/audio.h>
#include <gst/audio/gstaudiodecoder.h>

#include <algorithm>
#include <cstdint>

#include "g729/g729.h"
#include "gstreamer/stream_format.h"

GST_DEBUG_CATEGORY_STATIC(g729dec_debug);
#define GST_CAT_DEFAULT g729dec_debug

struct G729Dec {
    GstAudioDecoder parent;
    g729_decoder* decoder;  // from start to stop
    // Where the next frame of the stream starts on the input's clock; none until a timestamp is seen.
    GstClockTime next_frame_time;
    // Bytes of a file (a byte segment, as filesrc gives) rather than payloads: cut into whole frames here.
    bool byte_stream;
    bool draining_at_eos;            // the end of the stream is in: the bytes left go to the decoder as they are
    GstPadChainFunction base_chain;  // the base class's own, which decoder_chain hands each buffer on to
};

struct G729DecClass {
    GstAudioDecoderClass parent_class;
};

G_DEFINE_TYPE(G729Dec, g729_dec, GST_TYPE_AUDIO_DECODER)

namespace {

// A step of the timestamps longer than this is no silence to fill but a new start of the clock: the time
// is left as a jump, as the g729 tool closes up such a step in a capture.
constexpr guint64 most_filled_frames = 60 * G729_SAMPLE_RATE / G729_FRAME_SAMPLES;

// The most bytes handed to the decoder in one go: whole frames, so that a long file is cut between frames.
constexpr gsize most_bytes_at_once = 100000 * G729_SPEECH_FRAME_BYTES;

G729Dec* as_element(gpointer object)
{
    return reinterpret_cast<G729Dec*>(object);
}

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(g729_gst::coded_caps));

GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(g729_gst::raw_caps));

gboolean decoder_start(GstAudioDecoder* base)
{
    G729Dec* self = as_element(base);
    int error = G729_OK;
    self->decoder = g729_decoder_create(0, &error);
    if (self->decoder == nullptr) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Cannot set up the G.729 decoder: %s", g729_strerror(error)),
                          (nullptr));
        return FALSE;
    }
    self->next_frame_time = GST_CLOCK_TIME_NONE;
    self->draining_at_eos = false;
    // Set here, as the base class sets its context afresh at each start: lost time is ours to conceal.
    gst_audio_decoder_set_plc_aware(base, TRUE);
    return TRUE;
}

gboolean decoder_stop(GstAudioDecoder* base)
{
    G729Dec* self = as_element(base);
    g729_decoder_destroy(self->decoder);
    self->decoder = nullptr;
    return TRUE;
}

gboolean set_output(G729Dec* self)
{
    GstAudioInfo info;
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16, G729_SAMPLE_RATE, 1, nullptr);
    if (gst_audio_decoder_set_output_format(GST_AUDIO_DECODER(self), &info)) return TRUE;
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                      ("Downstream does not accept 16-bit mono audio at 8000 Hz; put audioconvert ! audioresample "
                       "behind g729dec"),
                      (nullptr));
    return FALSE;
}

gboolean decoder_set_format(GstAudioDecoder* base, GstCaps* caps)
{
    G729Dec* self = as_element(base);
    GST_DEBUG_OBJECT(self, "input caps %" GST_PTR_FORMAT, caps);
    return set_output(self);
}

// A flush proper (a seek) starts the stream afresh; a soft one (a discontinuity) keeps the decoder, whose
// history is what conceals the missing time well.
void decoder_flush(GstAudioDecoder* base, gboolean hard)
{
    G729Dec* self = as_element(base);
    if (!hard || self->decoder == nullptr) return;
    g729_decoder_reset(self->decoder);
    self->next_frame_time = GST_CLOCK_TIME_NONE;
}

// A GAP event made to run from where the decoded audio ends to where the gap ends: time skipped before it
// (a DTX sender's silence, then a lost packet) is filled with it, and time already decoded is not
// concealed twice. Null when nothing of it is left to fill.
GstEvent* gap_from_next_frame(G729Dec* self, GstEvent* event)
{
    GstClockTime start = GST_CLOCK_TIME_NONE;
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    gst_event_parse_gap(event, &start, &duration);
    const GstClockTime next = self->next_frame_time;
    if (!GST_CLOCK_TIME_IS_VALID(start) || !GST_CLOCK_TIME_IS_VALID(duration) || !GST_CLOCK_TIME_IS_VALID(next) ||
        self->byte_stream) {
        return event;
    }
    const GstClockTime end = start + duration;
    const guint64 frames = g729_gst::frames_between(next, end);
    if (frames == 0) {
        gst_event_unref(event);
        return nullptr;
    }
    if (frames > most_filled_frames) return event;
    GstEvent* widened = gst_event_new_gap(next, frames * g729_gst::frame_duration);
    gst_event_set_seqnum(widened, gst_event_get_seqnum(event));
    gst_event_unref(event);
    return widened;
}

// A file read straight from filesrc comes in a byte segment, which the base class cannot place in time; a
// G.729 file is 10 bytes per 10 ms from its first byte, so its stream is given a time segment from 0 and
// its bytes are cut into frames by decoder_parse.
gboolean decoder_sink_event(GstAudioDecoder* base, GstEvent* event)
{
    G729Dec* self = as_element(base);
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) self->draining_at_eos = true;
    if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START || GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        self->draining_at_eos = false;
    }
    if (GST_EVENT_TYPE(event) == GST_EVENT_GAP) {
        event = gap_from_next_frame(self, event);
        if (event == nullptr) return TRUE;
    }
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        self->byte_stream = segment->format == GST_FORMAT_BYTES;
        if (self->byte_stream) {
            GstSegment time_segment;
            gst_segment_init(&time_segment, GST_FORMAT_TIME);
            GstEvent* timed = gst_event_new_segment(&time_segment);
            gst_event_set_seqnum(timed, gst_event_get_seqnum(event));
            gst_event_unref(event);
            event = timed;
        }
    }
    return GST_AUDIO_DECODER_CLASS(g729_dec_parent_class)->sink_event(base, event);
}

// A payload is decoded as it came; the bytes of a file go in whole frames, the rest waiting for more bytes,
// and at the end of the stream what is left goes as it is: a final SID, or a malformed tail.
GstFlowReturn decoder_parse(GstAudioDecoder* base, GstAdapter* adapter, gint* offset, gint* length)
{
    G729Dec* self = as_element(base);
    const gsize available = gst_adapter_available(adapter);
    *offset = 0;
    const bool whole_frames = self->byte_stream && !self->draining_at_eos;
    const gsize taken = whole_frames ? available / G729_SPEECH_FRAME_BYTES * G729_SPEECH_FRAME_BYTES : available;
    if (taken == 0) return GST_FLOW_EOS;  // the base class's word for "not yet a frame"
    *length = static_cast<gint>(std::min(taken, most_bytes_at_once));
    return GST_FLOW_OK;
}

// The frames of silence or loss before a buffer that starts at `start`.
guint64 frames_skipped_before(G729Dec* self, GstClockTime start)
{
    if (!GST_CLOCK_TIME_IS_VALID(start) || !GST_CLOCK_TIME_IS_VALID(self->next_frame_time)) return 0;
    const guint64 skipped = g729_gst::frames_between(self->next_frame_time, start);
    if (skipped > most_filled_frames) {
        GST_WARNING_OBJECT(self, "timestamps step %" GST_TIME_FORMAT " ahead: taken as a new start, not filled",
                           GST_TIME_ARGS(start - self->next_frame_time));
        return 0;
    }
    return skipped;
}

// Every buffer passes here first: time skipped before it goes to the base class as a GAP event on our own
// sink pad, in the streaming thread, before the buffer itself.
GstFlowReturn decoder_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer)
{
    G729Dec* self = as_element(parent);
    const guint64 skipped = self->byte_stream ? 0 : frames_skipped_before(self, GST_BUFFER_PTS(buffer));
    if (skipped > 0) {
        GST_LOG_OBJECT(self, "%" G_GUINT64_FORMAT " frames not received before %" GST_TIME_FORMAT, skipped,
                       GST_TIME_ARGS(GST_BUFFER_PTS(buffer)));
        gst_pad_send_event(pad, gst_event_new_gap(self->next_frame_time, skipped * g729_gst::frame_duration));
    }
    return self->base_chain(pad, parent, buffer);
}

// The frames a buffer's own time covers, when its bytes cannot say: its duration, else one per 10 bytes.
guint64 frames_of_time(GstBuffer* buffer, gsize size)
{
    if (GST_BUFFER_DURATION_IS_VALID(buffer)) {
        return std::min(most_filled_frames, g729_gst::frames_between(0, GST_BUFFER_DURATION(buffer)));
    }
    return std::max<guint64>(size == 0 ? 0 : 1, size / G729_SPEECH_FRAME_BYTES);
}

GstFlowReturn decoder_handle_frame(GstAudioDecoder* base, GstBuffer* buffer)
{
    G729Dec* self = as_element(base);
    if (buffer == nullptr) return GST_FLOW_OK;  // draining: nothing is held back
    if (!gst_pad_has_current_caps(GST_AUDIO_DECODER_SRC_PAD(base)) && !set_output(self)) {
        return GST_FLOW_NOT_NEGOTIATED;  // a stream without caps (a file straight from filesrc)
    }

    GstMapInfo in;
    if (!gst_buffer_map(buffer, &in, GST_MAP_READ)) return GST_FLOW_ERROR;
    const GstClockTime start = GST_BUFFER_PTS(buffer);
    const int payload_frames = g729_payload_frames(in.data, in.size);
    // An empty buffer is lost time (a GAP through the base class), a malformed one is concealed time.
    const bool decodable = payload_frames > 0;
    if (payload_frames < 0) {
        GST_ELEMENT_WARNING(
            self, STREAM, DECODE, ("Malformed G.729 payload concealed"),
            ("%" G_GSIZE_FORMAT " bytes are not 10-byte frames and at most one final 2-byte SID", in.size));
    }
    const guint64 frames = decodable ? static_cast<guint64>(payload_frames) : frames_of_time(buffer, in.size);

    if (GST_CLOCK_TIME_IS_VALID(start)) {
        self->next_frame_time = start + frames * g729_gst::frame_duration;
    } else if (GST_CLOCK_TIME_IS_VALID(self->next_frame_time)) {
        self->next_frame_time += frames * g729_gst::frame_duration;
    }
    if (frames == 0) {
        gst_buffer_unmap(buffer, &in);
        return gst_audio_decoder_finish_frame(base, nullptr, 1);
    }

    const gsize samples = static_cast<gsize>(frames) * G729_FRAME_SAMPLES;
    GstBuffer* out = gst_audio_decoder_allocate_output_buffer(base, samples * sizeof(std::int16_t));
    GstMapInfo pcm;
    if (out == nullptr || !gst_buffer_map(out, &pcm, GST_MAP_WRITE)) {
        gst_buffer_unmap(buffer, &in);
        if (out != nullptr) gst_buffer_unref(out);
        return GST_FLOW_ERROR;
    }
    auto* samples_out = reinterpret_cast<std::int16_t*>(pcm.data);
    if (decodable) {
        g729_decode_payload(self->decoder, in.data, in.size, samples_out, samples);
    } else {
        for (guint64 frame = 0; frame < frames; ++frame) {
            g729_decode_missing(self->decoder, samples_out + frame * G729_FRAME_SAMPLES);
        }
    }
    gst_buffer_unmap(out, &pcm);
    gst_buffer_unmap(buffer, &in);
    return gst_audio_decoder_finish_frame(base, out, 1);
}

}  // namespace

static void g729_dec_class_init(G729DecClass* klass)
{
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstAudioDecoderClass* decoder_class = GST_AUDIO_DECODER_CLASS(klass);

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "G.729 Annex A decoder", "Codec/Decoder/Audio",
        "Decodes G.729 payloads (10-byte frames and an optional final 2-byte SID) into 16-bit mono audio at "
        "8000 Hz, with comfort noise in silence not sent and concealment of lost packets (GAP events, "
        "timestamp gaps, malformed buffers)",
        "codec_trelwa");

    decoder_class->start = decoder_start;
    decoder_class->stop = decoder_stop;
    decoder_class->set_format = decoder_set_format;
    decoder_class->handle_frame = decoder_handle_frame;
    decoder_class->flush = decoder_flush;
    decoder_class->sink_event = decoder_sink_event;
    decoder_class->parse = decoder_parse;

    GST_DEBUG_CATEGORY_INIT(g729dec_debug, "g729dec", 0, "G.729 decoder");
}

static void g729_dec_init(G729Dec* self)
{
    self->decoder = nullptr;
    self->next_frame_time = GST_CLOCK_TIME_NONE;
    self->byte_stream = false;
    self->draining_at_eos = false;
    GstAudioDecoder* base = GST_AUDIO_DECODER(self);
    GstPad* sink = GST_AUDIO_DECODER_SINK_PAD(base);
    self->base_chain = GST_PAD_CHAINFUNC(sink);
    gst_pad_set_chain_function(sink, decoder_chain);
    // On by default: GAP events reach handle_frame as empty buffers of the lost time.
    gst_audio_decoder_set_plc(base, TRUE);
    gst_audio_decoder_set_drainable(base, TRUE);
}

namespace g729_gst {

GType decoder_element_type()
{
    return g729_dec_get_type();
}

}  // namespace g729_gst
