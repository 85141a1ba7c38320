// A small module for what the host layer does beyond what codec_trelwa asks of it: refused and forgotten
// registrations, a destroy callback, console commands that fail, take arguments or offer completions.
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/vel_host.h"

// The fixed file name lets tests pick this module's lines out of the log.
#define FAKE_LOG(...) vel_log(2, "fake_module", __LINE__, __func__, __VA_ARGS__)

namespace {

int echo_new(vel_trans_pvt*)
{
    return 0;
}

// Registration does not call this, so fake_failing registers normally and fails when an instance
// is created.
int failing_new(vel_trans_pvt*)
{
    return -1;
}

// Hands its input straight back: the host emits the buffer.
int echo_framein(vel_trans_pvt* pvt, vel_frame* f)
{
    // buf_size is in bytes, samples in 16-bit units. With 160 bytes, 70 samples held and 20 more
    // would need 180, so the input is refused before anything is copied.
    if (f->samples < 0 || 2 * (pvt->samples + f->samples) > pvt->t->buf_size) return -1;
    std::memcpy(pvt->outbuf + 2 * pvt->samples, f->data, 2 * static_cast<std::size_t>(f->samples));
    // Both counts must grow together, since the host builds the frame from them: feeds of 3 and 2
    // samples leave 5 samples and 10 bytes.
    pvt->samples += f->samples;
    pvt->datalen += 2 * f->samples;
    return 0;
}

// The count shows how many samples were still uncollected when the instance went away.
void echo_destroy(vel_trans_pvt* pvt)
{
    FAKE_LOG("destroyed with %d samples\n", pvt->samples);
}

// Everything not set here stays zero, which also terminates a name cut to fit. No frame output
// callback is set, so the host makes the frames itself.
vel_translator make(const char* name, const char* format, int (*newpvt)(vel_trans_pvt*))
{
    vel_translator t{};
    std::strncpy(t.name, name, sizeof t.name - 1);
    t.src_codec = {format, VEL_MEDIA_AUDIO, 8000};
    t.dst_codec = {"slin", VEL_MEDIA_AUDIO, 8000};
    t.format = "slin";
    t.newpvt = newpvt;
    t.framein = echo_framein;
    t.destroy = echo_destroy;
    t.buffer_samples = 8000;
    t.buf_size = 160;
    t.desc_size = 24;
    return t;
}

// The twin differs from echo in nothing but its address, to test a duplicate name; alien tests a
// refused source format.
vel_translator echo = make("fake_echo", "slin", echo_new);
vel_translator echo_twin = make("fake_echo", "slin", echo_new);
vel_translator alien = make("fake_alien", "mp3", echo_new);
vel_translator failing = make("fake_failing", "slin", failing_new);
vel_translator forgotten = make("fake_forgotten", "slin", echo_new);

char* echo_command(vel_cli_entry* e, int cmd, vel_cli_args* a)
{
    if (cmd == VEL_CLI_INIT) {
        e->command = "fake echo";
        e->usage = "Usage: fake echo [words]\n";
        return nullptr;
    }
    if (cmd == VEL_CLI_GENERATE) {
        static const char* const offers[] = {"alpha", "beta"};
        // Offers are picked by index: 0 gives alpha, 1 gives beta, and null from 2 on ends the
        // list.
        return a->n < 2 ? strdup(offers[a->n]) : nullptr;
    }
    std::string line;
    for (int i = 0; i < a->argc; ++i) line += std::string(i ? "|" : "") + a->argv[i];
    vel_cli(a->fd, "%s\n", line.c_str());
    // argv[2] is the first word after "fake echo". A non-null result makes the host report status
    // 1 and print the usage.
    return a->argc > 2 && std::strcmp(a->argv[2], "fail") == 0 ? const_cast<char*>("failed") : nullptr;
}

char* short_command(vel_cli_entry* e, int cmd, vel_cli_args* a)
{
    if (cmd == VEL_CLI_INIT) {
        // A prefix of "fake echo", so the host has to choose between the two by length.
        e->command = "fake";
        e->usage = "Usage: fake\n";
        return nullptr;
    }
    if (cmd != VEL_CLI_GENERATE) vel_cli(a->fd, "short\n");
    return nullptr;
}

// The two null fields are the command and its usage, filled in by the handlers on VEL_CLI_INIT.
vel_cli_entry console_entries[] = {
    {nullptr, nullptr, "Echo words", echo_command},
    {nullptr, nullptr, "Say short", short_command},
};

int load_module();
int unload_module();

vel_module_info record = {nullptr, load_module, nullptr, unload_module, "fake_module", "For host tests", 0, 0, 0, {}};

int load_module()
{
    FAKE_LOG("console: %d\n", __vel_cli_register_multiple(console_entries, 2, record.self));
    // Order matters: echo must come before its twin for the twin to be the one refused. Results
    // are logged instead of returned, so loading succeeds despite the refusals.
    const struct {
        const char* label;
        vel_translator* translator;
    } registrations[] = {
        {"echo", &echo}, {"twin", &echo_twin}, {"alien", &alien}, {"failing", &failing}, {"forgotten", &forgotten}};
    for (const auto& r : registrations)
        FAKE_LOG("%s: %d\n", r.label, __vel_register_translator(r.translator, record.self));
    return 0;
}

// Forgets fake_forgotten on purpose: the host must withdraw it before the file goes away.
int unload_module()
{
    vel_unregister_translator(&echo);
    vel_unregister_translator(&failing);
    vel_cli_unregister_multiple(console_entries, 2);
    return 0;
}

// Runs while the library is being opened, before the host can call load_module; its counterpart
// below runs when the library is unloaded.
__attribute__((constructor)) void announce()
{
    vel_module_register(&record);
}

__attribute__((destructor)) void withdraw()
{
    vel_module_unregister(&record);
}

}  // namespace
