/*
 * Carries out one encode, decode or roundtrip job from opening its input to finishing or
 * abandoning its output, and records notes, errors, frame counts and stage times in a job_outcome.
 * Audio input passes through each_input_piece, which hands whole frames to a callback; coded input
 * is read in batches of the same size. The library codec works on each piece as it comes, while
 * the module path gathers the whole input first and codes it after the loop. A step that fails
 * records its message and returns false, which stops the loop. The run then ends in conclude,
 * which decides whether the output is kept. Codec state, loss draw, clocks and buffers are local
 * to each call, so jobs on different threads share none of them here.
 */
#include "tools/cli/jobs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "quality/quality.h"
#include "tools/coding/library_coding.h"
#include "tools/coding/module_coding.h"
#include "tools/media/audio_reader.h"
#include "tools/media/audio_writer.h"
#include "tools/media/coded_frame.h"
#include "tools/media/frame_files.h"

namespace g729::tools {

namespace {

// Samples read at a time: a second of audio.
constexpr std::size_t piece_samples = 100 * frame_length;

// The direction has to be passed in because a path that stands for a standard stream does not say
// which one is meant. Other paths come back as typed.
std::string shown(const std::string& path, bool input)
{
    if (!is_standard_stream(path)) {
        return path;
    }
    return input ? "standard input" : "standard output";
}

reader_settings reader_settings_of(const options& opts)
{
    reader_settings settings;
    settings.raw.rate = opts.rate;
    settings.raw.channels = opts.channels;
    settings.raw.encoding = opts.encoding;
    settings.raw.endian = opts.endian;
    settings.ignore_length = opts.ignore_length;
    return settings;
}

writer_settings writer_settings_of(const options& opts)
{
    writer_settings settings;
    settings.rate = opts.out_rate;
    settings.encoding = opts.out_encoding;
    return settings;
}

// Returns false so that a caller can record the message and stop in one statement. A second call
// would replace the first message, so code that sees false from a step that has already reported
// must pass it on without calling this again.
bool fail(job_outcome& outcome, const std::string& message)
{
    outcome.ok = false;
    outcome.error = message;
    return false;
}

// A fault of the job's input or output, named as the user named the file.
bool input_fault(job_outcome& outcome, const job& work, const std::string& error)
{
    return fail(outcome, shown(work.input, true) + ": " + error);
}
bool output_fault(job_outcome& outcome, const job& work, const std::string& error)
{
    return fail(outcome, shown(work.output, false) + ": " + error);
}

// The name a stage goes by in the summary: the module's translators are told apart from the library.
std::string stage_name(const options& opts, const char* stage)
{
    return opts.via_module ? std::string(stage) + " (module)" : stage;
}

// Sets up the --loss draw when one is asked for; says whether it is.
bool start_asked_loss(const options& opts, frame_loss& loss)
{
    // "--loss 0" counts as no loss, the same as leaving the option out. The loss state is then
    // never started, so callers must look at the returned flag before they use it.
    const bool lossy = opts.loss && *opts.loss > 0.0;
    if (lossy) start_loss(loss, *opts.loss, opts.seed);
    return lossy;
}

// Accumulated CPU time of the calls it wraps.
struct stage_clock {
    double seconds = 0.0;
    template <typename Work>
    auto time(Work&& work)
    {
        // The time is added by the destructor of a local guard, after the work's return value has
        // been made. One wrapper thus serves work that returns a value and work that returns
        // nothing, and time is also counted when the work leaves by an exception. Clocks may be
        // nested: the outer one then includes the inner one's time.
        const double start = process_cpu_seconds();
        struct stop {
            stage_clock& clock;
            double start;
            ~stop()
            {
                clock.seconds += process_cpu_seconds() - start;
            }
        } guard{*this, start};
        return work();
    }
};

bool refuse_same_file(const job& work, job_outcome& outcome)
{
    // Needed here although run_single makes the same test, because a batch comes straight to the
    // job: "-o ." with x.wav and --out-format wav names the input itself as the output.
    if (output_is_input(work.input, work.output)) {
        return fail(outcome, work.output + ": is the input itself; refusing to overwrite it (give another OUTPUT)");
    }
    return true;
}

// The summary's stages of a one-way job: the codec's time, and the loop's beyond it ("files").
void add_stages(job_outcome& outcome, const options& opts, const char* stage, const stage_clock& loop,
                const stage_clock& codec)
{
    outcome.summary.stages.push_back({"files", std::max(0.0, loop.seconds - codec.seconds)});
    outcome.summary.stages.push_back({stage_name(opts, stage), codec.seconds});
}

// Titles the job's summary; refuses an output that is the input itself.
bool begin_job(job_outcome& outcome, const char* command, const job& work)
{
    outcome.summary.title = std::string(command) + " " + shown(work.input, true) + " -> " + shown(work.output, false);
    return refuse_same_file(work, outcome);
}

bool make_directory_for(const std::string& path)
{
    // Makes one level only, the part before the last slash: "out/roundtrip.wav" needs "out". A
    // bare name or a file directly under the root needs nothing. An existing name counts as
    // success, and if it is not a directory, opening the output fails next.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    const std::string directory = path.substr(0, slash);
    return mkdir(directory.c_str(), 0777) == 0 || errno == EEXIST;
}

// Hands the input to use a piece of whole 80-sample frames at a time (use(samples, frames)), padding
// the last frame with zeros; also, when given, sees the input as read, without the padding. Pieces,
// not frames, so that the stages' clocks are read a hundred times less often.
bool each_input_piece(audio_reader& reader, const std::string& input, job_outcome& outcome,
                      const std::function<bool(const std::int16_t*, std::size_t)>& use,
                      const std::function<void(const std::int16_t*, std::size_t)>& also = {})
{
    // At the top of each turn the first filled samples are left over from the turn before, always
    // fewer than 80, so there is room to read. Say the reads give 8000, then 250, then 0 samples:
    // the first makes 100 frames, the second 3 with 10 samples left, and the last ends the loop
    // with those 10 still waiting to be padded.
    std::vector<std::int16_t> piece(piece_samples);
    std::size_t filled = 0;
    std::string error;
    for (;;) {
        std::size_t got = 0;
        if (!read_audio_samples(reader, piece.data() + filled, piece.size() - filled, got, error)) {
            return fail(outcome, shown(input, true) + ": " + error);
        }
        // Called before the frames are used, so input is seen ahead of the decoded audio made from
        // it. The last call, at the end of the input, passes a count of 0.
        if (also) {
            also(piece.data() + filled, got);
        }
        filled += got;
        // Only a read of nothing ends the input. A short read does not, since the reader may
        // return less than was asked for while more is to come.
        const bool end = got == 0;
        const std::size_t frames = filled / frame_length;
        // The callback has already recorded its error when it returns false, so nothing is added
        // here. A read that does not complete a frame skips the callback and only adds to what is
        // waiting.
        if (frames > 0 && !use(piece.data(), frames)) {
            return false;
        }
        // Whole frames have been used; the rest moves to the front of the buffer, where the next
        // read continues it. Without this, frames would be cut at the read boundaries instead of
        // every 80 samples.
        const std::size_t whole = frames * frame_length;
        std::copy(piece.begin() + static_cast<std::ptrdiff_t>(whole),
                  piece.begin() + static_cast<std::ptrdiff_t>(filled), piece.begin());
        filled -= whole;
        if (end) {
            break;
        }
    }
    // With 10 samples left, 70 zeros fill the frame and the note reports 70. Input that ends on a
    // frame boundary gets no extra frame, and empty input gives none at all while still counting
    // as success.
    if (filled > 0) {
        const std::size_t zeros = frame_length - filled;
        std::fill(piece.begin() + static_cast<std::ptrdiff_t>(filled), piece.begin() + frame_length, 0);
        outcome.notes.push_back(shown(input, true) + ": padded the last frame with " + std::to_string(zeros) +
                                " zero samples");
        return use(piece.data(), 1);
    }
    return true;
}

// Gathers whole input for the module's translators, which take one payload list.
auto gather_into(std::vector<std::int16_t>& samples)
{
    // Holds a reference to the caller's vector, which must outlive the returned callback. It never
    // asks the loop to stop. Memory grows with the length of the input on this path, unlike the
    // library's.
    return [&samples](const std::int16_t* s, std::size_t frames) {
        samples.insert(samples.end(), s, s + frames * frame_length);
        return true;
    };
}

bool open_reader(const options& opts, const job& work, audio_reader& reader, job_outcome& outcome)
{
    std::string error;
    if (!open_audio_reader(reader, work.input, work.in_type, reader_settings_of(opts), error)) {
        // The hint is for audio that nothing recognised, not for a known kind refused for a reason.
        const bool unnamed = is_standard_stream(work.input) && work.in_type.format == file_format::audio &&
                             error.rfind("not a known audio", 0) == 0;
        return fail(outcome, shown(work.input, true) + ": " + error +
                                 (unnamed ? "; headerless audio on standard input needs --in-format raw" : ""));
    }
    return true;
}

void take_reader_notes(const audio_reader& reader, const job& work, job_outcome& outcome)
{
    // Asked for after the input has been read and before the reader is closed. The reader's notes
    // go in front of those the job has already made, such as the one on padding: room is made at
    // the front and then filled in order.
    std::vector<std::string> notes = reader_notes(reader);
    outcome.notes.insert(outcome.notes.begin(), notes.size(), std::string());
    for (std::size_t n = 0; n < notes.size(); ++n) {
        outcome.notes[n] = shown(work.input, true) + ": " + notes[n];
    }
}

// Rounds down, so a padded last frame is not included. The figure only serves the progress bar; no
// loop ends by it.
std::size_t expected_frames(const audio_reader& reader)
{
    return expected_samples(reader) / frame_length;
}

bool progress_on(const job& work, const options& opts, std::size_t total)
{
    return work.progress != nullptr && progress_wanted(total, opts.quiet);
}

// Makes the output final when the job went well, else leaves nothing under its name.
template <typename Writer>
job_outcome conclude(job_outcome& outcome, bool ok, Writer& writer, const job& work,
                     bool (*finish)(Writer&, std::string&), void (*abandon)(Writer&))
{
    // The one place where a job becomes ok. Finishing the writer can itself fail, and that is
    // reported as a fault of the output, so success is not set until it has returned. When ok is
    // false the message was recorded earlier and the output is abandoned. Both writer types share
    // this through the function pointers.
    std::string error;
    if (!ok) {
        abandon(writer);
    } else if (!finish(writer, error)) {
        output_fault(outcome, work, error);
    } else {
        outcome.ok = true;
    }
    return outcome;
}

}  // namespace

job_outcome run_encode_job(const options& opts, const job& work)
{
    job_outcome outcome;
    if (!begin_job(outcome, "encode", work)) return outcome;
    audio_reader reader;
    if (!open_reader(opts, work, reader, outcome)) return outcome;
    frame_writer writer;
    std::string error;
    // The reader is open by now and has to be closed on this way out. The writer is opened second,
    // so an input that cannot be read leaves the output untouched.
    if (!open_frame_writer(writer, work.output, work.out_type.format, error)) {
        close_audio_reader(reader);
        output_fault(outcome, work, error);
        return outcome;
    }
    const std::size_t total = expected_frames(reader);
    progress_bar bar(work.progress, "encode", total, progress_on(work, opts, total));
    stage_clock clock;
    stage_clock loop_clock;  // all of it: reading, resampling and writing are what is left beyond the codec
    // Shared by both paths, so frames are counted and write errors named in the same way whether
    // the library or the module coded them. Counting comes first; a frame whose write fails is
    // counted, but then the job fails and its summary is not shown.
    auto put = [&](const coded_frame& frame) {
        count_frame(outcome.summary.counts, frame);
        if (!write_frame(writer, frame, error)) {
            return output_fault(outcome, work, error);
        }
        return true;
    };
    bool ok = false;
    if (opts.via_module) {
        // The module's translators take a whole payload list: the input is gathered first.
        std::vector<std::int16_t> samples;
        ok = loop_clock.time([&] { return each_input_piece(reader, work.input, outcome, gather_into(samples)); });
        std::vector<coded_frame> frames;
        if (ok) {
            ok = clock.time([&] { return module_encode(resolve_module_path(opts.module), samples, frames, error); });
            if (!ok) fail(outcome, error);
        }
        for (std::size_t n = 0; ok && n < frames.size(); ++n) ok = put(frames[n]);
    } else {
        frame_encoder encoder;
        // Started once and used for all pieces: the codec carries state from frame to frame, so
        // the frames must be encoded in order, and restarting it at a piece boundary would change
        // the bits.
        start_encoder(encoder, opts.dtx);
        std::size_t done = 0;
        std::vector<coded_frame> coded(piece_samples / frame_length);
        ok = loop_clock.time([&] {
            return each_input_piece(reader, work.input, outcome, [&](const std::int16_t* s, std::size_t frames) {
                // The codec's clock covers a piece of up to 100 frames at once, and the frames are
                // written after it has stopped, so the cost of writing is not charged to the
                // codec.
                clock.time([&] {
                    for (std::size_t n = 0; n < frames; ++n) coded[n] = encode_next(encoder, s + n * frame_length);
                });
                for (std::size_t n = 0; n < frames; ++n) {
                    if (!put(coded[n])) return false;
                }
                bar.update(done += frames);
                return true;
            });
        });
    }
    bar.finish();
    add_stages(outcome, opts, "encode", loop_clock, clock);
    take_reader_notes(reader, work, outcome);
    close_audio_reader(reader);
    return conclude(outcome, ok, writer, work, finish_frame_writer, abandon_frame_writer);
}

job_outcome run_decode_job(const options& opts, const job& work)
{
    job_outcome outcome;
    if (!begin_job(outcome, "decode", work)) return outcome;
    frame_reader reader;
    std::string error;
    if (!open_frame_reader(reader, work.input, work.in_type.format, error)) {
        input_fault(outcome, work, error);
        return outcome;
    }
    audio_writer writer;
    if (!open_audio_writer(writer, work.output, work.out_type, writer_settings_of(opts), error)) {
        close_frame_reader(reader);
        output_fault(outcome, work, error);
        return outcome;
    }
    // An estimate for the progress bar. In a .bit file it divides by the largest stored frame, so
    // a file with shorter SID or untransmitted frames holds more frames than this says. A .g729
    // file of 1000 bytes gives 100. When no size above 0 is known, as may be with a pipe, the
    // total is 0.
    const std::size_t per_frame = work.in_type.format == file_format::bit ? max_stored_frame_bytes : 10;
    const std::size_t total = reader.in.size > 0 ? static_cast<std::size_t>(reader.in.size) / per_frame : 0;
    progress_bar bar(work.progress, "decode", total, progress_on(work, opts, total));
    frame_loss loss;
    const bool lossy = start_asked_loss(opts, loss);
    stage_clock clock;
    stage_clock loop_clock;
    bool ok = true;
    std::vector<coded_frame> gathered;
    frame_decoder decoder;
    start_decoder(decoder);
    std::vector<coded_frame> batch;
    std::vector<std::int16_t> out(piece_samples);
    ok = loop_clock.time([&] {
        // read_frame clears more at the end of the input. The inner loop then stops, the frames
        // already gathered are still decoded and written, and the outer loop ends after them. When
        // the input ends exactly on a batch boundary, the last batch is empty and writes no
        // samples.
        for (bool more = true; more;) {
            batch.clear();
            while (batch.size() < piece_samples / frame_length) {
                coded_frame frame;
                if (!read_frame(reader, frame, more, error)) return input_fault(outcome, work, error);
                if (!more) break;
                // The draw comes before the frame is counted and decoded, so both see it as the
                // draw left it, and lost holds the number of frames that were taken away.
                if (lossy && apply_loss(loss, frame)) ++outcome.summary.lost;
                count_frame(outcome.summary.counts, frame);
                batch.push_back(frame);
            }
            bar.update(outcome.summary.counts.total());
            // The module gets all frames in one call after the loop, so this turn has nothing to
            // decode or write. Leaving by continue still tests more, which is how the loop ends on
            // this path.
            if (opts.via_module) {
                gathered.insert(gathered.end(), batch.begin(), batch.end());
                continue;
            }
            clock.time([&] {
                for (std::size_t n = 0; n < batch.size(); ++n)
                    decode_next(decoder, batch[n], out.data() + n * frame_length);
            });
            if (!write_audio_samples(writer, out.data(), batch.size() * frame_length, error)) {
                return output_fault(outcome, work, error);
            }
        }
        return true;
    });
    if (ok && opts.via_module) {
        std::vector<std::int16_t> samples;
        ok = clock.time([&] { return module_decode(resolve_module_path(opts.module), gathered, samples, error); });
        // A refusal by the module is put down to the input, since the frames it was given came
        // from there.
        if (!ok) input_fault(outcome, work, error);
        if (ok &&
            !loop_clock.time([&] { return write_audio_samples(writer, samples.data(), samples.size(), error); })) {
            ok = output_fault(outcome, work, error);
        }
    }
    bar.finish();
    add_stages(outcome, opts, "decode", loop_clock, clock);
    close_frame_reader(reader);
    return conclude(outcome, ok, writer, work, finish_audio_writer, abandon_audio_writer);
}

job_outcome run_roundtrip_job(const options& opts, const job& work)
{
    job_outcome outcome;
    if (!begin_job(outcome, "roundtrip", work)) return outcome;
    audio_reader reader;
    if (!open_reader(opts, work, reader, outcome)) return outcome;
    std::string error;
    if (work.default_output) {
        if (!make_directory_for(work.output)) {
            close_audio_reader(reader);
            fail(outcome, work.output + ": cannot make its directory: " + std::strerror(errno));
            return outcome;
        }
        outcome.notes.push_back("no OUTPUT given: writing the decoded audio to " + work.output);
    }
    audio_writer writer;
    if (!open_audio_writer(writer, work.output, work.out_type, writer_settings_of(opts), error)) {
        close_audio_reader(reader);
        output_fault(outcome, work, error);
        return outcome;
    }
    const std::size_t total = expected_frames(reader);
    progress_bar bar(work.progress, "roundtrip", total, progress_on(work, opts, total));
    frame_loss loss;
    const bool lossy = start_asked_loss(opts, loss);
    quality::quality_meter meter;
    quality::start_quality(meter);
    stage_clock quality_clock;
    std::vector<std::int16_t> decoded;  // gathered only from the module
    // Runs inside the input loop and sees the samples before padding. The decoded side comes in
    // whole frames, so after a padded end it is the longer of the two.
    auto measure_input = [&](const std::int16_t* samples, std::size_t count) {
        quality_clock.time([&] { quality::add_quality_input(meter, samples, count); });
    };
    // Reading, resampling and writing: what the whole loop costs beyond the stages timed inside it.
    stage_clock loop_clock;
    stage_clock encode_clock;
    stage_clock decode_clock;
    bool ok = true;
    // The loss draw has no part in this branch, because check_combinations refuses --loss together
    // with --via-module. Each step runs only if the one before it went well, so the first error is
    // the one reported.
    if (opts.via_module) {
        std::vector<std::int16_t> samples;
        ok = loop_clock.time(
            [&] { return each_input_piece(reader, work.input, outcome, gather_into(samples), measure_input); });
        std::vector<coded_frame> frames;
        if (ok && !encode_clock.time(
                      [&] { return module_encode(resolve_module_path(opts.module), samples, frames, error); })) {
            ok = fail(outcome, error);
        }
        if (ok && !decode_clock.time(
                      [&] { return module_decode(resolve_module_path(opts.module), frames, decoded, error); })) {
            ok = input_fault(outcome, work, error);
        }
        for (const coded_frame& frame : frames) count_frame(outcome.summary.counts, frame);
        quality_clock.time([&] { quality::add_quality_decoded(meter, decoded.data(), decoded.size()); });
        if (ok && !write_audio_samples(writer, decoded.data(), decoded.size(), error)) {
            ok = output_fault(outcome, work, error);
        }
    } else {
        frame_encoder encoder;
        start_encoder(encoder, opts.dtx);
        frame_decoder decoder;
        start_decoder(decoder);
        std::vector<coded_frame> coded(piece_samples / frame_length);
        std::vector<std::int16_t> out(piece_samples);
        // Codes one piece in full: encode all its frames, apply the loss, decode, measure, write.
        // Encoding the whole piece ahead of the draw changes nothing in the result, as the encoder
        // takes nothing from the decoder or the draw. Encoder and decoder are captured by
        // reference and keep their state from piece to piece.
        auto code_piece = [&](const std::int16_t* s, std::size_t frames) {
            encode_clock.time([&] {
                for (std::size_t n = 0; n < frames; ++n) coded[n] = encode_next(encoder, s + n * frame_length);
            });
            for (std::size_t n = 0; n < frames; ++n) {
                if (lossy && apply_loss(loss, coded[n])) ++outcome.summary.lost;
                count_frame(outcome.summary.counts, coded[n]);
            }
            bar.update(outcome.summary.counts.total());
            decode_clock.time([&] {
                for (std::size_t n = 0; n < frames; ++n) decode_next(decoder, coded[n], out.data() + n * frame_length);
            });
            const std::size_t samples = frames * frame_length;
            quality_clock.time([&] { quality::add_quality_decoded(meter, out.data(), samples); });
            if (!write_audio_samples(writer, out.data(), samples, error)) {
                return output_fault(outcome, work, error);
            }
            return true;
        };
        ok = loop_clock.time([&] { return each_input_piece(reader, work.input, outcome, code_piece, measure_input); });
    }
    bar.finish();
    // The library's encoder and decoder run inside the input loop, so their time is part of
    // loop_clock and is taken off to leave the work on files. The module's run after that loop and
    // were never part of it.
    const double inside =
        opts.via_module ? quality_clock.seconds : encode_clock.seconds + decode_clock.seconds + quality_clock.seconds;
    outcome.summary.stages.push_back({"files", std::max(0.0, loop_clock.seconds - inside)});
    outcome.summary.stages.push_back({stage_name(opts, "encode"), encode_clock.seconds});
    outcome.summary.stages.push_back({stage_name(opts, "decode"), decode_clock.seconds});
    take_reader_notes(reader, work, outcome);
    close_audio_reader(reader);
    conclude(outcome, ok, writer, work, finish_audio_writer, abandon_audio_writer);
    // The quality figures are worked out for a kept output only; a failed job returns with its
    // error and without them.
    if (!outcome.ok) {
        return outcome;
    }
    // Finishing the meter is timed on the same clock, so the "measure" stage can be added only
    // after it. That is why it stands apart from the other three stages.
    outcome.summary.quality = quality_clock.time([&] { return quality::finish_quality(meter); });
    outcome.summary.stages.push_back({"measure", quality_clock.seconds});
    return outcome;
}

}  // namespace g729::tools
