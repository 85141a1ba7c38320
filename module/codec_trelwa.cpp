// codec_trelwa: the G.729 Annex A codec as a Velmora module.
//
// The module record is announced by a constructor when the host opens the file, so nothing needs to be
// exported; load_module then registers the console command and the two translators. Instances keep all
// their state in the private areas the host allocates, so the module itself holds nothing mutable except
// the format field of its two sample frames.
#include <cstdint>
#include <cstring>

#include "g729/g729.h"
#include "host/vel_host.h"

// The manifest travels in the file but is never mapped: tools read it without loading the module.
__asm__(
    ".pushsection .vel_manifest,\"\",@progbits\n"
    ".ascii \"codec_trelwa,,22.0_3.1.10\\n\"\n"
    ".popsection\n");

#define TRELWA_LOG(level, ...) vel_log((level), "codec_trelwa", __LINE__, __func__, __VA_ARGS__)

namespace {

constexpr int log_notice = 2;
constexpr int log_error = 3;

constexpr int buffer_samples = 8000;
constexpr int output_buffer_bytes = 16000;
// A decoded frame must still fit behind the samples already waiting in the output buffer.
constexpr int decoder_sample_limit = buffer_samples - G729_FRAME_SAMPLES;

// The private area of a lintog729 instance: the input samples, then the encoder state of
// g729_encoder_get_size() bytes, which stays aligned as the area is because the input is a whole number
// of G729_ALIGNMENT units. The instance's sample count says how many input samples, from the start, are
// still waiting for a whole block.
struct encoder_private {
    std::int16_t input[buffer_samples];
};
static_assert(sizeof(encoder_private) % G729_ALIGNMENT == 0, "the encoder behind the input must stay aligned");

g729_encoder* encoder_of(vel_trans_pvt* pvt)
{
    return reinterpret_cast<g729_encoder*>(static_cast<unsigned char*>(pvt->pvt) + sizeof(encoder_private));
}

// ---- frames from the host ---------------------------------------------------------------------------

// The buffer arithmetic below trusts the counts: none may be negative, and a non-zero count needs data.
bool is_well_formed(const vel_frame* f)
{
    return f != nullptr && f->samples >= 0 && f->datalen >= 0 &&
           (f->data != nullptr || (f->samples == 0 && f->datalen == 0));
}

// A slin frame's samples are read from its data, so the data must hold all of them: a count beyond half the
// byte length would send the copy past the end of the host's buffer.
bool carries_its_samples(const vel_frame* f)
{
    return f->samples <= f->datalen / 2;
}

// A macro, so that the line names the callback that refused the frame.
#define TRELWA_LOG_INVALID_FRAME(f)                                                                                   \
    TRELWA_LOG(log_error, "Invalid frame (%d samples, %d bytes%s)\n", (f) ? (f)->samples : 0, (f) ? (f)->datalen : 0, \
               (f) && (f)->data ? "" : ", no data")

// ---- lintog729 ---------------------------------------------------------------------------------------

int lintog729_new(vel_trans_pvt* pvt)
{
    // Fails only in an area the host did not align as malloc does.
    const int result = g729_encoder_init(encoder_of(pvt), g729_encoder_get_size(), 0);
    if (result != G729_OK) {
        TRELWA_LOG(log_error, "Cannot set up the encoder: %s\n", g729_strerror(result));
        return -1;
    }
    return 0;
}

int lintog729_framein(vel_trans_pvt* pvt, vel_frame* f)
{
    if (!is_well_formed(f) || !carries_its_samples(f)) {
        TRELWA_LOG_INVALID_FRAME(f);
        return -1;
    }
    auto* state = static_cast<encoder_private*>(pvt->pvt);
    const int n = f->samples;
    // The limit is on what the buffer holds, leftovers of the last call included: with k samples waiting, the
    // largest frame taken is 8000 - k. Written as a difference so that no sample count can overflow the test.
    if (n > buffer_samples - pvt->samples) {
        TRELWA_LOG(log_error, "Out of buffer space\n");
        return -1;
    }
    if (n > 0) std::memcpy(state->input + pvt->samples, f->data, 2 * static_cast<std::size_t>(n));
    pvt->samples += n;
    return 0;
}

vel_frame* lintog729_frameout(vel_trans_pvt* pvt)
{
    if (pvt->samples < G729_FRAME_SAMPLES) return nullptr;
    auto* state = static_cast<encoder_private*>(pvt->pvt);
    int blocks = 0;
    while (pvt->samples >= G729_FRAME_SAMPLES) {
        // Always a speech frame: discontinuous transmission is off.
        (void)g729_encode(encoder_of(pvt), state->input + G729_FRAME_SAMPLES * blocks,
                          pvt->outbuf + G729_SPEECH_FRAME_BYTES * blocks,
                          output_buffer_bytes - G729_SPEECH_FRAME_BYTES * blocks);
        pvt->samples -= G729_FRAME_SAMPLES;
        ++blocks;
    }
    if (pvt->samples > 0) {
        std::memmove(state->input, state->input + G729_FRAME_SAMPLES * blocks,
                     2 * static_cast<std::size_t>(pvt->samples));
    }
    return vel_trans_frameout(pvt, G729_SPEECH_FRAME_BYTES * blocks, G729_FRAME_SAMPLES * blocks);
}

// ---- g729tolin ---------------------------------------------------------------------------------------

int g729tolin_new(vel_trans_pvt* pvt)
{
    const int result = g729_decoder_init(pvt->pvt, g729_decoder_get_size(), 0);
    if (result != G729_OK) {
        TRELWA_LOG(log_error, "Cannot set up the decoder: %s\n", g729_strerror(result));
        return -1;
    }
    return 0;
}

int g729tolin_framein(vel_trans_pvt* pvt, vel_frame* f)
{
    if (!is_well_formed(f)) {
        TRELWA_LOG_INVALID_FRAME(f);
        return -1;
    }
    auto* state = static_cast<g729_decoder*>(pvt->pvt);
    const auto* payload = static_cast<const std::uint8_t*>(f->data);
    auto* out = reinterpret_cast<std::int16_t*>(pvt->outbuf);
    int remaining = f->datalen;
    int offset = 0;
    while (remaining > 0) {
        int length = 0;
        if (remaining >= G729_SPEECH_FRAME_BYTES) {
            length = G729_SPEECH_FRAME_BYTES;
        } else if (remaining == G729_SID_FRAME_BYTES) {
            length = G729_SID_FRAME_BYTES;
        } else {
            TRELWA_LOG(log_error, "Invalid data (%d bytes at the end)\n", remaining);
            return -1;
        }
        if (pvt->samples > decoder_sample_limit) {
            TRELWA_LOG(log_error, "Out of buffer space\n");
            return -1;
        }
        // The length is always one the decoder accepts, so its result says nothing new.
        static_cast<void>(g729_decode(state, payload + offset, length, out + pvt->samples));
        pvt->samples += G729_FRAME_SAMPLES;
        pvt->datalen += 2 * G729_FRAME_SAMPLES;
        remaining -= length;
        offset += length;
    }
    return 0;
}

// ---- sample frames -----------------------------------------------------------------------------------

// 30 ms of a voiced stretch of real speech (a man's voice, from codec2's hts1a recording).
constexpr std::int16_t slin_sample_data[240] = {
    -1298, -138,  -232,  -750,  -580,  40,    -1001, -5521, -4688, 5193,  3492,  -9220, 1094,  13917, 1137,  -3168,
    7172,  9020,  2400,  -2739, 3367,  3104,  -2930, -2350, -4632, -2215, -2432, -6993, -6593, -3793, 228,   -5689,
    -6176, 2457,  1840,  -1003, -1275, 4305,  5439,  333,   2841,  4258,  4558,  3512,  1238,  3254,  2559,  1884,
    -421,  -1639, 1150,  -1170, -3158, -3000, -1500, -1025, -3848, -2200, -277,  -804,  -1328, -773,  1228,  162,
    -96,   884,   812,   1234,  386,   645,   708,   381,   633,   -624,  -126,  146,   -872,  -957,  -586,  223,
    -698,  -781,  544,   261,   200,   -328,  -2742, -4169, 1605,  6106,  -3718, -5298, 7649,  6832,  -1261, -1390,
    4067,  6767,  -470,  -1764, 1864,  -38,   257,   -2297, -3900, -2558, -1958, -1561, -6583, -4334, 516,   -2266,
    -3226, -2200, 2206,  1794,  -1454, 1915,  2658,  3157,  2576,  1949,  3410,  1896,  3450,  2310,  117,   1588,
    1002,  917,   -1493, -1639, 129,   -2106, -2237, -2421, -1808, -1254, -2307, -727,  -923,  -651,  449,   46,
    471,   268,   1098,  710,   -117,  1031,  362,   -192,  -90,   398,   471,   -775,  -349,  271,   125,   -277,
    -403,  -31,   162,   682,   -104,  -477,  441,   534,   682,   136,   -219,  114,   -447,  -2159, -2436, 1852,
    1779,  -2721, -567,  1960,  1799,  1184,  -179,  1457,  1266,  629,   1852,  -82,   -866,  -345,  61,    -696,
    -3194, -1676, -726,  -1898, -1857, -1936, -516,  -494,  -253,  808,   -301,  554,   1218,  1193,  1286,  398,
    1408,  1364,  843,   1215,  506,   400,   94,    496,   632,   -447,  -192,  -387,  -386,  -505,  -1087, -390,
    -591,  -458,  -196,  -703,  -257,  -225,  87,    90,    -470,  210,   258,   -121,  -270,  -150,  267,   -203,
};

// Five speech frames.
constexpr std::uint8_t g729_sample_data[50] = {
    0x8f, 0x65, 0x7d, 0x4e, 0x3e, 0x0a, 0xf2, 0xba, 0xf1, 0x5e, 0x0f, 0xb6, 0x73, 0xb9, 0x33, 0x62, 0xb8,
    0x2b, 0x1a, 0x57, 0x31, 0xf8, 0x37, 0xc4, 0xe0, 0x5a, 0xf0, 0x8c, 0x8d, 0x50, 0xa3, 0xb7, 0xc1, 0x9d,
    0xb5, 0x60, 0x70, 0x36, 0x39, 0x1e, 0x09, 0x4c, 0x2f, 0xc2, 0xa7, 0xb7, 0xee, 0x37, 0x18, 0x52,
};

vel_frame slin_sample_frame = {VEL_FRAME_VOICE,    nullptr,         sizeof slin_sample_data, 240,
                               "lintog729_sample", slin_sample_data};
vel_frame g729_sample_frame = {VEL_FRAME_VOICE,    nullptr,         sizeof g729_sample_data, 400,
                               "g729tolin_sample", g729_sample_data};

// Any thread may ask for a sample and then read the frame as plain data. The frame follows the host's current
// format object, but is written only when that object has changed since it was last set (at load, before any
// translator is registered, and so before any thread can ask), and then by one caller alone: the others' exchange
// fails, which is a read, and orders them after that caller's store.
vel_frame* sample_in_format(vel_frame& frame, vel_format* current)
{
    vel_format* seen = __atomic_load_n(&frame.format, __ATOMIC_ACQUIRE);
    if (seen != current) {
        __atomic_compare_exchange_n(&frame.format, &seen, current, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    return &frame;
}

vel_frame* lintog729_sample()
{
    return sample_in_format(slin_sample_frame, vel_format_slin);
}

vel_frame* g729tolin_sample()
{
    return sample_in_format(g729_sample_frame, vel_format_g729);
}

// ---- translator records ------------------------------------------------------------------------------

constexpr vel_codec_desc g729_codec = {"g729", VEL_MEDIA_AUDIO, G729_SAMPLE_RATE};
constexpr vel_codec_desc slin_codec = {"slin", VEL_MEDIA_AUDIO, G729_SAMPLE_RATE};

vel_translator g729tolin = {
    "g729tolin",
    g729_codec,
    slin_codec,
    "slin",
    g729tolin_new,
    g729tolin_framein,
    nullptr,  // the host emits the decoded samples from the output buffer
    nullptr,
    g729tolin_sample,
    buffer_samples,
    output_buffer_bytes,
    g729_decoder_get_size(),
};

vel_translator lintog729 = {
    "lintog729",      slin_codec,        g729_codec,          "g729",
    lintog729_new,    lintog729_framein, lintog729_frameout,  nullptr,
    lintog729_sample, buffer_samples,    output_buffer_bytes, sizeof(encoder_private) + g729_encoder_get_size(),
};

// ---- console command ---------------------------------------------------------------------------------

char* handle_show_version(vel_cli_entry* e, int cmd, vel_cli_args* a)
{
    switch (cmd) {
        case VEL_CLI_INIT:
            e->command = "g729 show version";
            e->usage =
                "Usage: show g729 version\n"
                "       Displays G.729 module version\n";
            return nullptr;
        case VEL_CLI_GENERATE:
            return nullptr;
        default:
            if (a != nullptr) vel_cli(a->fd, "Tarvik G.729A Module Version 22.0_3.1.10 (optimized for x86_64\n");
            return nullptr;
    }
}

vel_cli_entry console_entries[] = {
    {nullptr, nullptr, "Show G.729 Module Version", handle_show_version},
};

// ---- lifecycle ---------------------------------------------------------------------------------------

int load_module();
int reload_module();
int unload_module();

vel_module_info module_record = {
    nullptr,
    load_module,
    reload_module,
    unload_module,
    "codec_trelwa",
    "Tarvik G.729 Annex A Codec (optimized for x86_64",
    3,
    128,
    2,
    {},
};

int unload_module()
{
    vel_unregister_translator(&lintog729);
    vel_unregister_translator(&g729tolin);
    vel_cli_unregister_multiple(console_entries, 1);
    return 0;
}

int load_module()
{
    TRELWA_LOG(log_notice, "Loading codec_trelwa, version 22.0_3.1.10\n");
    // The sample frames take the host's format objects now, so that requests in steady use only read them.
    lintog729_sample();
    g729tolin_sample();
    __vel_cli_register_multiple(console_entries, 1, module_record.self);
    // Both are attempted whatever the first one gives.
    const int decoder_result = __vel_register_translator(&g729tolin, module_record.self);
    const int encoder_result = __vel_register_translator(&lintog729, module_record.self);
    const int result = decoder_result | encoder_result;
    if (result != 0) unload_module();
    return result;
}

int reload_module()
{
    return 0;
}

__attribute__((constructor)) void announce_module()
{
    vel_module_register(&module_record);
}

__attribute__((destructor)) void withdraw_module()
{
    vel_module_unregister(&module_record);
}

}  // namespace
