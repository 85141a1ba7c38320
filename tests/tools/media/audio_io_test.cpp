/*
 * Checks how audio and byte files are named, converted, read and written, using a scratch folder
 * that each fixture test fills and then lists. Samples go out through a writer and come back
 * through a reader, exactly for lossless formats and by length for Ogg. The later tests follow the
 * temporary file behind an output: it must turn into the final file, or vanish on failure, on a
 * signal or at the next run. Those tests fork, because a signal, a change of user or a held lock
 * has to belong to a separate process, and they report back through exit statuses and pipes.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/test_support.h"
#include "support/whole_files.h"
#include "tools/capture/stereo_audio.h"
#include "tools/media/byte_files.h"
#include "tools/media/file_types.h"
#include "tools/media/whole_audio.h"

namespace {

using g729::tools::file_format;

using AudioFiles = g729_cli::ScratchDir;

TEST(FileTypes, NamesAndExtensionsMapToFormats)
{
    struct name_case {
        const char* name;
        bool known;
        file_format format;
    };
    // In the rows marked unknown the format is a filler that is never compared, since the lookup
    // must return no value for them. Upper-case names are listed to show that case does not
    // matter.
    const std::vector<name_case> cases = {
        {"wav", true, file_format::audio},  {"WAV", true, file_format::audio}, {"flac", true, file_format::audio},
        {"aiff", true, file_format::audio}, {"aif", true, file_format::audio}, {"raw", true, file_format::raw},
        {"sln", true, file_format::raw},    {"PCM", true, file_format::raw},   {"bit", true, file_format::bit},
        {"g729", true, file_format::g729},  {"xyz", false, file_format::raw},  {"", false, file_format::raw},
    };
    for (const name_case& c : cases) {
        const auto type = g729::tools::file_type_from_name(c.name);
        ASSERT_EQ(c.known, type.has_value()) << c.name;
        if (type) {
            EXPECT_EQ(c.format, type->format) << c.name;
        }
    }
    // Only the part after the last dot of the last path component counts: the dot in dir.d gives
    // no extension to noext, and a leading dot marks a hidden name.
    EXPECT_EQ("wav", g729::tools::extension_of("dir.d/a.b.wav"));
    EXPECT_EQ("", g729::tools::extension_of("dir.d/noext"));
    EXPECT_EQ("", g729::tools::extension_of(".hidden"));
}

TEST(RawSamples, LittleEndianBothWaysAndOddLengthIsAFault)
{
    const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234};
    const std::vector<std::uint8_t> bytes = g729::tools::format_raw_samples(samples);
    // The low byte comes first: 0x1234 becomes 34 12 and -32768, which is 0x8000, becomes 00 80.
    // The extremes and -1 show that the sign survives.
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12}), bytes);
    std::vector<std::int16_t> back;
    std::string error;
    ASSERT_TRUE(g729::tools::parse_raw_samples(bytes, back, error));
    EXPECT_EQ(samples, back);
    std::vector<std::uint8_t> odd = bytes;
    odd.push_back(7);
    EXPECT_FALSE(g729::tools::parse_raw_samples(odd, back, error));
    // Six samples are 12 bytes, so the extra one sits at offset 12, and the message must point to
    // it.
    EXPECT_NE(std::string::npos, error.find("byte 12")) << error;
}

TEST(RawSamples, PaddingCompletesTheLastFrameOnly)
{
    struct pad_case {
        std::size_t length;
        int zeros;
    };
    // The zeros needed are (80 - length % 80) % 80: 4001 is 50 frames and one sample, so 79 are
    // added, while 0 and 80 are whole already and get none.
    for (const pad_case& c : std::vector<pad_case>{{0, 0}, {1, 79}, {79, 1}, {80, 0}, {81, 79}, {4001, 79}}) {
        std::vector<std::int16_t> samples(c.length, 5);
        EXPECT_EQ(c.zeros, g729::tools::pad_to_frames(samples)) << c.length;
        ASSERT_EQ(c.length + static_cast<std::size_t>(c.zeros), samples.size());
        // The fill value 5 differs from the padding, so a zero here can only have been added.
        for (std::size_t n = c.length; n < samples.size(); ++n) {
            EXPECT_EQ(0, samples[n]);
        }
    }
}

TEST_F(AudioFiles, AudioAt8kMonoKeepsEverySampleThroughWavAndFlac)
{
    const std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
    ASSERT_FALSE(speech.empty());
    for (const char* name : {"speech.wav", "speech.flac", "speech.raw"}) {
        const auto type = g729::tools::file_type_from_name(g729::tools::extension_of(name));
        ASSERT_TRUE(type);
        std::string error;
        ASSERT_TRUE(g729::tools::write_audio(path(name), *type, speech, error)) << error;
        std::vector<std::int16_t> back;
        std::vector<std::string> notes;
        ASSERT_TRUE(g729::tools::read_audio(path(name), *type, back, notes, error)) << error;
        EXPECT_EQ(speech, back) << name;
        // Notes report conversions, so 8 kHz mono input must give none.
        EXPECT_TRUE(notes.empty()) << name;
    }
    // Written with the usual permissions and with no temporary file left behind.
    EXPECT_EQ(3u, entries().size());
}

TEST_F(AudioFiles, StereoAt44kIsMixedAndResampled)
{
    // A 440 Hz tone in the left channel only and silence in the right: the mono mix has half its amplitude.
    const int rate = 44100;
    const int frames = rate;  // one second
    std::vector<double> interleaved(2 * frames);
    for (int n = 0; n < frames; ++n) {
        // Even positions are the left channel. The right one keeps the zeros the vector was
        // created with.
        interleaved[2 * n] = 0.5 * std::sin(2.0 * M_PI * 440.0 * n / rate);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path("tone.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(frames, sf_writef_double(file, interleaved.data(), frames));
    sf_close(file);

    std::vector<std::int16_t> samples;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(g729::tools::read_audio(path("tone.wav"), {file_format::audio, 0}, samples, notes, error)) << error;
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ("mixed 2 channels to mono", notes[0]);
    EXPECT_EQ("resampled 44100 Hz to 8000 Hz", notes[1]);
    // 44100 samples at 44100 Hz are one second, thus 8000 at 8 kHz. The two samples of slack are
    // for rounding at the ends of the resampler.
    ASSERT_NEAR(8000.0, static_cast<double>(samples.size()), 2.0);
    // Away from the edges the result is the tone at 8 kHz: 0.25 of full scale, 440 Hz, at some phase.
    double energy = 0.0;
    // 400 samples, or 50 ms, are left out at each end, where the resampling filter sees the tone
    // start and stop.
    for (int n = 400; n < 7600; ++n) {
        energy += static_cast<double>(samples[n]) * samples[n];
    }
    // The resampler's delay shifts the tone by an unknown phase, so every phase is tried and the
    // best fit kept. A step of 0.005 radians leaves at most 0.0025 radians of mismatch, a relative
    // error energy of about 6e-6, far below the limit of 1e-3.
    double error_energy = energy;
    for (double phase = 0.0; phase < 2.0 * M_PI; phase += 0.005) {
        double e = 0.0;
        for (int n = 400; n < 7600; ++n) {
            // The left peak of 0.5 averaged with silence gives 0.25, or 8192 in 16-bit samples.
            const double expected = 0.25 * 32768.0 * std::sin(2.0 * M_PI * 440.0 * n / 8000.0 + phase);
            e += (samples[n] - expected) * (samples[n] - expected);
        }
        error_energy = std::min(error_energy, e);
    }
    // An error of a thousandth of the energy means 30 dB, so a wrong level, a wrong pitch or
    // audible aliasing would all fail.
    EXPECT_LT(error_energy, energy * 1e-3);
}

TEST_F(AudioFiles, UnreadableOrUnknownInputNamesTheFile)
{
    {
        // The enclosing braces close the stream, so the text is on disk before the reader opens
        // the file.
        std::ofstream junk(path("junk.wav"));
        junk << "this is not audio";
    }
    struct input_case {
        std::string file;
        g729::tools::file_type type;
        const char* message_part;
    };
    const std::vector<input_case> cases = {
        {path("absent.wav"), {file_format::audio, 0}, "cannot read: No such file"},
        {path("absent.raw"), {file_format::raw, 0}, "cannot read: No such file"},
        {path("junk.wav"), {file_format::audio, 0}, "not a known audio"},
    };
    for (const input_case& c : cases) {
        std::vector<std::int16_t> samples;
        std::vector<std::string> notes;
        std::string error;
        EXPECT_FALSE(g729::tools::read_audio(c.file, c.type, samples, notes, error));
        // Position 0 means that the message begins with the path, so a user with many inputs can
        // tell which one failed.
        EXPECT_EQ(0u, error.find(c.file)) << error;
        EXPECT_NE(std::string::npos, error.find(c.message_part)) << error;
    }
}

TEST_F(AudioFiles, LongAudioGoesToOggInPieces)
{
    // Five minutes in one call once overflowed libvorbis's stack (at 200 s it did not).
    std::vector<std::int16_t> samples(300 * 8000);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        // 0.05 radians per sample is a tone of about 64 Hz with a peak of 8000, well inside the
        // 16-bit range.
        samples[n] = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(0.05 * static_cast<double>(n))));
    }
    const auto type = g729::tools::file_type_from_name("ogg");
    ASSERT_TRUE(type.has_value());
    std::string error;
    ASSERT_TRUE(g729::tools::write_audio(path("long.ogg"), *type, samples, error)) << error;
    EXPECT_EQ(std::vector<std::string>{"long.ogg"}, entries());
    std::vector<std::int16_t> back;
    std::vector<std::string> notes;
    ASSERT_TRUE(g729::tools::read_audio(path("long.ogg"), *type, back, notes, error)) << error;
    // Vorbis is lossy, so the length is compared and not the samples. 300 seconds at 8 kHz are
    // 2400000 samples, none of which may be lost between pieces.
    EXPECT_EQ(samples.size(), back.size());
    // The two directions of a call, interleaved.
    g729::tools::capture::call_side left;
    g729::tools::capture::call_side right;
    // Both sides get the same samples and so the same length.
    for (g729::tools::capture::call_side* side : {&left, &right}) {
        ASSERT_TRUE(g729::tools::capture::open_call_side(*side, error)) << error;
        ASSERT_TRUE(g729::tools::capture::append_call_side(*side, samples.data(), samples.size(), error)) << error;
    }
    g729::tools::audio_writer writer;
    g729::tools::writer_settings stereo;
    stereo.channels = 2;
    ASSERT_TRUE(g729::tools::open_audio_writer(writer, path("stereo.ogg"), *type, stereo, error)) << error;
    ASSERT_TRUE(g729::tools::capture::write_call_sides(writer, left, right, error)) << error;
    // Finishing comes before the read below, which needs the complete file under its final name.
    // The sides are closed only after their audio has been written.
    ASSERT_TRUE(g729::tools::finish_audio_writer(writer, error)) << error;
    g729::tools::capture::close_call_side(left);
    g729::tools::capture::close_call_side(right);
    ASSERT_TRUE(g729::tools::read_audio(path("stereo.ogg"), *type, back, notes, error)) << error;
    // The reader mixes the two channels to mono, so the count is that of one side and not twice as
    // many.
    EXPECT_EQ(samples.size(), back.size());
}

TEST_F(AudioFiles, AtomicWriteReplacesWholeOrNotAtAll)
{
    std::string error;
    ASSERT_TRUE(g729::tools::write_file_atomically(path("out.bin"), {1, 2, 3}, error)) << error;
    // The second write is shorter than the first, so leftover bytes would show if the old file had
    // been overwritten in place without being cut.
    ASSERT_TRUE(g729::tools::write_file_atomically(path("out.bin"), {4, 5}, error)) << error;
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(g729::tools::read_file_bytes(path("out.bin"), data, error));
    EXPECT_EQ((std::vector<std::uint8_t>{4, 5}), data);
    // A single entry shows that neither write left its temporary behind.
    EXPECT_EQ(1u, entries().size());

    EXPECT_FALSE(g729::tools::write_file_atomically(path("no/such/dir/out.bin"), {1}, error));
    EXPECT_EQ(0u, error.find(path("no/such/dir/out.bin"))) << error;
    // A directory in the way: the rename fails and the temporary file is removed.
    ASSERT_EQ(0, mkdir(path("taken").c_str(), 0700));
    EXPECT_FALSE(g729::tools::write_file_atomically(path("taken"), {1}, error));
    // The two entries are out.bin and the directory taken. A third would be the temporary of the
    // failed write.
    EXPECT_EQ(2u, entries().size());
    // Devices are written in place rather than replaced.
    EXPECT_TRUE(g729::tools::write_file_atomically("/dev/null", {1, 2}, error)) << error;
}

// Runs work in a child process, as an ordinary user if asked (nobody, when the tests run as root);
// the child's exit status is work's count of failed checks, so the checks are made in the child.
int in_new_process(const std::function<int()>& work, bool ordinary_user)
{
    // The child gets a copy of the parent's memory, so work can read captured variables, but what
    // it changes there is lost. Only the exit status comes back.
    const pid_t child = fork();
    if (child == 0) {
        // The group is dropped first, because after setuid the process no longer has the right to
        // change it. Status 100 reports that the change of user failed.
        if (ordinary_user && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        // _exit skips the exit handlers and stream flushing inherited from the test process, which
        // must run once, in the parent.
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 200 stands for a child that ended by a signal, so a crash cannot pass for zero failed
    // checks.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

std::string slurp_file(const std::string& name)
{
    return g729_cli::slurp(name);
}

TEST_F(AudioFiles, WritingThroughATemporaryGrantsNoMoreThanOpeningTheOutput)
{
    // Folders that all may write in, sticky and not, and in them files of this user and another's.
    ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
    // Without root there is no second user to play the owner, so the checks on another user's
    // files are left out.
    const bool root = geteuid() == 0;
    const std::string open_dir = path("open");
    const std::string sticky_dir = path("sticky");
    for (const std::string& d : {open_dir, sticky_dir}) ASSERT_EQ(0, mkdir(d.c_str(), 0777));
    // The umask cuts the mode given to mkdir, so the modes are set again here. The sticky bit lets
    // only the owner of a file, or of the folder, rename over it or delete it.
    ASSERT_EQ(0, chmod(open_dir.c_str(), 0777));
    ASSERT_EQ(0, chmod(sticky_dir.c_str(), 01777));
    // The unnamed stream is destroyed at the end of its statement, so the text is written before
    // the mode is taken down to read-only.
    auto make = [](const std::string& name, mode_t mode) {
        std::ofstream(name) << "old";
        return chmod(name.c_str(), mode) == 0;
    };
    if (root) {
        // Another user's files (root's, as seen by nobody): one only it may write, one all may.
        ASSERT_TRUE(make(open_dir + "/theirs", 0644));
        ASSERT_TRUE(make(sticky_dir + "/theirs", 0644));
        ASSERT_TRUE(make(sticky_dir + "/shared", 0666));
    }
    // The checks run as an ordinary user because root may write to a file whatever its mode, and
    // the refusals below would not happen.
    const int failures = in_new_process(
        [&] {
            int failed = 0;
            auto check = [&failed](bool ok, const char* what) {
                if (!ok) {
                    std::fprintf(stderr, "failed: %s\n", what);
                    ++failed;
                }
            };
            std::string error;
            for (const std::string& d : {open_dir, sticky_dir}) {
                const std::string mine = d + "/read-only";
                make(mine, 0444);
                // The folder allows a rename over this file even though its mode forbids writing,
                // so the refusal has to come from looking at the file itself.
                check(!g729::tools::write_file_atomically(mine, {'n', 'e', 'w'}, error), "a read-only file is refused");
                check(error.find("Permission denied") != std::string::npos, "with the reason open gives");
                check(slurp_file(mine) == "old", "and left as it was");
                const std::string kept = d + "/group-only";
                make(kept, 0640);
                check(g729::tools::write_file_atomically(kept, {'n', 'e', 'w'}, error), "a writable file is replaced");
                struct stat info {};
                // The mask drops the file type and keeps the permission, setuid, setgid and sticky
                // bits. A temporary renamed into place would otherwise bring its own mode instead
                // of 0640.
                check(stat(kept.c_str(), &info) == 0 && (info.st_mode & 07777) == 0640, "keeping its mode");
            }
            if (root) {
                for (const std::string& d : {open_dir, sticky_dir}) {
                    // In the open folder the rename alone would succeed, since the folder is
                    // writable by all. In the sticky one the kernel would refuse it.
                    check(!g729::tools::write_file_atomically(d + "/theirs", {'n', 'e', 'w'}, error),
                          "another user's file is not replaced");
                    check(slurp_file(d + "/theirs") == "old", "and left as it was");
                }
                // Writable by all: written as opening it would, in place, owner and mode unchanged.
                const std::string shared = sticky_dir + "/shared";
                // The sticky folder forbids replacing a file of root's, while mode 0666 allows
                // writing it, so writing in place is the one way to succeed.
                check(g729::tools::write_file_atomically(shared, {'n', 'e', 'w'}, error), "a shared file is written");
                check(slurp_file(shared) == "new", "with the new bytes");
                struct stat info {};
                check(stat(shared.c_str(), &info) == 0 && info.st_uid == 0 && (info.st_mode & 07777) == 0666,
                      "its owner and mode unchanged");
            }
            return failed;
        },
        true);
    EXPECT_EQ(0, failures);
}

// Hidden names are listed too, which matters because the temporaries begin with a dot. Sorting
// makes the result comparable, as readdir gives no order.
std::vector<std::string> names_in(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* d = opendir(directory.c_str());
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(AudioFiles, ASignalRemovesEveryTemporaryHoweverManyAreOpen)
{
    // More outputs at once than the old handler's table had slots (256), as a batch with --jobs 400.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::vector<int> signals = {SIGTERM, SIGHUP};  // a sanitizer keeps the fatal ones
#else
    const std::vector<int> signals = {SIGTERM, SIGSEGV, SIGABRT};
#endif
    for (const int signal_number : signals) {
        const pid_t child = fork();
        if (child == 0) {
            // Called in the child, so the signal handling of the test process stays as it is.
            g729::tools::remove_temporaries_on_signals();
            std::vector<g729::tools::output_file> outputs(400);
            std::string error;
            for (std::size_t n = 0; n < outputs.size(); ++n) {
                // The outputs are neither finished nor abandoned, so all 400 temporaries exist
                // when the signal arrives. Status 1 tells a failed open from a signal that did not
                // kill.
                if (!g729::tools::open_output(outputs[n], path("out" + std::to_string(n)), error)) _exit(1);
            }
            raise(signal_number);
            // Reached only if the signal did not end the process.
            _exit(2);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // The process must still die by the same signal after the clean-up, so that a shell or a
        // parent process sees the true cause.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number << " " << status;
        EXPECT_EQ(std::vector<std::string>{}, names_in(dir_)) << signal_number;
    }
}

TEST_F(AudioFiles, ATemporaryLeftByAKilledRunIsRemovedByTheNextRunIntoThatFolder)
{
    // SIGKILL cannot be caught: the run leaves its temporary, under a name the next run knows.
    const pid_t child = fork();
    if (child == 0) {
        g729::tools::output_file out;
        std::string error;
        if (!g729::tools::open_output(out, path("killed.wav"), error)) _exit(1);
        // Nothing in the process runs after this, so neither a handler nor a destructor can remove
        // the temporary.
        kill(getpid(), SIGKILL);
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::vector<std::string> left = names_in(dir_);
    // The one entry is the temporary. The name killed.wav does not exist yet, since the output was
    // never finished.
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(0u, left[0].find(".g729-partial-")) << left[0];
    // A temporary of a run still writing (locked by it) is not touched, however old: that run holds
    // its output open until this process closes the pipe it waits on.
    int hold[2];
    // The writer reports on ready once its output is open, and then waits on hold until the parent
    // lets it go.
    int ready[2];
    ASSERT_EQ(0, pipe(hold));
    ASSERT_EQ(0, pipe(ready));
    const pid_t writer = fork();
    if (writer == 0) {
        g729::tools::output_file out;
        std::string error;
        const char ok = g729::tools::open_output(out, path("live.wav"), error) ? 'y' : 'n';
        // The writer holds its own copy of the write end from the fork. While that is open, the
        // read below would never see the end of the pipe.
        close(hold[1]);
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        char c = 0;
        // No byte is ever sent: read blocks, and returns 0 once the last write end is closed.
        while (::read(hold[0], &c, 1) > 0) {
        }
        g729::tools::abandon_output(out);
        _exit(0);
    }
    close(hold[0]);
    char ok = 0;
    // Blocks until the writer has its temporary in place, so the listing below cannot run too
    // early.
    ASSERT_EQ(1, ::read(ready[0], &ok, 1));
    ASSERT_EQ('y', ok);
    const std::vector<std::string> both = names_in(dir_);
    ASSERT_EQ(2u, both.size());
    // The list is sorted by name and not by age, so the live temporary is whichever is not the
    // killed run's.
    const std::string live = both[0] == left[0] ? both[1] : both[0];
    // Both temporaries are set back by an hour, so age cannot tell them apart and only the lock
    // can save the live one.
    const struct timespec old_times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const std::string& name : names_in(dir_)) {
        ASSERT_EQ(0, utimensat(AT_FDCWD, path(name).c_str(), old_times, 0));
    }
    // The next run (a new process) writing into the folder clears what the killed one left.
    const int next = in_new_process(
        [&] {
            std::string e;
            return g729::tools::write_file_atomically(path("next.wav"), {1}, e) ? 0 : 1;
        },
        false);
    EXPECT_EQ(0, next);
    const std::vector<std::string> after = names_in(dir_);
    EXPECT_EQ(std::find(after.begin(), after.end(), left[0]), after.end()) << left[0];
    EXPECT_NE(std::find(after.begin(), after.end(), live), after.end()) << live;
    // The child of in_new_process had a copy of this write end too, but it has exited, so this
    // closes the last one and the writer wakes, abandons its output and exits.
    close(hold[1]);
    waitpid(writer, &status, 0);
    // The wait above ensures that the writer has finished its removal. live.wav never appears,
    // because its output was abandoned.
    EXPECT_EQ(std::vector<std::string>{"next.wav"}, names_in(dir_));
}

}  // namespace
