/*
 * Turns a finished capture analysis into the text of one JSON report by joining strings.
 * format_report_json writes the outer object and asks a helper for each section; each helper
 * returns a complete JSON value, which its caller inserts as it stands, so free text has to go
 * through quoted first. Figures come from the first pass, while the decoded audio's summaries and
 * names arrive separately and are matched to streams by position and to calls by id. A section
 * without data becomes null. Fault events are written twice, inside their stream and in the
 * document-wide fault list. Nothing is kept between calls.
 */
#include "tools/analysis/report_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "tools/capture/packet_layers.h"

namespace g729::tools::analysis {

namespace {

// Escapes just what JSON demands: the quote, the backslash and control characters below 0x20.
// Other bytes pass unchanged, so UTF-8 text stays UTF-8.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters; the unsigned value keeps them out of it.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Rounds to the given decimals, then drops what carries no information: 60.000 becomes 60 and
// 0.250 becomes 0.25. JSON has no NaN or infinity, so these become null.
std::string number(double value, int decimals = 3)
{
    if (!std::isfinite(value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // Trailing zeros say nothing and cost bytes in long series.
    std::string s = text;
    // Zeros go only when there is a point; otherwise 100 written with no decimals would shrink to
    // 1. The point also stops the loop, so the string never runs empty.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A small negative value such as -0.0001 prints as -0.000 and is stripped to -0.
    return s == "-0" ? "0" : s;
}

std::string whole(std::size_t value)
{
    return std::to_string(value);
}

// For fields where empty text means that the value is not known.
std::string text_or_null(const std::string& text)
{
    return text.empty() ? "null" : quoted(text);
}

// Null for a stream that nothing named; stream_json has to test for it before quoting.
const char* name_source_word(name_source source)
{
    switch (source) {
        case name_source::static_table:
            return "static";
        case name_source::sdp:
            return "sdp";
        case name_source::option:
            return "option";
        case name_source::none:
            break;
    }
    return nullptr;
}

// The automatic choice, and a value outside the enumeration, end at the last return.
const char* placement_word(placement_choice choice)
{
    switch (choice) {
        case placement_choice::timestamp:
            return "timestamp";
        case placement_choice::sequence:
            return "sequence";
        case placement_choice::automatic:
            break;
    }
    return "auto";
}

const char* mode_word(playout_mode mode)
{
    return mode == playout_mode::fixed ? "fixed" : "adaptive";
}

// A JSON object written field by field.
struct object_writer {
    // Held by reference: the string must outlive the writer. A nested object is built in a string
    // of its own, closed, and then given to the outer writer as a field value.
    std::string& out;
    // True until the first field is written, so that the comma goes before each later field and
    // none trails.
    bool first = true;

    // Opens the brace at once, appending to whatever the string already holds.
    object_writer(std::string& into) : out(into)
    {
        out += '{';
    }
    // The name is quoted here but the value is not: it must already be valid JSON, so text comes
    // in through quoted. Fields appear in the order of the calls, and a repeated name is not
    // detected.
    void field(const char* name, const std::string& value)
    {
        out += first ? "" : ", ";
        first = false;
        out += quoted(name) + ": " + value;
    }
    // Call it once, after the last field; no destructor does it. With no fields the result is {}.
    void close()
    {
        out += '}';
    }
};

// format turns one item into finished JSON and must return a std::string, since the separator in
// front of it is a plain character pointer. An empty vector gives [].
template <typename Item, typename Format>
std::string array_of(const std::vector<Item>& items, Format format)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : ",") + format(items[i]);
    }
    return out + "]";
}

std::string settings_json(const capture_analysis& capture)
{
    const playout_settings& p = capture.settings.playout;
    std::string out;
    object_writer o(out);
    std::string buffer;
    object_writer b(buffer);
    b.field("mode", quoted(mode_word(p.mode)));
    b.field("initial_ms", number(p.initial_ms));
    // A fixed buffer never consults the bounds, so they are null there rather than figures that
    // had no effect.
    b.field("min_ms", p.mode == playout_mode::adaptive ? number(p.min_ms) : "null");
    b.field("max_ms", p.mode == playout_mode::adaptive ? number(p.max_ms) : "null");
    b.close();
    o.field("jitter_buffer", buffer);
    // The delay the score really counts, which may come from RTCP or be assumed, not just the
    // option as given; the source field tells which.
    const network_delay delay = network_delay_of(capture);
    o.field("network_delay_ms", number(delay.ms, 1));
    o.field("network_delay_source", quoted(delay.source));
    o.field("placement", quoted(placement_word(capture.settings.placement)));
    o.close();
    return out;
}

std::string calls_json(const capture_analysis& capture, const std::vector<call_output>& outputs)
{
    return array_of(capture.calls, [&](const analysed_call& call) {
        // Call ids start at 1, so call 3 takes outputs[2]. With fewer outputs than calls the rest
        // get an empty one, and their audio becomes null.
        const call_output output = call.id <= outputs.size() ? outputs[call.id - 1] : call_output{};
        std::string out;
        object_writer o(out);
        o.field("id", whole(call.id));
        o.field("label", quoted("call " + whole(call.id)));
        o.field("sip_call_id", text_or_null(call.sip_call_id));
        // A call holds positions in capture.streams, counted from 0; the report gives the index
        // that the stream objects carry, so a reader can join the two.
        o.field("streams", array_of(call.streams, [&](std::size_t s) { return whole(capture.streams[s].index); }));
        // The heard name alone decides whether the call has audio; the delivered one is then
        // written as it is.
        if (output.heard.empty()) {
            o.field("audio", "null");
        } else {
            o.field("audio",
                    "{\"heard\": " + quoted(output.heard) + ", \"delivered\": " + quoted(output.delivered) + "}");
        }
        o.close();
        return out;
    });
}

// Writes the bins as parallel arrays, one entry per bin in each, so that entry i of every array
// describes the same stretch of time and names are not repeated per bin.
std::string timeline_json(const stream_analysis& a)
{
    const auto& bins = a.timeline.bins;
    if (bins.empty()) return "null";
    std::string out;
    object_writer o(out);
    o.field("bin_s", number(a.timeline.bin_s, 4));
    std::string t = "[", delta = "[", jitter = "[", lost = "[", late = "[", faults = "[";
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const timeline_bin& bin = bins[i];
        const char* comma = i == 0 ? "" : ",";
        const bool empty = bin.packets == 0;
        // Computed from the bin's number rather than summed up, so rounding does not build up over
        // a long call: with 0.5 s bins, bin 3 starts at 1.5.
        t += comma + number(static_cast<double>(i) * a.timeline.bin_s, 4);
        // A mean needs samples: delta goes by its own count, jitter by the bin's packets. Null
        // keeps "nothing measured" apart from a measured 0 ms, while the counts below are truly 0
        // in an empty bin.
        delta += comma + (bin.delta_ms.count == 0 ? std::string("null") : number(bin.delta_ms.mean(), 2));
        jitter += comma + (empty ? std::string("null") : number(bin.jitter_ms.mean(), 2));
        lost += comma + whole(bin.lost);
        late += comma + whole(bin.late);
        faults += comma + whole(bin.timestamp_faults);
    }
    o.field("t", t + "]");
    o.field("delta_ms", delta + "]");
    o.field("jitter_ms", jitter + "]");
    o.field("lost", lost + "]");
    o.field("late", late + "]");
    o.field("timestamp_faults", faults + "]");
    o.close();
    return out;
}

// stream is a ready JSON number, or empty to leave the key out, as in a stream's own list where it
// is already known.
std::string event_json(const fault_event& e, const std::string& stream)
{
    std::string out;
    object_writer o(out);
    if (!stream.empty()) o.field("stream", stream);
    o.field("t", number(e.t, 6));
    o.field("packet", std::to_string(e.packet));
    o.field("kind", quoted(fault_kind_name(e.kind)));
    o.field("detail", quoted(e.detail));
    o.close();
    return out;
}

// Sorts a copy, as the capture is const here. The stable sort keeps events of the same time in the
// order they were recorded.
std::vector<fault_event> events_in_time(const event_list& events)
{
    std::vector<fault_event> list = events.list;
    std::stable_sort(list.begin(), list.end(), [](const fault_event& a, const fault_event& b) { return a.t < b.t; });
    return list;
}

std::string events_json(const event_list& events)
{
    std::string out;
    object_writer o(out);
    // The total is a count of its own, not the list's length, so a reader can see when fewer
    // events are listed than happened.
    o.field("total", whole(events.total));
    o.field("shown", whole(events.list.size()));
    o.field("list", array_of(events_in_time(events), [](const fault_event& e) { return event_json(e, ""); }));
    o.close();
    return out;
}

// Each three bytes become four characters of six bits each. A last group of one or two bytes is
// filled with zero bits and padded with =, so the single byte 0x4D gives TQ==. No bytes give an
// empty string.
std::string base64(const std::uint8_t* data, std::size_t size)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact final length, with a part group counted as whole: 4 bytes need 8 characters.
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t a = data[i];
        const std::uint32_t b = i + 1 < size ? data[i + 1] : 0;
        const std::uint32_t c = i + 2 < size ? data[i + 2] : 0;
        const std::uint32_t triple = (a << 16) | (b << 8) | c;
        out += alphabet[(triple >> 18) & 63];
        out += alphabet[(triple >> 12) & 63];
        out += i + 1 < size ? alphabet[(triple >> 6) & 63] : '=';
        out += i + 2 < size ? alphabet[triple & 63] : '=';
    }
    return out;
}

// Bin i starts at t0 + i * bin_s on the capture's clock, which lines the drawing up with event
// times. Bins without samples are null in both arrays, so a gap is not drawn as silence.
std::string waveform_json(const stream_audio& audio)
{
    const auto& bins = audio.heard.waveform.bins;
    if (bins.empty()) return "null";
    std::string out;
    object_writer o(out);
    o.field("bin_s", number(audio.heard.waveform.bin_s, 4));
    o.field("t0", number(audio.t0, 6));
    std::string low = "[", high = "[";
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const char* comma = i == 0 ? "" : ",";
        low += comma + (bins[i].empty ? std::string("null") : number(bins[i].min, 4));
        high += comma + (bins[i].empty ? std::string("null") : number(bins[i].max, 4));
    }
    o.field("min", low + "]");
    o.field("max", high + "]");
    o.close();
    return out;
}

// Each column is one base64 string of the bytes that column_bytes makes of it. The number of bands
// and the dB range go along because the bytes cannot be read without them.
std::string spectrogram_json(const stream_audio& audio)
{
    const auto& columns = audio.heard.spectrogram.bins;
    if (columns.empty()) return "null";
    std::string out;
    object_writer o(out);
    o.field("bin_s", number(audio.heard.spectrogram.bin_s, 4));
    o.field("t0", number(audio.t0, 6));
    o.field("bands", whole(spectrogram_bands));
    // Half of G.729's sampling rate of 8000 Hz, the highest frequency its samples can hold.
    o.field("max_hz", "4000");
    o.field("db_min", number(spectrogram_db_min));
    o.field("db_max", number(spectrogram_db_max));
    o.field("columns", array_of(columns, [](const spectrogram_column& column) {
                const auto bytes = column_bytes(column);
                return quoted(base64(bytes.data(), bytes.size()));
            }));
    o.close();
    return out;
}

std::string audio_json(const stream_output& output)
{
    if (output.audio == nullptr) return "null";
    const audio_summary& heard = output.audio->heard;
    // A G.729 frame is 10 ms, 80 samples at 8000 Hz: 1234 frames are 12.34 s.
    constexpr double frame_s = 0.01;
    std::string out;
    object_writer o(out);
    o.field("seconds", number(static_cast<double>(heard.frames) * frame_s, 2));
    o.field("concealed_s", number(static_cast<double>(heard.concealed) * frame_s, 2));
    o.field("comfort_noise_s", number(static_cast<double>(heard.comfort_noise) * frame_s, 2));
    o.field("longest_silence_s", number(static_cast<double>(heard.longest_silence) * frame_s, 2));
    o.field("heard", text_or_null(output.heard));
    o.field("delivered", text_or_null(output.delivered));
    o.close();
    return out;
}

// The codec figures behind the score are G.729's, so other streams get null, as does one without
// packets. The inputs are written beside the result so that a reader can follow how the score came
// about.
std::string score_json(const capture_analysis& capture, const analysed_stream& s)
{
    if (!s.g729 || s.analysis.packets == 0) return "null";
    const stream_score score = score_stream(capture, s);
    std::string out;
    object_writer o(out);
    o.field("r", number(score.model.r, 2));
    o.field("mos", number(score.model.mos, 2));
    o.field("ie_eff", number(score.model.ie_eff, 2));
    o.field("ppl", number(score.inputs.ppl, 3));
    o.field("burst_r", number(score.inputs.burst_r, 3));
    o.field("delay_ms", number(score.inputs.delay_ms, 1));
    o.field("ie", number(score.inputs.ie));
    o.field("bpl", number(score.inputs.bpl));
    o.field("assumed", array_of(score.assumed, [](const std::string& a) { return quoted(a); }));
    o.close();
    return out;
}

// Null when nothing was decoded, so that such a stream is not taken for one with zero frames of
// each kind.
std::string frames_json(const stream_output& output)
{
    if (output.audio == nullptr || output.audio->frames == 0) return "null";
    // As heard: missing frames are the lost and the late ones, concealed.
    const frame_counts& c = output.audio->heard_counts;
    std::string out;
    object_writer o(out);
    o.field("speech", whole(c.speech));
    o.field("sid", whole(c.sid));
    o.field("untransmitted", whole(c.untransmitted));
    o.field("missing", whole(c.missing));
    o.close();
    return out;
}

// Eight hexadecimal digits with leading zeros, as in 0x0000abcd, so every SSRC has the same width.
std::string ssrc_text(std::uint32_t ssrc)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(ssrc));
    return text;
}

// Joins the first pass's figures for the stream with what the decode left in output. Without
// decoded audio the frames, audio, waveform and spectrogram fields are null and the rest is
// unaffected.
std::string stream_json(const capture_analysis& capture, const analysed_stream& s, const stream_output& output)
{
    const stream_analysis& a = s.analysis;
    const capture::stream_key& key = s.key;
    std::string out;
    object_writer o(out);
    o.field("index", whole(s.index));
    // Ids count from 1; 0 marks a stream that belongs to no call.
    o.field("call", s.call == 0 ? "null" : whole(s.call));
    o.field("direction", quoted(s.second ? "B->A" : "A->B"));
    o.field("ssrc", quoted(ssrc_text(key.ssrc)));
    o.field("source", quoted(capture::format_endpoint(key.source)));
    o.field("destination", quoted(capture::format_endpoint(key.destination)));
    o.field("payload_type", whole(key.payload_type));
    o.field("payload_name", text_or_null(s.payload_name));
    const char* source = name_source_word(s.named_by);
    o.field("payload_name_source", source == nullptr ? "null" : quoted(source));
    // Without packets the times are not meaningful and would print as real dates, so they are
    // null.
    const bool any = a.packets > 0;
    o.field("first_utc", any ? quoted(format_utc(a.first_ns)) : "null");
    o.field("last_utc", any ? quoted(format_utc(a.last_ns)) : "null");
    // From the first packet's capture to the last one's; unlike stream_seconds, it leaves out the
    // last packet's own audio.
    o.field("duration_s", number(static_cast<double>(a.last_ns - a.first_ns) / 1e9, 3));
    o.field("packets", whole(a.packets));
    o.field("expected", whole(expected_packets(a)));
    o.field("lost", whole(lost_packets(a)));
    o.field("loss_percent", number(loss_percent(a), 3));
    {
        std::string bursts;
        object_writer b(bursts);
        b.field("count", whole(a.burst_count));
        b.field("longest", whole(a.burst_longest));
        // Guards the division when there was no burst. A total of 7 over 3 bursts gives 2.33.
        b.field("mean", a.burst_count == 0
                            ? "0"
                            : number(static_cast<double>(a.burst_total) / static_cast<double>(a.burst_count), 2));
        b.close();
        o.field("loss_bursts", bursts);
    }
    o.field("sequence_errors", whole(a.sequence_errors));
    o.field("duplicates", whole(a.duplicates));
    o.field("reordered", whole(a.reordered));
    // An unknown figure keeps its shape with null members, so readers can look up mean and max
    // without first testing the object.
    auto figure = [](const running_figure& f, bool known) {
        if (!known) return std::string("{\"mean\": null, \"max\": null}");
        return "{\"mean\": " + number(f.mean.mean(), 3) + ", \"max\": " + number(f.max, 3) + "}";
    };
    o.field("delta_ms", figure(a.delta_ms, a.delta_ms.mean.count > 0));
    o.field("jitter_ms", figure(a.jitter_ms, a.jitter_ms.mean.count > 0));
    o.field("markers", whole(a.markers));
    o.field("talkspurts", whole(a.talkspurts));
    // SID frames are counted as G.729's own, so for another codec the count is null, not 0.
    o.field("sid_frames", s.g729 ? whole(a.sid_frames) : "null");
    o.field("frames", frames_json(output));
    {
        std::string ts;
        object_writer t(ts);
        t.field("fault", quoted(timestamp_fault_name(stream_timestamp_fault(a))));
        t.field("fault_count", whole(timestamp_fault_count(a)));
        t.field("placement", quoted(s.by_sequence ? "sequence" : "timestamp"));
        t.close();
        o.field("timestamps", ts);
    }
    {
        std::string p;
        object_writer w(p);
        w.field("mode", quoted(mode_word(a.playout.settings.mode)));
        w.field("mean_depth_ms", number(mean_depth_ms(a.playout), 1));
        w.field("max_depth_ms", number(a.playout.depth_max_ms, 1));
        w.field("late", whole(a.playout.late));
        w.field("effective_loss_percent", number(effective_loss_percent(a), 3));
        w.close();
        o.field("playout", p);
    }
    o.field("score", score_json(capture, s));
    o.field("audio", audio_json(output));
    o.field("timeline", timeline_json(a));
    o.field("events", events_json(a.events));
    // The test comes first because the helper takes a reference and the pointer is null for a
    // stream without decoded audio.
    o.field("waveform", output.audio == nullptr ? "null" : waveform_json(*output.audio));
    o.field("spectrogram", output.audio == nullptr ? "null" : spectrogram_json(*output.audio));
    o.close();
    return out;
}

// The capture's own faults, below RTP: counted by the reader, so listed with no time or packet.
std::vector<std::string> capture_faults(const capture_analysis& capture)
{
    const capture::capture_counts& c = capture.result.counts;
    // Each text continues the count and the word "packet" or "packets" put before it, as in "1
    // packet cut inside a header below RTP". Counts of zero are left out.
    const struct {
        std::size_t count;
        const char* what;
    } counted[] = {
        {c.malformed, "with IP or UDP headers that contradict themselves"},
        {c.truncated, "cut inside a header below RTP"},
        {c.unreassembled, "IPv4 fragments that never became a whole datagram"},
        {c.ipv6_fragments, "IPv6 fragments, not put back together"},
    };
    std::vector<std::string> faults;
    for (const auto& f : counted) {
        if (f.count > 0) faults.push_back(std::to_string(f.count) + (f.count == 1 ? " packet " : " packets ") + f.what);
    }
    if (capture.unanalysed_packets > 0) {
        faults.push_back(std::to_string(capture.unanalysed_packets) + " RTP packets of streams beyond the first " +
                         std::to_string(max_analysed_streams) + " not analysed");
    }
    // The reader's own words on why it stopped, taken over unchanged; empty when it gave none.
    if (!capture.result.stopped.empty()) faults.push_back(capture.result.stopped);
    return faults;
}

}  // namespace

std::string current_utc()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "1970-01-01T00:00:00Z";
    // gmtime_r fills the caller's structure instead of a shared one. If it fails, the epoch text
    // set above stays.
    if (gmtime_r(&now, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Takes nanoseconds since 1970 and writes microseconds. The rest is cut, not rounded, so the
// fraction cannot carry into the next second.
std::string format_utc(std::int64_t capture_ns)
{
    // Rounds towards the past for negative times too, which keeps the fraction from going
    // negative: -1 ns gives second -1 and 999999 microseconds, that is
    // 1969-12-31T23:59:59.999999Z. Plain division would give second 0.
    const std::int64_t seconds = capture_ns >= 0 ? capture_ns / 1000000000 : -((-capture_ns + 999999999) / 1000000000);
    const auto micros = static_cast<long>((capture_ns - seconds * 1000000000) / 1000);
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[64] = "1970-01-01T00:00:00";
    if (gmtime_r(&time, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char full[96];
    // The padding to six digits matters: 42 microseconds must read .000042, not .42.
    std::snprintf(full, sizeof full, "%s.%06ldZ", text, micros);
    return full;
}

// outputs[i] belongs to capture.streams[i], and calls[n - 1] to the call with id n. Either list
// may be shorter, or empty when no audio was decoded; the entries without a partner then report
// null audio.
std::string format_report_json(const report_header& header, const capture_analysis& capture,
                               const std::vector<stream_output>& outputs, const std::vector<call_output>& calls)
{
    std::string out;
    object_writer o(out);
    o.field("format", quoted("g729-call-report"));
    o.field("version", "1");
    o.field("tool", quoted(header.tool));
    o.field("capture", quoted(header.capture));
    o.field("generated_utc", quoted(header.generated_utc));
    o.field("settings", settings_json(capture));
    o.field("calls", calls_json(capture, calls));
    std::string streams = "[";
    std::string faults = "[";
    // The fault list needs its own flag for commas, since the first streams may have no events and
    // the stream number cannot tell whether one was written.
    bool any_fault = false;
    for (std::size_t i = 0; i < capture.streams.size(); ++i) {
        const analysed_stream& s = capture.streams[i];
        const stream_output output = i < outputs.size() ? outputs[i] : stream_output{};
        streams += (i == 0 ? "\n" : ",\n") + stream_json(capture, s, output);
        // Events are in time order within each stream, and streams follow one another; the list as
        // a whole is not sorted by time.
        for (const fault_event& e : events_in_time(s.analysis.events)) {
            faults += (any_fault ? ",\n" : "\n") + event_json(e, whole(s.index));
            any_fault = true;
        }
    }
    // These come after the events of all streams. They carry the same keys as event_json writes,
    // with null for the stream, time and packet they do not have, so one reader handles both.
    for (const std::string& detail : capture_faults(capture)) {
        // The std::string is needed: two character pointers cannot be added.
        faults += std::string(any_fault ? ",\n" : "\n") + "{\"stream\": null, \"t\": null, \"packet\": null, " +
                  "\"kind\": \"malformed\", \"detail\": " + quoted(detail) + "}";
        any_fault = true;
    }
    o.field("streams", streams + "]");
    o.field("faults", faults + "]");
    o.close();
    return out + "\n";
}

}  // namespace g729::tools::analysis
