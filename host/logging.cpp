// vel_log and the sinks that receive its lines.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "host/host_state.h"

namespace velhost {

namespace {

// Debug lines (level 1) are for sinks that ask for them.
void write_to_stderr(const LogRecord& record)
{
    if (record.level < 2) return;
    std::fprintf(stderr, "[%d] %s:%d %s: %s", record.level, record.file.c_str(), record.line, record.function.c_str(),
                 record.message.c_str());
    // Ends the line when the message does not. The empty test must come first, because back() on
    // an empty string is undefined.
    if (record.message.empty() || record.message.back() != '\n') std::fputc('\n', stderr);
}

}  // namespace

namespace detail {

void add_capture(const void* owner, LogSink sink)
{
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.log);
    state.captures.emplace_back(owner, std::move(sink));
}

void remove_capture(const void* owner)
{
    HostState& state = host();
    std::lock_guard<std::mutex> lock(state.log);
    for (auto c = state.captures.begin(); c != state.captures.end(); ++c) {
        // Found by owner rather than popped from the back: with A, B and C live, ending B leaves C
        // receiving, and A follows once C ends.
        if (c->first == owner) {
            state.captures.erase(c);
            return;
        }
    }
}

}  // namespace detail

void set_log_sink(LogSink sink)
{
    detail::HostState& state = detail::host();
    std::lock_guard<std::mutex> lock(state.log);
    state.log_sink = std::move(sink);
}

// The mutex is separate from the log lock: the capture's sink appends while both are held, whereas
// records() and clear() take only this one.
struct LogCapture::Impl {
    mutable std::mutex mutex;
    std::vector<LogRecord> records;
};

LogCapture::LogCapture() : impl_(std::make_unique<Impl>())
{
    Impl* impl = impl_.get();
    // The sink keeps a raw pointer to the heap-allocated Impl, so the destructor must remove the
    // capture before impl_ is freed.
    detail::add_capture(impl, [impl](const LogRecord& record) {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->records.push_back(record);
    });
}

// Leaving takes the log lock, so no line is still being handed to this capture once it is gone.
LogCapture::~LogCapture()
{
    detail::remove_capture(impl_.get());
}

std::vector<LogRecord> LogCapture::records() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->records;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->records.clear();
}

}  // namespace velhost

namespace velhost::detail {

std::string format_text(const char* fmt, va_list args)
{
    // Formatting uses up a va_list, so the length is measured on a copy and args is left for the
    // real pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    // Covers a formatting error, which is negative, as well as an empty result.
    if (length <= 0) return {};
    // The extra byte is for the terminator: "abc" measures 3, gets a buffer of 4, and pop_back
    // trims the string to 3.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.pop_back();
    return text;
}

}  // namespace velhost::detail

extern "C" VEL_API void vel_log(int level, const char* file, int line, const char* function, const char* fmt, ...)
{
    velhost::LogRecord record{level, file ? file : "", line, function ? function : "", {}};
    if (fmt != nullptr) {
        va_list args;
        va_start(args, fmt);
        record.message = velhost::detail::format_text(fmt, args);
        va_end(args);
    }
    velhost::detail::HostState& state = velhost::detail::host();
    // Held while the sink runs, and not recursive, so a sink must not call vel_log or set_log_sink
    // itself.
    std::lock_guard<std::mutex> lock(state.log);
    if (!state.captures.empty()) {
        state.captures.back().second(record);
    } else if (state.log_sink) {
        state.log_sink(record);
    } else {
        velhost::write_to_stderr(record);
    }
}
