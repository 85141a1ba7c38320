// libFuzzer target for the frames a host hands the module: codec_trelwa opened through our host layer, one lintog729
// and one g729tolin instance per input, and the input turned into a run of frames for them whose sample counts and
// data lengths may disagree, be negative or huge, or come without data, with output collected now and then.
// A frame's data is a heap block of exactly its data length, so a read past it is caught.
//
// Beside the module runs a model of what it must do, built on the codec library: which frames it takes, what it
// logs, and the bytes and samples it gives back. Aborts on any difference: a result other than 0 or -1, a refusal
// without its one error line or an acceptance with one, a refused encoder frame that changed the instance, counts
// outside the buffers, or output other than the codec's own on the frames the module took.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/decoder/decoder.h"
#include "codec/encoder/encoder.h"
#include "fuzz/loaded_module.h"
#include "host/host_layer.h"

namespace {

constexpr int buffer_samples = 8000;

// Reads the input as a stream of small fields; past its end every field is 0.
struct reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool done() const
    {
        return at >= size;
    }
    std::uint8_t byte()
    {
        return at < size ? data[at++] : 0;
    }
    std::uint16_t u16()
    {
        return static_cast<std::uint16_t>(byte() | byte() << 8);
    }
    std::int32_t i32()
    {
        return static_cast<std::int32_t>(u16() | static_cast<std::uint32_t>(u16()) << 16);
    }
    // `length` bytes: the next input bytes repeated, so that short inputs still make large frames.
    void fill(std::uint8_t* out, int length)
    {
        const std::size_t left = size - std::min(at, size);
        const std::size_t fresh = std::min<std::size_t>(left, std::min(length, 64));
        for (int i = 0; i < length; ++i) out[i] = fresh > 0 ? data[at + static_cast<std::size_t>(i) % fresh] : 0;
        at += fresh;
    }
};

// The host never claims more data than it holds; lengths above this are only sent without data.
constexpr int largest_payload = 24000;

struct host_frame {
    int samples;
    int datalen;
    bool with_data;
};

// A frame's data: a heap block of exactly its length (none at all for a length of 0 or less, where any read is one
// too many), or no pointer.
struct payload {
    std::unique_ptr<std::uint8_t[]> bytes;

    vel_frame frame(const host_frame& f, vel_format* format) const
    {
        return vel_frame{VEL_FRAME_VOICE, format, f.datalen, f.samples, "fuzz", bytes.get()};
    }
};

payload make_payload(const host_frame& f, reader& in)
{
    payload p;
    if (!f.with_data) return p;
    const int length = std::max(f.datalen, 0);
    p.bytes.reset(new std::uint8_t[static_cast<std::size_t>(length)]);
    in.fill(p.bytes.get(), length);
    return p;
}

int error_lines(const velhost::LogCapture& logs)
{
    int count = 0;
    for (const velhost::LogRecord& r : logs.records()) {
        if (r.file == "codec_trelwa" && r.level >= 3) ++count;
    }
    return count;
}

// The encoder as the module must run it: 8000 samples of room, whole frames only, 80-sample blocks out.
struct encoder_model {
    g729::encoder_state state;
    std::vector<std::int16_t> pending;

    void reset()
    {
        g729::encoder_init(state, 0);
        pending.clear();
    }
    bool takes(const host_frame& f) const
    {
        if (f.samples < 0 || f.datalen < 0 || (!f.with_data && (f.samples != 0 || f.datalen != 0))) return false;
        return 2 * static_cast<long long>(f.samples) <= f.datalen &&
               pending.size() + static_cast<std::size_t>(f.samples) <= buffer_samples;
    }
    std::vector<std::uint8_t> encode_blocks()
    {
        std::vector<std::uint8_t> bytes;
        std::size_t b = 0;
        for (; b + 80 <= pending.size(); b += 80) {
            std::uint8_t frame[10];
            (void)g729::encode_frame(state, pending.data() + b, frame);
            bytes.insert(bytes.end(), frame, frame + 10);
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(b));
        return bytes;
    }
};

// The decoder as the module must run it: 10-byte and final 2-byte frames, decoded until the payload or the room
// ends; what was decoded before a refusal stays.
struct decoder_model {
    g729::decoder_state state;
    std::vector<std::int16_t> output;

    void reset()
    {
        g729::decoder_init(state);
        output.clear();
    }
    bool feed(const host_frame& f, const std::uint8_t* payload)
    {
        if (f.samples < 0 || f.datalen < 0 || (!f.with_data && (f.samples != 0 || f.datalen != 0))) return false;
        for (int r = f.datalen, o = 0; r > 0;) {
            const int length = r >= 10 ? 10 : r == 2 ? 2 : 0;
            if (length == 0 || output.size() > buffer_samples - 80) return false;
            std::int16_t out[80];
            if (g729::decode_frame(state, out, payload + o, length) != 0) std::abort();
            output.insert(output.end(), out, out + 80);
            r -= length;
            o += length;
        }
        return true;
    }
};

struct session {
    velhost::LogCapture logs;
    encoder_model encoder;
    decoder_model decoder;
};

session& the_session()
{
    loaded_trelwa();
    static session* s = new session;
    return *s;
}

std::vector<unsigned char> private_area(velhost::Instance& instance)
{
    const auto* area = static_cast<const unsigned char*>(instance.pvt().pvt);
    return std::vector<unsigned char>(area, area + instance.translator().desc_size);
}

// A frame whose counts the host got right (kind 0) or any counts at all (kind 1); its data is exactly datalen bytes.
host_frame next_frame(reader& in, bool encoding, bool any_counts)
{
    if (any_counts) {
        const std::uint8_t flags = in.byte();
        host_frame f{in.i32(), in.i32(), (flags & 1) == 0};
        if ((flags & 2) != 0) f.datalen %= largest_payload;
        return f;
    }
    // Mostly frames of a usual size, which are cheap to code; now and then one near the buffer's limit.
    const std::uint16_t field = in.u16();
    const int count = (field & 0x8000) != 0 ? field % (encoding ? buffer_samples + 200 : 1100) : field % 400;
    return encoding ? host_frame{count, 2 * count, true} : host_frame{8 * (count / 10), count, true};
}

void feed_encoder(session& s, velhost::Instance& encoder, const host_frame& f, const payload& p)
{
    const vel_frame frame = p.frame(f, vel_format_slin);
    const bool expected = s.encoder.takes(f);
    // Only a refusal has to leave the area as it was; an acceptance is checked against the model instead.
    const std::vector<unsigned char> before = expected ? std::vector<unsigned char>() : private_area(encoder);
    const int pending_before = encoder.pvt().samples;
    s.logs.clear();
    const int result = encoder.feed(frame);
    if (result != 0 && result != -1) std::abort();
    if ((result == 0) != expected) std::abort();
    if (error_lines(s.logs) != (expected ? 0 : 1)) std::abort();
    if (!expected) {
        if (encoder.pvt().samples != pending_before || private_area(encoder) != before) std::abort();
        return;
    }
    const auto* samples = static_cast<const std::int16_t*>(frame.data);
    if (f.samples > 0) s.encoder.pending.insert(s.encoder.pending.end(), samples, samples + f.samples);
    if (encoder.pvt().samples != static_cast<int>(s.encoder.pending.size()) || encoder.pvt().datalen != 0) std::abort();
}

void collect_encoder(session& s, velhost::Instance& encoder)
{
    const std::vector<std::uint8_t> expected = s.encoder.encode_blocks();
    const vel_frame* out = encoder.collect();
    if (expected.empty()) {
        if (out != nullptr) std::abort();
        return;
    }
    if (out == nullptr || out->datalen != static_cast<int>(expected.size()) || out->samples != 8 * out->datalen) {
        std::abort();
    }
    if (std::memcmp(out->data, expected.data(), expected.size()) != 0) std::abort();
    if (encoder.pvt().samples != static_cast<int>(s.encoder.pending.size())) std::abort();
}

void feed_decoder(session& s, velhost::Instance& decoder, const host_frame& f, const payload& p)
{
    const vel_frame frame = p.frame(f, vel_format_g729);
    s.logs.clear();
    const bool expected = s.decoder.feed(f, p.bytes.get());
    const int result = decoder.feed(frame);
    if (result != 0 && result != -1) std::abort();
    if ((result == 0) != expected || error_lines(s.logs) != (expected ? 0 : 1)) std::abort();
    const vel_trans_pvt& pvt = decoder.pvt();
    if (pvt.samples != static_cast<int>(s.decoder.output.size()) || pvt.datalen != 2 * pvt.samples) std::abort();
    if (!s.decoder.output.empty() &&
        std::memcmp(pvt.outbuf, s.decoder.output.data(), 2 * s.decoder.output.size()) != 0) {
        std::abort();
    }
}

void collect_decoder(session& s, velhost::Instance& decoder)
{
    const vel_frame* out = decoder.collect();
    const int expected = static_cast<int>(s.decoder.output.size());
    if ((out == nullptr) != (expected == 0)) std::abort();
    if (out != nullptr && (out->samples != expected || out->datalen != 2 * expected)) std::abort();
    s.decoder.output.clear();
    if (decoder.pvt().samples != 0 || decoder.pvt().datalen != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    session& s = the_session();
    auto encoder = velhost::Instance::create("lintog729");
    auto decoder = velhost::Instance::create("g729tolin");
    if (!encoder || !decoder) std::abort();
    s.encoder.reset();
    s.decoder.reset();

    reader in{data, size};
    while (!in.done()) {
        // One control byte per step: which instance, and whether a frame (sane or not) goes in or output comes out.
        const std::uint8_t control = in.byte();
        const bool encoding = (control & 1) == 0;
        const int step = (control >> 1) % 4;
        if (step == 2) {
            encoding ? collect_encoder(s, *encoder) : collect_decoder(s, *decoder);
            continue;
        }
        host_frame f{};
        if (step == 3) {
            // The module's own sample frame, as a host probing a path sends it.
            const vel_frame* sample = (encoding ? encoder : decoder)->translator().sample();
            f = host_frame{sample->samples, sample->datalen, true};
            payload p;
            p.bytes.reset(new std::uint8_t[static_cast<std::size_t>(sample->datalen)]);
            std::memcpy(p.bytes.get(), sample->data, static_cast<std::size_t>(sample->datalen));
            encoding ? feed_encoder(s, *encoder, f, p) : feed_decoder(s, *decoder, f, p);
            continue;
        }
        f = next_frame(in, encoding, step == 1);
        if (f.with_data && f.datalen > largest_payload) continue;
        const payload p = make_payload(f, in);
        encoding ? feed_encoder(s, *encoder, f, p) : feed_decoder(s, *decoder, f, p);
    }
    return 0;
}
