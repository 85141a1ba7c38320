/*
 * Times several codecs on the same speech, taking turns chunk by chunk so that a slow spell of the
 * machine is shared among them. Each round opens fresh codecs, encodes and then decodes each
 * chunk, and adds up the thread's CPU time per codec and direction. The warm-up round has to run
 * first, because it creates the records to which the timed rounds append. One index means the same
 * codec in the kinds, the racers and the records. The report pools times for absolute speeds and
 * compares codecs round by round for the ratios.
 */
#include "bench/peer/interleaved_race.h"

#include <algorithm>
#include <cstring>

#include "bench/peer/bench_clock.h"
#include "bench/peer/chunk_coding.h"

namespace peer {
namespace {

// Closing is explicit: once the racers are open, each way out of run_round goes through close_all.
struct racer {
    peer_codec codec;
    packet_run packets;
};

void close_all(std::vector<racer>& racers)
{
    for (racer& r : racers) r.codec.close(r.codec);
    racers.clear();
}

bool open_all(const std::vector<peer_kind>& kinds, int chunk_samples, std::vector<racer>& racers)
{
    for (const peer_kind& kind : kinds) {
        racer r;
        if (!kind.open(r.codec)) {
            std::fprintf(stderr, "peer_bench: %s cannot be opened\n", kind.name);
            // The codec that failed was never added, so this closes just the ones opened before
            // it.
            close_all(racers);
            return false;
        }
        // Room for a full chunk: 8000 samples at 160 a frame take 50 packets.
        reserve_packets(r.packets, r.codec, chunk_samples / r.codec.frame_samples);
        racers.push_back(std::move(r));
    }
    return true;
}

// One pass over the corpus; a negative round is the warm-up, which counts bytes but no time.
bool run_round(const std::vector<peer_kind>& kinds, const std::vector<std::int16_t>& corpus, int chunk_samples,
               int round, std::vector<std::int16_t>& decoded, race_result& result)
{
    std::vector<racer> racers;
    if (!open_all(kinds, chunk_samples, racers)) return false;
    const int n = static_cast<int>(racers.size());
    // Rounds up, so 2500 samples in chunks of 1000 make three chunks, the last one 500 long.
    const int chunks = static_cast<int>((corpus.size() + chunk_samples - 1) / chunk_samples);
    std::vector<double> encode_seconds(n, 0.0), decode_seconds(n, 0.0);
    std::vector<long> bytes(n, 0);
    for (int chunk = 0; chunk < chunks; ++chunk) {
        const std::size_t start = static_cast<std::size_t>(chunk) * chunk_samples;
        const int samples = static_cast<int>(std::min<std::size_t>(chunk_samples, corpus.size() - start));
        for (int k = 0; k < n; ++k) {
            // Rotates who goes first: with three codecs, round 0 runs chunk 0 as 0, 1, 2 and chunk
            // 1 as 1, 2, 0, and the next round starts one further on. Without the max, the
            // warm-up's -1 would give index -1 at its first step.
            const int i = (k + chunk + std::max(round, 0)) % n;
            racer& r = racers[i];
            // Set anew for each chunk because the last may be shorter; the buffers keep their full
            // size.
            r.packets.frames = samples / r.codec.frame_samples;
            const double t0 = thread_cpu_seconds();
            const bool encoded = encode_run(r.codec, corpus.data() + start, r.packets);
            // This reading ends the encoding span and starts the decoding span.
            const double t1 = thread_cpu_seconds();
            // Packets are decoded only if the whole chunk was encoded; encoded then tells the
            // message below which side refused.
            const bool decoded_ok = encoded && decode_run(r.codec, r.packets, decoded.data());
            const double t2 = thread_cpu_seconds();
            if (!decoded_ok) {
                std::fprintf(stderr, "peer_bench: %s refused a %s in chunk %d\n", r.codec.name,
                             encoded ? "packet" : "frame", chunk);
                close_all(racers);
                return false;
            }
            encode_seconds[i] += t1 - t0;
            decode_seconds[i] += t2 - t1;
            // Counted after the last clock reading, so it costs the codec no time.
            bytes[i] += packet_bytes(r.packets);
        }
    }
    if (round < 0) {
        result.codecs.clear();
        for (int i = 0; i < n; ++i) {
            codec_record record;
            record.name = racers[i].codec.name;
            record.settings = racers[i].codec.settings;
            // The reported bit rate rests on this one pass; timed rounds do not update it.
            record.bytes_per_round = bytes[i];
            result.codecs.push_back(std::move(record));
        }
    } else {
        for (int i = 0; i < n; ++i) {
            // Appended in round order, so entry r of each codec's list comes from the same round,
            // as median_ratio relies on.
            result.codecs[i].encode_seconds.push_back(encode_seconds[i]);
            result.codecs[i].decode_seconds.push_back(decode_seconds[i]);
        }
    }
    close_all(racers);
    return true;
}

// Total audio over total time, not a mean of speeds: 60 s of audio coded in 0.5 s and then 1.0 s
// gives 120 / 1.5 = 80. With no rounds it returns 0.
double pooled_speed(const std::vector<double>& seconds, double audio_seconds)
{
    double total = 0.0;
    for (double s : seconds) total += s;
    return total > 0.0 ? audio_seconds * static_cast<double>(seconds.size()) / total : 0.0;
}

// The median over rounds of a's speed over b's, each round's pair timed on the same chunks.
double median_ratio(const std::vector<double>& a_seconds, const std::vector<double>& b_seconds)
{
    std::vector<double> ratios;
    for (std::size_t r = 0; r < a_seconds.size() && r < b_seconds.size(); ++r) {
        // Speed is the inverse of time, so b's seconds go on top: 0.5 s for a against 1.0 s for b
        // makes a twice as fast.
        if (a_seconds[r] > 0.0) ratios.push_back(b_seconds[r] / a_seconds[r]);
    }
    return median(ratios);
}

int find_codec(const race_result& result, const char* prefix)
{
    for (std::size_t i = 0; i < result.codecs.size(); ++i) {
        // rfind limited to position 0 matches only at the start, so "GSM" finds "GSM 06.10".
        if (result.codecs[i].name.rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

bool run_race(const std::vector<peer_kind>& kinds, const std::vector<std::int16_t>& corpus,
              const race_settings& settings, race_result& result)
{
    result = race_result{};
    result.audio_seconds = static_cast<double>(corpus.size()) / sample_rate;
    result.rounds = settings.rounds;
    result.chunk_samples = settings.chunk_samples;
    // Shared by the codecs, each overwriting the last one's output; a chunk's decoded frames never
    // exceed its samples.
    std::vector<std::int16_t> decoded(settings.chunk_samples);
    // Round -1 is the warm-up that fills result.codecs.
    for (int round = -1; round < settings.rounds; ++round) {
        if (!run_round(kinds, corpus, settings.chunk_samples, round, decoded, result)) return false;
    }
    return true;
}

void print_race(const race_result& result, std::FILE* out)
{
    const int gsm = find_codec(result, "GSM");
    const int ours = find_codec(result, "G.729A");
    std::fprintf(out, "Interleaved: %.1f s of speech in %.0f s chunks, %d rounds after one warm-up, thread CPU time\n",
                 result.audio_seconds, static_cast<double>(result.chunk_samples) / sample_rate, result.rounds);
    std::fprintf(out, "%-12s %7s %10s %10s %8s %8s %11s %11s\n", "codec", "kbit/s", "enc xRT", "dec xRT", "enc/GSM",
                 "dec/GSM", "G.729A enc", "G.729A dec");
    for (const codec_record& c : result.codecs) {
        // 99000 bytes for 60 s of speech come to 13.2 kbit/s.
        const double kbits = 8.0 * static_cast<double>(c.bytes_per_round) / result.audio_seconds / 1000.0;
        std::fprintf(out, "%-12s %7.2f %10.1f %10.1f", c.name.c_str(), kbits,
                     pooled_speed(c.encode_seconds, result.audio_seconds),
                     pooled_speed(c.decode_seconds, result.audio_seconds));
        if (gsm >= 0) {
            std::fprintf(out, " %7.2fx %7.2fx", median_ratio(c.encode_seconds, result.codecs[gsm].encode_seconds),
                         median_ratio(c.decode_seconds, result.codecs[gsm].decode_seconds));
        } else {
            std::fprintf(out, " %8s %8s", "-", "-");
        }
        if (ours >= 0) {
            const codec_record& g = result.codecs[ours];
            // The arguments are the other way round from the GSM columns: here G.729A is the one
            // measured, so above 1 means it is faster than the row's codec.
            std::fprintf(out, " %10.2fx %10.2fx", median_ratio(g.encode_seconds, c.encode_seconds),
                         median_ratio(g.decode_seconds, c.decode_seconds));
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out,
                 "xRT: seconds of speech coded per CPU second, pooled over the rounds. enc/GSM, dec/GSM: median\n"
                 "over rounds of the codec's speed over GSM's; G.729A enc/dec: this codec's speed over that row's.\n");
    if (gsm >= 0 && ours >= 0) {
        for (int side = 0; side < 2; ++side) {
            const std::vector<double>& g = side ? result.codecs[gsm].decode_seconds : result.codecs[gsm].encode_seconds;
            const std::vector<double>& o =
                side ? result.codecs[ours].decode_seconds : result.codecs[ours].encode_seconds;
            std::vector<double> ratios;
            for (std::size_t r = 0; r < g.size() && r < o.size(); ++r) {
                // The same ratio as median_ratio, kept as a list because the lowest and highest
                // rounds are printed too.
                if (o[r] > 0.0) ratios.push_back(g[r] / o[r]);
            }
            std::sort(ratios.begin(), ratios.end());
            if (!ratios.empty()) {
                std::fprintf(out, "G.729A %s speed over GSM's per round: median %.3f, lowest %.3f, highest %.3f\n",
                             side ? "decode" : "encode", median(ratios), ratios.front(), ratios.back());
            }
        }
    }
    for (const codec_record& c : result.codecs) std::fprintf(out, "  %-12s %s\n", c.name.c_str(), c.settings.c_str());
}

}  // namespace peer
