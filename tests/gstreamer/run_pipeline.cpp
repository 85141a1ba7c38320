// A small gst-launch of the build's own: runs a pipeline description to its end and says how it went, so
// that the scripts load the plugin into a program built with the plugin's own flags (a sanitized plugin
// cannot be loaded into the system's gst-launch-1.0).
// Usage: run_pipeline [--timeout SECONDS] [--eos-after SECONDS] [--count NAME] DESCRIPTION...
// --count prints, at the end, how many buffers reached the element NAME ("NAME: N buffers" on stdout).
// Exit: 0 at end of stream, 1 on an error message, 2 on a usage error, 3 when the time ran out,
// 77 when GStreamer cannot start. Warnings are printed and counted on stderr ("warnings: N").
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct options {
    double timeout_seconds = 60;
    double eos_after_seconds = -1;  // a live pipeline is ended with an EOS event after this long
    std::string counted;            // the element whose buffers are counted
    std::string description;
};

bool parse_options(int argc, char** argv, options& parsed)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--count" && i + 1 < argc) {
            parsed.counted = argv[++i];
        } else if ((word == "--timeout" || word == "--eos-after") && i + 1 < argc) {
            const double value = std::atof(argv[++i]);
            (word == "--timeout" ? parsed.timeout_seconds : parsed.eos_after_seconds) = value;
        } else {
            if (!parsed.description.empty()) parsed.description += ' ';
            parsed.description += word;
        }
    }
    return !parsed.description.empty();
}

GstPadProbeReturn count_buffer(GstPad*, GstPadProbeInfo*, gpointer counter)
{
    ++*static_cast<guint64*>(counter);
    return GST_PAD_PROBE_OK;
}

// Counts the buffers that reach the sink pad of the element `name`; false when it has none.
bool count_buffers_of(GstElement* pipeline, const std::string& name, guint64* counter)
{
    GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), name.c_str());
    GstPad* pad = element != nullptr ? gst_element_get_static_pad(element, "sink") : nullptr;
    if (pad != nullptr) gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, count_buffer, counter, nullptr);
    if (pad != nullptr) gst_object_unref(pad);
    if (element != nullptr) gst_object_unref(element);
    return pad != nullptr;
}

GstClockTime seconds(double value)
{
    return static_cast<GstClockTime>(value * GST_SECOND);
}

// Runs until EOS, an error or the time limit; returns the exit status.
int run(GstElement* pipeline, const options& parsed)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::fprintf(stderr, "run_pipeline: the pipeline does not start\n");
    }
    const GstClockTime started = gst_util_get_timestamp();
    bool eos_sent = false;
    int warnings = 0;
    int status = 3;
    for (;;) {
        const GstClockTime now = gst_util_get_timestamp();
        if (now - started >= seconds(parsed.timeout_seconds)) break;
        if (!eos_sent && parsed.eos_after_seconds >= 0 && now - started >= seconds(parsed.eos_after_seconds)) {
            gst_element_send_event(pipeline, gst_event_new_eos());
            eos_sent = true;
        }
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 20 * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
        if (message == nullptr) continue;
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_EOS) {
            status = 0;
        } else {
            GError* error = nullptr;
            gchar* debug = nullptr;
            if (type == GST_MESSAGE_ERROR) {
                gst_message_parse_error(message, &error, &debug);
            } else {
                gst_message_parse_warning(message, &error, &debug);
                ++warnings;
            }
            std::fprintf(stderr, "%s from %s: %s (%s)\n", type == GST_MESSAGE_ERROR ? "error" : "warning",
                         GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), error->message, debug ? debug : "");
            g_clear_error(&error);
            g_free(debug);
            if (type == GST_MESSAGE_ERROR) status = 1;
        }
        gst_message_unref(message);
        if (status != 3) break;
    }
    if (status == 3) std::fprintf(stderr, "run_pipeline: no end after %.1f s\n", parsed.timeout_seconds);
    if (warnings > 0) std::fprintf(stderr, "warnings: %d\n", warnings);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        std::fprintf(stderr, "SKIP: GStreamer cannot start: %s\n", error ? error->message : "?");
        g_clear_error(&error);
        return 77;
    }
    options parsed;
    if (!parse_options(argc, argv, parsed)) {
        std::fprintf(stderr,
                     "usage: run_pipeline [--timeout SECONDS] [--eos-after SECONDS] [--count NAME] DESCRIPTION...\n");
        return 2;
    }
    GstElement* pipeline = gst_parse_launch(parsed.description.c_str(), &error);
    if (pipeline == nullptr || error != nullptr) {
        std::fprintf(stderr, "run_pipeline: %s\n", error ? error->message : "no pipeline");
        g_clear_error(&error);
        if (pipeline != nullptr) gst_object_unref(pipeline);
        return 1;
    }
    guint64 counted = 0;
    if (!parsed.counted.empty() && !count_buffers_of(pipeline, parsed.counted, &counted)) {
        std::fprintf(stderr, "run_pipeline: no element %s with a sink pad to count at\n", parsed.counted.c_str());
        gst_object_unref(pipeline);
        return 2;
    }
    const int status = run(pipeline, parsed);
    if (!parsed.counted.empty()) std::printf("%s: %" G_GUINT64_FORMAT " buffers\n", parsed.counted.c_str(), counted);
    gst_object_unref(pipeline);
    gst_deinit();
    return status;
}
