// Translators: registration, instances, and the frames that pass through them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/host_state.h"

using velhost::detail::host;
using velhost::detail::HostState;

namespace velhost {

namespace {

// The comparison is bounded by the 80 bytes of the name array. A registered name ends within those
// bytes, so a longer requested name that merely starts with it does not match.
bool same_name(const vel_translator* a, const char* name)
{
    return std::strncmp(a->name, name, sizeof a->name) == 0;
}

// Returns static text naming the first flaw found, or nullptr for a usable record. The terminator
// check comes first because registration later treats the name as a C string. A missing newpvt,
// frameout or destroy is no flaw: the code that calls them tests for null.
const char* describe_flaw(const vel_translator& t)
{
    if (t.name[0] == '\0' || std::memchr(t.name, '\0', sizeof t.name) == nullptr) return "a bad name";
    if (t.framein == nullptr) return "no frame input";
    if (detail::format_named(t.src_codec.name) == nullptr) return "an unknown source format";
    if (detail::format_named(t.dst_codec.name) == nullptr) return "an unknown destination format";
    // Zero passes here; Instance::create rounds an empty buffer up to one byte.
    if (t.buf_size < 0 || t.buffer_samples < 0) return "a negative buffer size";
    return nullptr;
}

}  // namespace

namespace detail {

// pvt.host_data points back at this record, so it must keep its address for as long as the
// instance lives.
struct InstanceData {
    vel_trans_pvt pvt{};
    vel_frame out{};  // the outgoing frame that vel_trans_frameout fills
    // Stays null until the instance has been counted in live_instances, which tells the destructor
    // whether there is a count to take back.
    vel_module* module = nullptr;
};

}  // namespace detail

Instance::Instance() : impl_(std::make_unique<detail::InstanceData>()) {}

// The names are copied under the lock, so the result stays usable when a translator is withdrawn
// afterwards.
std::vector<std::string> translator_names()
{
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    std::vector<std::string> names;
    for (const auto& registration : state.translators) names.emplace_back(registration.translator->name);
    return names;
}

const vel_translator* find_translator(const std::string& name)
{
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    for (const auto& registration : state.translators) {
        if (same_name(registration.translator, name.c_str())) return registration.translator;
    }
    return nullptr;
}

// Affects later registrations only; a translator already in the list stays there. A second call
// for the same name replaces the earlier result.
void refuse_registration(const std::string& translator_name, int result)
{
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    state.refusals[translator_name] = result;
}

void clear_refusals()
{
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    state.refusals.clear();
}

// Any early return destroys the half-built instance, and the destructor then releases whatever had
// been acquired by that point.
std::unique_ptr<Instance> Instance::create(const std::string& translator, std::string* error)
{
    auto fail = [error](const std::string& text) {
        if (error != nullptr) *error = text;
        return std::unique_ptr<Instance>();
    };
    std::unique_ptr<Instance> instance(new Instance);
    detail::InstanceData& impl = *instance->impl_;
    {
        HostState& state = host();
        std::lock_guard<std::mutex> lock(state.registry);
        const auto found = std::find_if(state.translators.begin(), state.translators.end(),
                                        [&](const auto& r) { return same_name(r.translator, translator.c_str()); });
        if (found == state.translators.end()) return fail("no translator named " + translator);
        impl.pvt.t = found->translator;
        impl.module = found->module;
        // Counted under the same lock as the lookup, so no other holder of the lock sees the
        // translator chosen but its module uncounted. The lock ends before newpvt runs, because
        // the callback may call host functions that take this non-recursive mutex.
        ++state.live_instances[impl.module];
    }
    // calloc: zeroed, and aligned for any of the codec's state records.
    impl.pvt.pvt = std::calloc(1, std::max<std::size_t>(impl.pvt.t->desc_size, 1));
    // At least one byte is requested, since calloc may return null for zero bytes and that would
    // be mistaken for exhausted memory.
    impl.pvt.outbuf = static_cast<unsigned char*>(std::calloc(1, std::max(impl.pvt.t->buf_size, 1)));
    // Must be set before any callback runs: vel_trans_frameout receives only the pvt and finds the
    // outgoing frame through this pointer.
    impl.pvt.host_data = &impl;
    if (impl.pvt.pvt == nullptr || impl.pvt.outbuf == nullptr) return fail("out of memory");
    if (impl.pvt.t->newpvt != nullptr && impl.pvt.t->newpvt(&impl.pvt) != 0) {
        impl.pvt.t = nullptr;  // never created: no destroy callback
        return fail("creation of " + translator + " failed");
    }
    return instance;
}

// The destroy callback comes first, while the private area and output buffer still exist. The
// module's count drops last, after its code has finished with the instance.
Instance::~Instance()
{
    if (!impl_) return;
    if (impl_->pvt.t != nullptr && impl_->pvt.t->destroy != nullptr) impl_->pvt.t->destroy(&impl_->pvt);
    std::free(impl_->pvt.pvt);
    std::free(impl_->pvt.outbuf);
    if (impl_->module != nullptr) {
        HostState& state = host();
        std::lock_guard<std::mutex> lock(state.registry);
        if (--state.live_instances[impl_->module] == 0) state.live_instances.erase(impl_->module);
    }
}

// The callback takes a non-const frame, so it gets a copy: changes to the fields do not reach the
// caller, though the data pointer is shared.
int Instance::feed(const vel_frame& frame)
{
    vel_frame borrowed = frame;
    return impl_->pvt.t->framein(&impl_->pvt, &borrowed);
}

int Instance::feed_samples(const std::int16_t* samples, int count)
{
    const vel_frame frame{
        VEL_FRAME_VOICE, detail::format_named(impl_->pvt.t->src_codec.name), 2 * count, count, "velhost", samples};
    return feed(frame);
}

// Counts 80 samples for each whole 10 bytes, and a shorter tail adds none: 22 bytes give 160
// samples. The full length is still passed on, so g729tolin_framein, which goes by datalen,
// decodes the 2-byte tail as well.
int Instance::feed_bytes(const std::uint8_t* bytes, int length)
{
    const vel_frame frame{VEL_FRAME_VOICE, detail::format_named(impl_->pvt.t->src_codec.name),
                          length,          80 * (length / 10),
                          "velhost",       bytes};
    return feed(frame);
}

const vel_frame* Instance::collect()
{
    vel_trans_pvt& pvt = impl_->pvt;
    if (pvt.t->frameout != nullptr) return pvt.t->frameout(&pvt);
    return vel_trans_frameout(&pvt, 0, 0);
}

// Appends to out without clearing it and returns the number of frames, not bytes. With 250 samples
// waiting, lintog729 yields one frame of 30 bytes, then nullptr for the 10 samples left, so the
// result is 1.
int Instance::collect_into(std::vector<std::uint8_t>& out)
{
    int frames = 0;
    while (const vel_frame* frame = collect()) {
        const auto* bytes = static_cast<const std::uint8_t*>(frame->data);
        // Copied before the next collect, which may reuse both the frame and its buffer.
        out.insert(out.end(), bytes, bytes + frame->datalen);
        ++frames;
        // A translator without frame output hands over its whole buffer at once.
        if (impl_->pvt.t->frameout == nullptr) break;
    }
    return frames;
}

vel_trans_pvt& Instance::pvt()
{
    return impl_->pvt;
}

const vel_translator& Instance::translator() const
{
    return *impl_->pvt.t;
}

}  // namespace velhost

extern "C" VEL_API int __vel_register_translator(vel_translator* t, vel_module* mod)
{
    if (t == nullptr) return -1;
    if (const char* flaw = velhost::describe_flaw(*t)) {
        VELHOST_LOG(3, "Translator refused: %s\n", flaw);
        return -1;
    }
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    if (!velhost::detail::is_known_module(state, mod)) {
        VELHOST_LOG(3, "Translator %s from an unknown module\n", t->name);
        return -1;
    }
    // Looked up before the duplicate check, so a requested refusal wins even for a name already
    // registered. The stored result goes back unchanged: 5 for lintog729 makes load_module compute
    // 0 | 5 and withdraw everything.
    const auto refusal = state.refusals.find(t->name);
    if (refusal != state.refusals.end()) {
        VELHOST_LOG(1, "Translator %s refused on request (%d)\n", t->name, refusal->second);
        return refusal->second;
    }
    for (const auto& registration : state.translators) {
        // Names must be unique because find_translator and Instance::create select by name alone.
        if (registration.translator == t || velhost::same_name(registration.translator, t->name)) {
            VELHOST_LOG(3, "Translator %s already registered\n", t->name);
            return -1;
        }
    }
    state.translators.push_back({t, mod});
    VELHOST_LOG(1, "Registered translator %s\n", t->name);
    return 0;
}

// Matches by address, not by name, and reads t only once it is found, so a null or unregistered
// pointer just gives -1. load_module relies on this when it withdraws both translators after one
// was refused.
extern "C" VEL_API int vel_unregister_translator(vel_translator* t)
{
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    const auto found = std::find_if(state.translators.begin(), state.translators.end(),
                                    [t](const auto& registration) { return registration.translator == t; });
    if (found == state.translators.end()) return -1;
    state.translators.erase(found);
    VELHOST_LOG(1, "Unregistered translator %s\n", t->name);
    return 0;
}

extern "C" VEL_API vel_frame* vel_trans_frameout(vel_trans_pvt* pvt, int datalen, int samples)
{
    if (pvt == nullptr || pvt->host_data == nullptr) return nullptr;
    auto& impl = *static_cast<velhost::detail::InstanceData*>(pvt->host_data);
    // After g729tolin decodes 20 bytes, a call with 0, 0 emits 320 bytes and 160 samples and
    // clears both counts, so the next input is decoded to the start of outbuf. lintog729 passes
    // its own figures instead, which keeps its leftover input samples counted.
    if (datalen == 0) {
        datalen = pvt->datalen;
        pvt->datalen = 0;
    }
    if (samples == 0) {
        samples = pvt->samples;
        pvt->samples = 0;
    }
    if (datalen == 0 && samples == 0) return nullptr;
    // The frame points into outbuf without copying, so later output written there changes what an
    // earlier frame shows.
    impl.out = vel_frame{VEL_FRAME_VOICE, velhost::detail::format_named(pvt->t->dst_codec.name),
                         datalen,         samples,
                         pvt->t->name,    pvt->outbuf};
    return &impl.out;
}
