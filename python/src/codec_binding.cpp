// codec_binding.cpp: g729.Encoder and g729.Decoder, each a state of the C library with a lock of its own.
//
// The coding loops run with the interpreter lock released, so that threads coding different streams run
// at once; the state's own mutex keeps two threads off one state (the library allows one at a time), taken
// only after the interpreter lock is let go so that neither can wait on the other.
#include "codec_binding.h"

#include <g729/g729.h>
#include <pybind11/numpy.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "library_errors.h"
#include "sample_buffers.h"

namespace g729py {

namespace py = pybind11;

namespace {

struct EncoderDeleter {
    void operator()(g729_encoder *encoder) const
    {
        g729_encoder_destroy(encoder);
    }
};
struct DecoderDeleter {
    void operator()(g729_decoder *decoder) const
    {
        g729_decoder_destroy(decoder);
    }
};

// An encoder and the samples of a frame begun by one encode call and not yet finished.
struct EncoderObject {
    std::unique_ptr<g729_encoder, EncoderDeleter> state;
    bool dtx = false;
    std::mutex busy;
    std::int16_t pending[G729_FRAME_SAMPLES] = {};
    int pending_count = 0;
};

struct DecoderObject {
    std::unique_ptr<g729_decoder, DecoderDeleter> state;
    std::mutex busy;
};

std::unique_ptr<EncoderObject> make_encoder(bool dtx)
{
    auto object = std::make_unique<EncoderObject>();
    int error = G729_OK;
    object->state.reset(g729_encoder_create(dtx ? G729_DTX : 0u, &error));
    if (!object->state) raise_library_error(error);
    object->dtx = dtx;
    return object;
}

std::unique_ptr<DecoderObject> make_decoder()
{
    auto object = std::make_unique<DecoderObject>();
    int error = G729_OK;
    object->state.reset(g729_decoder_create(0, &error));
    if (!object->state) raise_library_error(error);
    return object;
}

// The frames of one encode call, back to back at 10 bytes each, with the length each really has.
struct EncodedFrames {
    std::vector<unsigned char> bytes;
    std::vector<int> lengths;
    int error = G729_OK;
};

void encode_one(EncoderObject &encoder, const std::int16_t *pcm, EncodedFrames &out)
{
    const std::size_t at = out.bytes.size();
    out.bytes.resize(at + G729_MAX_FRAME_BYTES);
    const int length = g729_encode(encoder.state.get(), pcm, out.bytes.data() + at, G729_MAX_FRAME_BYTES);
    if (length < 0 && out.error == G729_OK) out.error = length;
    out.lengths.push_back(length < 0 ? 0 : length);
}

// Runs without the interpreter lock: the samples are read in place where the buffer allows.
void encode_samples(EncoderObject &encoder, const SampleView &samples, EncodedFrames &out)
{
    std::size_t next = 0;
    std::int16_t gathered[G729_FRAME_SAMPLES];
    const std::size_t frames_ahead = (encoder.pending_count + samples.count) / G729_FRAME_SAMPLES;
    out.bytes.reserve(frames_ahead * G729_MAX_FRAME_BYTES);
    out.lengths.reserve(frames_ahead);
    if (encoder.pending_count > 0) {
        while (encoder.pending_count < G729_FRAME_SAMPLES && next < samples.count) {
            std::memcpy(&encoder.pending[encoder.pending_count++], sample_address(samples, next), 2);
            ++next;
        }
        if (encoder.pending_count < G729_FRAME_SAMPLES) return;
        encode_one(encoder, encoder.pending, out);
        encoder.pending_count = 0;
    }
    for (; next + G729_FRAME_SAMPLES <= samples.count; next += G729_FRAME_SAMPLES) {
        encode_one(encoder, frame_samples(samples, next, gathered), out);
    }
    for (; next < samples.count; ++next) {
        std::memcpy(&encoder.pending[encoder.pending_count++], sample_address(samples, next), 2);
    }
}

py::list frames_as_list(const EncodedFrames &frames)
{
    py::list list(frames.lengths.size());
    for (std::size_t i = 0; i < frames.lengths.size(); ++i) {
        const char *at = reinterpret_cast<const char *>(frames.bytes.data()) + i * G729_MAX_FRAME_BYTES;
        list[i] = py::bytes(at, static_cast<std::size_t>(frames.lengths[i]));
    }
    return list;
}

py::list encode(EncoderObject &encoder, py::handle samples)
{
    const SampleView view = view_samples(samples.ptr());
    EncodedFrames frames;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(encoder.busy);
        encode_samples(encoder, view, frames);
    }
    if (frames.error != G729_OK) raise_library_error(frames.error);
    return frames_as_list(frames);
}

py::list flush(EncoderObject &encoder)
{
    EncodedFrames frames;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(encoder.busy);
        if (encoder.pending_count > 0) {
            std::fill(encoder.pending + encoder.pending_count, encoder.pending + G729_FRAME_SAMPLES, 0);
            encode_one(encoder, encoder.pending, frames);
            encoder.pending_count = 0;
        }
    }
    if (frames.error != G729_OK) raise_library_error(frames.error);
    return frames_as_list(frames);
}

void reset_encoder(EncoderObject &encoder)
{
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(encoder.busy);
    g729_encoder_reset(encoder.state.get());
    encoder.pending_count = 0;
}

// One frame to decode: its bytes, or none for a frame that did not arrive (or was not sent).
struct FrameRef {
    const unsigned char *bytes = nullptr;
    int length = 0;
};

// What a decode call decodes: one RTP payload, which the library splits into its frames, or a sequence
// of frames; and the open buffers they point into.
struct DecodePlan {
    std::vector<BufferView> sources;
    bool is_payload = false;
    const unsigned char *payload = nullptr;
    std::size_t payload_length = 0;
    std::size_t payload_frames = 0;
    std::vector<FrameRef> frames;

    std::size_t frame_count() const
    {
        return is_payload ? payload_frames : frames.size();
    }
};

bool is_frame_length(std::size_t length)
{
    return length == G729_SPEECH_FRAME_BYTES || length == G729_SID_FRAME_BYTES;
}

void plan_payload(BufferView source, DecodePlan &plan)
{
    plan.payload = static_cast<const unsigned char *>(source.buffer.buf);
    plan.payload_length = static_cast<std::size_t>(source.buffer.len);
    const int frames = g729_payload_frames(plan.payload, plan.payload_length);
    if (frames < 0) raise_library_error(frames, "a payload of " + std::to_string(plan.payload_length) + " bytes");
    plan.is_payload = true;
    plan.payload_frames = static_cast<std::size_t>(frames);
    plan.sources.push_back(std::move(source));
}

// A sequence of frames: bytes of 10 or 2, or None or b"" for a frame that is missing.
void plan_frames(py::handle frames, DecodePlan &plan)
{
    std::size_t index = 0;
    for (py::handle item : py::iter(frames)) {
        BufferView source;
        if (item.is_none()) {
            plan.frames.push_back({});
        } else if (view_bytes(item.ptr(), &source)) {
            const std::size_t length = static_cast<std::size_t>(source.buffer.len);
            if (length != 0 && !is_frame_length(length)) {
                raise_library_error(G729_BAD_LENGTH,
                                    "frame " + std::to_string(index) + " (" + std::to_string(length) + " bytes)");
            }
            plan.frames.push_back({static_cast<const unsigned char *>(source.buffer.buf), static_cast<int>(length)});
            plan.sources.push_back(std::move(source));
        } else {
            throw py::type_error("frame " + std::to_string(index) + " must be bytes or None, not " +
                                 std::string(py::str(py::type::handle_of(item).attr("__name__"))));
        }
        ++index;
    }
}

DecodePlan plan_decode(py::handle data)
{
    DecodePlan plan;
    BufferView source;
    if (view_bytes(data.ptr(), &source)) {
        plan_payload(std::move(source), plan);
    } else if (py::isinstance<py::str>(data) || !py::hasattr(data, "__iter__")) {
        throw py::type_error("decode takes an RTP payload (bytes) or a sequence of frames, not " +
                             std::string(py::str(py::type::handle_of(data).attr("__name__"))));
    } else {
        plan_frames(data, plan);
    }
    return plan;
}

py::array_t<std::int16_t> decode(DecoderObject &decoder, py::handle data)
{
    const DecodePlan plan = plan_decode(data);
    const std::size_t sample_count = plan.frame_count() * G729_FRAME_SAMPLES;
    py::array_t<std::int16_t> samples(static_cast<py::ssize_t>(sample_count));
    std::int16_t *pcm = samples.mutable_data();
    int error = G729_OK;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(decoder.busy);
        if (plan.is_payload) {
            const int result =
                g729_decode_payload(decoder.state.get(), plan.payload, plan.payload_length, pcm, sample_count);
            if (result < 0) error = result;
        }
        for (const FrameRef &frame : plan.frames) {
            const int result = frame.length == 0 ? g729_decode_missing(decoder.state.get(), pcm)
                                                 : g729_decode(decoder.state.get(), frame.bytes, frame.length, pcm);
            if (result < 0 && error == G729_OK) error = result;
            pcm += G729_FRAME_SAMPLES;
        }
    }
    if (error != G729_OK) raise_library_error(error);
    return samples;
}

py::array_t<std::int16_t> decode_missing(DecoderObject &decoder, py::ssize_t count)
{
    if (count < 0)
        throw py::value_error("decode_missing needs a frame count of 0 or more, not " + std::to_string(count));
    py::array_t<std::int16_t> samples(count * G729_FRAME_SAMPLES);
    std::int16_t *pcm = samples.mutable_data();
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(decoder.busy);
        for (py::ssize_t i = 0; i < count; ++i, pcm += G729_FRAME_SAMPLES)
            g729_decode_missing(decoder.state.get(), pcm);
    }
    return samples;
}

void reset_decoder(DecoderObject &decoder)
{
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(decoder.busy);
    g729_decoder_reset(decoder.state.get());
}

}  // namespace

void add_codec(py::module_ &module)
{
    py::class_<EncoderObject>(module, "Encoder", R"(A G.729 Annex A encoder: 8 kHz 16-bit mono in, 10-byte frames out.

Encoder(dtx=False): with dtx=True, voice activity detection and discontinuous
transmission (Annex B): background noise becomes 2-byte SID frames or nothing.)")
        .def(py::init(&make_encoder), py::arg("dtx") = false)
        .def("encode", &encode, py::arg("samples"),
             R"(Encodes samples: a 1-D numpy int16 array (read in place, any stride) or bytes of native
16-bit samples, of any length.

Returns a list with one bytes object per 10 ms frame (80 samples) completed:
10 bytes for speech, 2 for a SID frame, b"" for a frame not transmitted (DTX only).
Samples that do not fill a frame wait for the next call; flush() ends the stream.)")
        .def("flush", &flush,
             "Encodes the samples still waiting, padded with zeros to a frame; returns a list of 0 or 1 frame.")
        .def("reset", &reset_encoder, "Starts the stream afresh, as a new Encoder; waiting samples are dropped.")
        .def_property_readonly("dtx", [](const EncoderObject &encoder) { return encoder.dtx; })
        .def_property_readonly(
            "pending", [](const EncoderObject &encoder) { return encoder.pending_count; },
            "Samples waiting for the rest of their frame (0..79).")
        .def("__repr__", [](const EncoderObject &encoder) {
            return std::string("g729.Encoder(dtx=") + (encoder.dtx ? "True" : "False") + ")";
        });

    py::class_<DecoderObject>(module, "Decoder", "A G.729 Annex A decoder (SID frames and comfort noise included).")
        .def(py::init(&make_decoder))
        .def("decode", &decode, py::arg("data"),
             R"(Decodes an RTP payload (bytes: 10-byte frames then at most one 2-byte SID) or a sequence
of frames (bytes of 10 or 2; None or b"" for a frame missing or not transmitted, which is concealed or
filled with comfort noise). Returns a numpy int16 array, 80 samples per frame.)")
        .def("decode_missing", &decode_missing, py::arg("count") = 1,
             "Conceals `count` frames that did not arrive; returns count * 80 samples.")
        .def("reset", &reset_decoder, "Starts the stream afresh, as a new Decoder.")
        .def("__repr__", [](const DecoderObject &) { return std::string("g729.Decoder()"); });
}

}  // namespace g729py
