/*
 * Judges each codec by coding speech through it and comparing loudness contours instead of
 * samples, since a lossy codec does not return the same waveform. check_all first proves that the
 * measure can tell speech from its reversal, then opens each kind briefly for its nominal rate and
 * settings and passes it to check_round_trip. That function codes the whole speech with one state,
 * then has two fresh states code it in alternation. The findings meet in a round_trip_report,
 * whose defaults amount to a failure, so an early return fails the codec.
 */
#include "bench/peer/round_trip_check.h"

#include <cmath>
#include <cstring>

#include "bench/peer/chunk_coding.h"

namespace peer {
namespace {

constexpr int block_samples = 80;
// With 80-sample blocks of 10 ms each, ten blocks let the output lag the input by up to 100 ms.
constexpr int max_delay_blocks = 10;
constexpr double min_envelope_correlation = 0.8;
// A fraction of the nominal rate: a codec asked for 8 kbit/s passes between 6 and 10.
constexpr double bitrate_tolerance = 0.25;

std::vector<double> block_energies_db(const std::vector<std::int16_t>& pcm)
{
    // Integer division drops a last partial block.
    std::vector<double> energies(pcm.size() / block_samples);
    for (std::size_t b = 0; b < energies.size(); ++b) {
        double sum = 0.0;
        for (int i = 0; i < block_samples; ++i) {
            const double s = pcm[b * block_samples + i];
            sum += s * s;
        }
        // Adding 1 to the mean square keeps the logarithm finite: a silent block gives 0 dB, and
        // one with a mean square of 999 gives 30 dB.
        energies[b] = 10.0 * std::log10(1.0 + sum / block_samples);
    }
    return energies;
}

// Pearson's correlation over n values, where n must not be 0.
double correlation(const double* x, const double* y, std::size_t n)
{
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    // A series that never varies, such as the contour of a decoder that puts out pure silence,
    // would mean a division by zero; it scores 0 and so falls below the threshold.
    return sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

bool code_through(peer_codec& codec, const std::vector<std::int16_t>& speech, packet_run& packets,
                  std::vector<std::int16_t>& decoded)
{
    reserve_packets(packets, codec, static_cast<int>(speech.size()) / codec.frame_samples);
    decoded.assign(static_cast<std::size_t>(packets.frames) * codec.frame_samples, 0);
    return encode_run(codec, speech.data(), packets) && decode_run(codec, packets, decoded.data());
}

// Two states of one codec fed the same speech frame by frame in alternation must give the same packets and the
// same output as each other.
void compare_side_by_side(const peer_kind& kind, const std::vector<std::int16_t>& speech, round_trip_report& report)
{
    peer_codec a, b;
    // Returning here leaves both equality flags false, which fails the codec in check_all.
    if (!kind.open(a)) return;
    if (!kind.open(b)) {
        a.close(a);
        return;
    }
    packet_run pa, pb;
    // Each run holds a single frame, so that the two states really take turns frame by frame.
    reserve_packets(pa, a, 1);
    reserve_packets(pb, b, 1);
    std::vector<std::int16_t> oa(a.frame_samples), ob(b.frame_samples);
    bool coded = true, packets_equal = true, outputs_equal = true;
    for (std::size_t start = 0; coded && start + a.frame_samples <= speech.size(); start += a.frame_samples) {
        coded = encode_run(a, speech.data() + start, pa) && encode_run(b, speech.data() + start, pb);
        // The lengths are compared first, so memcmp sees only bytes that both packets hold.
        packets_equal = packets_equal && coded && pa.lengths[0] == pb.lengths[0] &&
                        std::memcmp(pa.bytes.data(), pb.bytes.data(), pa.lengths[0]) == 0;
        // Both decoders get a's packet, so that a difference in the output is the decoders' own.
        coded = coded && decode_run(a, pa, oa.data()) && decode_run(b, pa, ob.data());
        outputs_equal = outputs_equal && oa == ob;
    }
    // A refusal ends the loop early, and equality over the frames before it proves nothing, so
    // coded has to hold as well.
    report.packets_side_by_side_equal = coded && packets_equal;
    report.outputs_side_by_side_equal = coded && outputs_equal;
    report.outputs_must_be_equal = a.decoders_independent;
    a.close(a);
    b.close(b);
}

}  // namespace

double envelope_correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, int max_delay)
{
    const std::vector<double> ea = block_energies_db(a);
    const std::vector<double> eb = block_energies_db(b);
    double best = -1.0;
    // Block i of a is set against block i + delay of b: at delay 3, input block 0 meets the output
    // 30 ms later. A larger delay only shortens the overlap, so the loop can stop once fewer than
    // two blocks are left. If no delay qualifies, the result stays at -1.
    for (int delay = 0; delay <= max_delay; ++delay) {
        if (eb.size() <= static_cast<std::size_t>(delay)) break;
        const std::size_t n = std::min(ea.size(), eb.size() - delay);
        if (n < 2) break;
        best = std::max(best, correlation(ea.data(), eb.data() + delay, n));
    }
    return best;
}

round_trip_report check_round_trip(const peer_kind& kind, const std::vector<std::int16_t>& speech)
{
    round_trip_report report;
    peer_codec codec;
    if (!kind.open(codec)) return report;
    packet_run packets;
    std::vector<std::int16_t> decoded;
    const bool coded = code_through(codec, speech, packets, decoded);
    codec.close(codec);
    if (!coded) return report;
    const double seconds = static_cast<double>(decoded.size()) / sample_rate;
    // Bytes to kbit/s over the decoded duration: 20 bytes for each 20 ms frame is 160 bits in 0.02
    // s, or 8 kbit/s.
    report.kbits = 8.0 * static_cast<double>(packet_bytes(packets)) / seconds / 1000.0;
    report.envelope_correlation = envelope_correlation(speech, decoded, max_delay_blocks);
    compare_side_by_side(kind, speech, report);
    report.ran = true;
    return report;
}

bool check_all(const std::vector<peer_kind>& kinds, const std::vector<std::int16_t>& speech, std::FILE* out)
{
    const std::vector<std::int16_t> backwards(speech.rbegin(), speech.rend());
    const double yardstick = envelope_correlation(speech, backwards, max_delay_blocks);
    // If even reversed speech reached the threshold, a codec's pass would mean nothing. The
    // overall result is then already false, but the codecs are still checked and printed.
    bool all = yardstick < min_envelope_correlation;
    std::fprintf(out, "%s yardstick: envelope correlation of the speech with itself backwards %.3f (below %.2f)\n",
                 all ? "ok  " : "FAIL", yardstick, min_envelope_correlation);
    for (const peer_kind& kind : kinds) {
        peer_codec probe;
        if (!kind.open(probe)) {
            std::fprintf(out, "FAIL %-9s cannot be opened\n", kind.name);
            all = false;
            continue;
        }
        const double nominal_kbits = probe.nominal_bitrate / 1000.0;
        const bool as_asked = probe.settings_as_asked;
        probe.close(probe);
        const round_trip_report r = check_round_trip(kind, speech);
        const bool rate_ok = std::fabs(r.kbits - nominal_kbits) <= bitrate_tolerance * nominal_kbits;
        // Packets have to match for every codec; differing outputs are excused only where the
        // adapter declares that its decoders are not independent.
        const bool side_by_side_ok =
            r.packets_side_by_side_equal && (r.outputs_side_by_side_equal || !r.outputs_must_be_equal);
        const bool ok =
            as_asked && r.ran && rate_ok && r.envelope_correlation >= min_envelope_correlation && side_by_side_ok;
        std::fprintf(
            out,
            "%s %-9s settings %s, %s, %.2f kbit/s (asked %.2f), envelope correlation %.3f (at least %.2f); two states "
            "side by side: packets %s, outputs %s%s\n",
            ok ? "ok  " : "FAIL", kind.name, as_asked ? "as asked" : "NOT as asked", r.ran ? "codes" : "refused",
            r.kbits, nominal_kbits, r.envelope_correlation, min_envelope_correlation,
            r.packets_side_by_side_equal ? "equal" : "differ", r.outputs_side_by_side_equal ? "equal" : "differ",
            r.outputs_must_be_equal ? "" : " (allowed: the library's decoders share a state)");
        all = all && ok;
    }
    return all;
}

}  // namespace peer
