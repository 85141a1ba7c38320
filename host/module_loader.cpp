// Opening and closing module files, and the records their constructors announce.
#include <dlfcn.h>

#include <algorithm>

#include "host/host_state.h"

using velhost::detail::host;
using velhost::detail::HostState;

namespace velhost {

namespace {

// Takes a module file from dlopen through its load and unload entries to dlclose. While dlopen
// runs, the file's constructor calls vel_module_register, and open picks the new record out of
// announced_during_open; vel_module_unregister takes the record back when the module's destructor
// runs. The lifecycle lock is taken before the registry lock. The dlopen call and the load, reload
// and unload entries run without the registry lock, because the registration functions they call
// need it.
void set_error(std::string* error, const std::string& text)
{
    if (error != nullptr) *error = text;
}

// Drops every registration of `module` that its unload left behind: those records are about to be unmapped.
void withdraw_leftovers(HostState& state, const vel_module* module)
{
    // The log lines below are written with this lock held, so a log sink must not call anything
    // that takes the registry lock.
    std::lock_guard<std::mutex> lock(state.registry);
    for (const auto& r : state.translators) {
        if (r.module == module) VELHOST_LOG(3, "Translator %s left registered; withdrawn\n", r.translator->name);
    }
    for (const auto& r : state.console) {
        if (r.module == module) VELHOST_LOG(3, "Console command '%s' left registered; withdrawn\n", r.entry->command);
    }
    state.translators.erase(std::remove_if(state.translators.begin(), state.translators.end(),
                                           [module](const auto& r) { return r.module == module; }),
                            state.translators.end());
    state.console.erase(std::remove_if(state.console.begin(), state.console.end(),
                                       [module](const auto& r) { return r.module == module; }),
                        state.console.end());
}

}  // namespace

std::unique_ptr<Module> Module::open(const std::string& path, std::string* error)
{
    HostState& state = host();
    std::lock_guard<std::mutex> lifecycle(state.lifecycle);
    {
        // Drops announcements left from before this call, so that only this file's are counted.
        // The lock is released again before dlopen, whose constructors need it in
        // vel_module_register.
        std::lock_guard<std::mutex> lock(state.registry);
        state.announced_during_open.clear();
    }
    void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        const char* reason = ::dlerror();
        set_error(error, reason ? reason : "dlopen failed");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(state.registry);
    // dlopen returns the same handle for a file that is already open and does not run its
    // constructors again. Testing the handle first keeps such a file from being reported as
    // announcing no record.
    if (std::find(state.open_files.begin(), state.open_files.end(), dl) != state.open_files.end()) {
        ::dlclose(dl);  // only drops the reference this call added
        set_error(error, path + " is already open");
        return nullptr;
    }
    if (state.announced_during_open.size() != 1) {
        const bool none = state.announced_during_open.empty();
        state.announced_during_open.clear();
        ::dlclose(dl);
        set_error(error, path + (none ? " announces no module record" : " announces more than one module record"));
        return nullptr;
    }
    // The constructor is private, out of reach of std::make_unique.
    std::unique_ptr<Module> module(new Module);
    module->dl_ = dl;
    module->record_ = state.announced_during_open.front()->info;
    state.announced_during_open.clear();
    state.open_files.push_back(dl);
    return module;
}

Module::~Module()
{
    close();
}

int Module::load()
{
    if (!is_open()) return -1;
    std::lock_guard<std::mutex> lifecycle(host().lifecycle);
    if (loaded_) return 0;
    // A record without a load entry counts as loaded, and a nonzero result leaves loaded_ false so
    // that load can be tried again.
    const int result = record_->load ? record_->load() : 0;
    loaded_ = result == 0;
    return result;
}

// Neither consults nor changes loaded_; a record without a reload entry gives 0.
int Module::reload()
{
    if (!is_open()) return -1;
    std::lock_guard<std::mutex> lifecycle(host().lifecycle);
    return record_->reload ? record_->reload() : 0;
}

int Module::unload()
{
    if (!is_open()) return -1;
    HostState& state = host();
    std::lock_guard<std::mutex> lifecycle(state.lifecycle);
    {
        std::lock_guard<std::mutex> lock(state.registry);
        // A handle with no count in the map has no live instances.
        const auto live = state.live_instances.find(record_->self);
        if (live != state.live_instances.end() && live->second > 0) {
            VELHOST_LOG(3, "Module %s has %d live translator instances; not unloaded\n", record_->name, live->second);
            return -1;
        }
    }
    const int result = record_->unload ? record_->unload() : 0;
    // Cleared whatever the entry returned, so a failing unload entry does not keep close from
    // going on.
    loaded_ = false;
    return result;
}

bool Module::close(std::string* error)
{
    if (!is_open()) return true;
    if (loaded_) {
        // Called before the lifecycle lock is taken below, because unload takes that non-recursive
        // lock itself.
        unload();
        // The result of unload cannot tell a refusal from an entry that returned -1, but loaded_
        // can: it stays true only when unload was refused.
        if (loaded_) {
            set_error(error, "unload refused while translator instances are alive");
            return false;
        }
    }
    HostState& state = host();
    std::lock_guard<std::mutex> lifecycle(state.lifecycle);
    // Kept as a bare address for the search after dlclose, where it is compared but not read
    // through.
    const vel_module_info* record = record_;
    vel_module* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.registry);
        handle = detail::find_module(state, record);
        // Checked here as well, because a module that is not loaded skips the check in unload.
        const auto live = state.live_instances.find(handle);
        if (live != state.live_instances.end() && live->second > 0) {
            set_error(error, "translator instances still alive");
            return false;
        }
    }
    // Must precede dlclose, because it logs names that lie in the module's memory. It takes the
    // registry lock itself, so the block above has to end first.
    withdraw_leftovers(state, handle);
    ::dlclose(dl_);
    // Taken only after dlclose, since the module's destructor needs this lock in
    // vel_module_unregister.
    std::lock_guard<std::mutex> lock(state.registry);
    state.open_files.erase(std::remove(state.open_files.begin(), state.open_files.end(), dl_), state.open_files.end());
    dl_ = nullptr;
    record_ = nullptr;
    // The destructor should have withdrawn the record; if it did not, the record's memory is gone all the same.
    const auto still =
        std::find_if(state.modules.begin(), state.modules.end(), [record](const auto& m) { return m->info == record; });
    // Even when this returns false the module is closed: dl_ is already null, and a further close
    // returns true. The earlier refusals leave it open, so close can be tried again.
    if (still != state.modules.end()) {
        state.modules.erase(still);
        set_error(error, "module did not withdraw its record when closed");
        return false;
    }
    return true;
}

bool Module::is_loaded() const
{
    return loaded_;
}

bool Module::is_open() const
{
    return dl_ != nullptr;
}

const vel_module_info& Module::info() const
{
    // record_ is null once the module is closed, so call this only while is_open() holds.
    return *record_;
}

std::vector<std::string> announced_modules()
{
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    std::vector<std::string> names;
    for (const auto& module : state.modules) names.emplace_back(module->info->name ? module->info->name : "");
    return names;
}

}  // namespace velhost

extern "C" VEL_API void vel_module_register(vel_module_info* info)
{
    if (info == nullptr) return;
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    // A record announced a second time keeps its first handle and is not counted again.
    if (velhost::detail::find_module(state, info) != nullptr) return;
    state.modules.push_back(std::make_unique<vel_module>(vel_module{info}));
    // The handle is allocated on its own, so this pointer stays valid when the vector grows.
    info->self = state.modules.back().get();
    state.announced_during_open.push_back(info->self);
}

extern "C" VEL_API void vel_module_unregister(vel_module_info* info)
{
    if (info == nullptr) return;
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.registry);
    const auto found =
        std::find_if(state.modules.begin(), state.modules.end(), [info](const auto& m) { return m->info == info; });
    if (found == state.modules.end()) return;
    // Comes before the handle is freed: the map is keyed by its address, and a later handle at the
    // same address would inherit the old count.
    state.live_instances.erase(found->get());
    state.modules.erase(found);
    info->self = nullptr;
}
