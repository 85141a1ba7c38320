// What the GStreamer elements cost: CPU per stream of g729enc (DTX off and on) and g729dec in pipelines run
// as fast as they go, beside the bare library on the same frames, and the latency they add in a live
// pipeline (the time from a frame's samples entering g729enc to its decoded samples leaving g729dec).
// Usage: gst_element_bench [--seconds N] [--rounds N]   (plugin from GST_PLUGIN_PATH, default the build's)
#include <gst/gst.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "g729/g729.h"

namespace {

// User plus system time of all threads in the process, because GStreamer runs a pipeline's
// elements on streaming threads of its own, which a clock of the calling thread would miss.
double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Counts the calling thread only, so whatever else the process is running stays out of the bare
// library's figure.
double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Strings the speech files together, over and over, until there are enough samples. The length is
// first rounded down to whole 80-sample frames: 0.025 s is 200 samples, and 200 / 80 * 80 leaves
// 160.
std::vector<std::int16_t> speech_of(double seconds)
{
    std::vector<std::int16_t> all;
    const char* names[] = {"hts1a.raw", "hts2a.raw", "kristoff.raw", "mmt1.raw", "morig.raw", "forig.raw"};
    const std::size_t wanted = static_cast<std::size_t>(seconds * G729_SAMPLE_RATE) / 80 * 80;
    while (all.size() < wanted) {
        const std::size_t before = all.size();
        for (const char* name : names) {
            std::ifstream in(std::string(G729_SPEECH_DIR) + "/" + name, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                // Low byte first. The cast to unsigned char keeps a low byte of 0x80 or more from
                // being sign-extended over the high one: 0x80 then 0x01 gives 0x0180, which is
                // 384.
                all.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                        static_cast<unsigned char>(bytes[i + 1]) << 8));
            }
        }
        // A pass that added nothing means no file could be read; without this the loop would never
        // end.
        if (all.size() == before) break;
    }
    // The last pass usually overshoots and is cut here; the min keeps resize from padding with
    // zeros when nothing was read.
    all.resize(std::min(all.size(), wanted));
    return all;
}

// The stream is closed when the function returns, so the file is complete before a pipeline opens
// it.
void write_file(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Process CPU seconds a pipeline takes from start to end of stream.
double pipeline_cpu(const std::string& description)
{
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can return a pipeline and still set an error, so both are checked.
    if (pipeline == nullptr || error != nullptr) {
        std::fprintf(stderr, "%s: %s\n", description.c_str(), error ? error->message : "?");
        std::exit(1);
    }
    // The reading starts after parsing, so building the pipeline is not counted. Starting it is,
    // but the baseline pipeline pays for that too and the caller subtracts it.
    const double before = process_cpu_seconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits without a time limit. Errors are asked for as well, since a pipeline that fails may
    // never post end of stream.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // Read before the teardown below, which is not part of the cost.
    const double used = process_cpu_seconds() - before;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        std::fprintf(stderr, "%s failed\n", description.c_str());
        std::exit(1);
    }
    gst_message_unref(message);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return used;
}

// Sorts its own copy, so the caller's order stays as it was. The list must not be empty; with an
// even count it takes the upper of the two middle values, the third of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Thread CPU seconds of the bare library on the same frames.
double library_encode_cpu(const std::vector<std::int16_t>& x, unsigned flags)
{
    g729_encoder* encoder = g729_encoder_create(flags, nullptr);
    unsigned char bytes[G729_MAX_FRAME_BYTES];
    // Creating the encoder stays outside the timed span, as destroying it does below.
    const double before = thread_cpu_seconds();
    for (std::size_t start = 0; start + 80 <= x.size(); start += 80) g729_encode(encoder, &x[start], bytes, 10);
    const double used = thread_cpu_seconds() - before;
    g729_encoder_destroy(encoder);
    return used;
}

// Expects 10-byte speech frames laid end to end, as main encodes them with DTX off; SID frames or
// gaps would break the fixed step of 10.
double library_decode_cpu(const std::vector<unsigned char>& frames)
{
    g729_decoder* decoder = g729_decoder_create(0, nullptr);
    std::int16_t pcm[G729_FRAME_SAMPLES];
    const double before = thread_cpu_seconds();
    for (std::size_t at = 0; at + 10 <= frames.size(); at += 10) g729_decode(decoder, &frames[at], 10, pcm);
    const double used = thread_cpu_seconds() - before;
    g729_decoder_destroy(decoder);
    return used;
}

// Shared by the two pad probes, which pair a buffer entering the encoder with one leaving the
// decoder by their presentation time.
struct latency_probe {
    std::map<GstClockTime, gint64> entered;  // input PTS -> monotonic microseconds
    std::vector<double> added_ms;
};

// Runs as a buffer reaches the encoder's sink pad, before the element handles it, so the encoder's
// work falls inside the measured time. Returning OK lets the buffer through.
GstPadProbeReturn on_enter(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* probe = static_cast<latency_probe*>(data);
    probe->entered[GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info))] = g_get_monotonic_time();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn on_leave(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* probe = static_cast<latency_probe*>(data);
    const auto found = probe->entered.find(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
    // A buffer whose PTS never entered is left out of the figures.
    if (found != probe->entered.end()) {
        probe->added_ms.push_back(static_cast<double>(g_get_monotonic_time() - found->second) / 1000.0);
    }
    return GST_PAD_PROBE_OK;
}

void measure_latency(int samples_per_buffer, double seconds)
{
    // 10 s in 80-sample buffers is 1000 buffers, in 160-sample ones 500. The count also ends the
    // run, since the source sends end of stream after the last one.
    const int buffers = static_cast<int>(seconds * G729_SAMPLE_RATE / samples_per_buffer);
    // A live source produces buffers at the pace of the clock, so the times show processing and
    // not a backlog from a source running flat out.
    const std::string description =
        "audiotestsrc is-live=true wave=pink-noise volume=0.3 samplesperbuffer=" + std::to_string(samples_per_buffer) +
        " num-buffers=" + std::to_string(buffers) +
        " ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! g729enc name=enc ! "
        "g729dec name=dec ! fakesink sync=true";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
    GstPad* in = gst_element_get_static_pad(encoder, "sink");
    GstPad* out = gst_element_get_static_pad(decoder, "src");
    latency_probe probe;
    // The probes go in before the pipeline starts, so the first buffer is seen too. They hold a
    // pointer to a local, which is sound because the pipeline is stopped before this function
    // returns.
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, on_enter, &probe, nullptr);
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, on_leave, &probe, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_message_unref(message);
    // Asked while the pipeline is still playing, before it goes to NULL. Only the minimum latency
    // is taken, and it stays 0 if the query is not answered.
    GstQuery* query = gst_query_new_latency();
    GstClockTime reported = 0;
    if (gst_element_query(pipeline, query)) gst_query_parse_latency(query, nullptr, &reported, nullptr);
    gst_query_unref(query);
    // Stops the streaming threads, so no probe can be adding to the list while it is sorted and
    // read.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    std::sort(probe.added_ms.begin(), probe.added_ms.end());
    const std::size_t n = probe.added_ms.size();
    if (n == 0) {
        std::printf("latency: no buffer measured\n");
    } else {
        // The sorted list is indexed directly: with 1000 entries the median is entry 500 and the
        // 99th percentile entry 990. n * 99 / 100 is below n for any n above 0.
        std::printf(
            "  %3d-sample input buffers: %zu frames, g729enc ! g729dec adds median %.3f ms, 99th %.3f ms, "
            "max %.3f ms of processing; the pipeline reports %.1f ms latency\n",
            samples_per_buffer, n, probe.added_ms[n / 2], probe.added_ms[n * 99 / 100], probe.added_ms[n - 1],
            static_cast<double>(reported) / GST_MSECOND);
    }
    // The bus, pads and named elements each came with a reference of their own, to be given back
    // besides the pipeline's.
    gst_object_unref(bus);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(encoder);
    gst_object_unref(decoder);
    gst_object_unref(pipeline);
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    int rounds = 5;
    // Options are read as name and value pairs; an unknown name is skipped with its value, and a
    // last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    // The final 0 keeps a path already set in the environment. This must come before gst_init,
    // which looks for plugins there.
    setenv("GST_PLUGIN_PATH", G729_GST_PLUGIN_DIR, 0);
    gst_init(&argc, &argv);
    if (gst_element_factory_find("g729enc") == nullptr) {
        std::fprintf(stderr, "g729enc not found (GST_PLUGIN_PATH=%s)\n", getenv("GST_PLUGIN_PATH"));
        return 1;
    }

    const std::vector<std::int16_t> x = speech_of(seconds);
    const double audio_seconds = static_cast<double>(x.size()) / G729_SAMPLE_RATE;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/g729-gst-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string raw = std::string(dir) + "/speech.raw";
    const std::string coded = std::string(dir) + "/speech.g729";
    write_file(raw, x.data(), x.size() * 2);
    // Each 80 samples become 10 bytes, hence the division by 8: 160 samples need 20 bytes.
    // speech_of returns whole frames, so the last one has its full 10 bytes of room.
    std::vector<unsigned char> frames(x.size() / 8);
    {
        // DTX is off so that every frame fills its 10 bytes, which the fixed step here and in
        // library_decode_cpu relies on.
        g729_encoder* encoder = g729_encoder_create(0, nullptr);
        for (std::size_t f = 0; f * 80 < x.size(); ++f) g729_encode(encoder, &x[f * 80], &frames[f * 10], 10);
        g729_encoder_destroy(encoder);
    }
    write_file(coded, frames.data(), frames.size());

    // The file has no header, so rawaudioparse has to be told the sample format, rate and
    // channels.
    const std::string source =
        "filesrc location=" + raw + " ! rawaudioparse format=pcm pcm-format=s16le sample-rate=8000 num-channels=1";
    // The baseline is the same pipeline without the codec element, so the difference between the
    // two is what the element costs.
    struct row {
        const char* name;
        std::string pipeline;
        std::string baseline;
        double library;
    };
    const row rows[] = {
        {"g729enc", source + " ! g729enc ! fakesink", source + " ! fakesink", 0},
        {"g729enc dtx=true", source + " ! g729enc dtx=true ! fakesink", source + " ! fakesink", 0},
        {"g729dec", "filesrc location=" + coded + " ! g729dec ! fakesink", "filesrc location=" + coded + " ! fakesink",
         0},
    };
    std::printf("%.1f s of speech, %d rounds, process CPU (all GStreamer threads), medians:\n", audio_seconds, rounds);
    std::printf("  %-18s %14s %16s %14s %20s\n", "element", "ms CPU per s", "x real time", "bare library",
                "GStreamer's share");
    for (const row& r : rows) {
        std::vector<double> element;
        std::vector<double> library;
        for (int round = 0; round < rounds; ++round) {
            // Both pipelines run in the same round, so a slow drift of the machine's speed touches
            // both alike.
            element.push_back(pipeline_cpu(r.pipeline) - pipeline_cpu(r.baseline));
            // The row's name picks the library run to compare with, so renaming a row can change
            // its comparison: "g729dec" must match exactly, and "dtx" anywhere in the name turns
            // DTX on.
            library.push_back(std::strcmp(r.name, "g729dec") == 0     ? library_decode_cpu(frames)
                              : std::strstr(r.name, "dtx") != nullptr ? library_encode_cpu(x, G729_DTX)
                                                                      : library_encode_cpu(x, 0));
        }
        const double cpu = median(element);
        const double bare = median(library);
        // For 60 s of speech, a median of 0.3 s CPU prints 5.000 ms per second and 200x real time;
        // if the bare library took 0.24 s, it prints 4.000 ms and a GStreamer share of 20%.
        std::printf("  %-18s %14.3f %15.0fx %12.3f ms %19.1f%%\n", r.name, 1000 * cpu / audio_seconds,
                    audio_seconds / cpu, 1000 * bare / audio_seconds, 100 * (cpu - bare) / cpu);
    }
    std::printf(
        "latency added, live (audiotestsrc is-live, 10 s each), beyond the codec's algorithmic delay of "
        "%d samples (%.0f ms: a frame gathered plus %d samples of lookahead):\n",
        G729_ALGORITHMIC_DELAY_SAMPLES, 1000.0 * G729_ALGORITHMIC_DELAY_SAMPLES / G729_SAMPLE_RATE,
        G729_LOOKAHEAD_SAMPLES);
    // One codec frame per buffer, then two, to show what larger input buffers do to the added
    // time.
    measure_latency(80, 10);
    measure_latency(160, 10);
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    gst_deinit();
    return 0;
}
