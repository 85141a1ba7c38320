// The host layer's own behaviour, through a small module made for it.
#include "host/host_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/frame_checks.h"
#include "tests/host/trelwa_fixture.h"

namespace {

using velhost::LogRecord;

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Keeps the order of logging and matches the whole file name, so lines of the host and of the
// module can be checked apart.
std::vector<std::string> messages_from(const std::vector<LogRecord>& records, const std::string& file)
{
    std::vector<std::string> messages;
    for (const auto& r : records) {
        if (r.file == file) messages.push_back(r.message);
    }
    return messages;
}

// Tests start with the module loaded, and logs already holds what it wrote while loading.
class FakeModule : public trelwa_test::OpenedModule {
protected:
    FakeModule() : OpenedModule(FAKE_MODULE_PATH) {}
};

TEST_F(FakeModule, RegistrationIsCheckedAndRefusalsKeepNothing)
{
    const std::vector<std::string> results = messages_from(logs.records(), "fake_module");
    // The twin is refused because its name is taken, alien with its mp3 source. The failing
    // translator is accepted because its newpvt is not tried at registration.
    const std::vector<std::string> expected = {"console: 0\n", "echo: 0\n",    "twin: -1\n",
                                               "alien: -1\n",  "failing: 0\n", "forgotten: 0\n"};
    EXPECT_EQ(results, expected);
    EXPECT_EQ(velhost::translator_names(), (std::vector<std::string>{"fake_echo", "fake_failing", "fake_forgotten"}));
    EXPECT_EQ(velhost::find_translator("fake_alien"), nullptr);
}

TEST_F(FakeModule, OpeningTheSameFileTwiceOrAFileWithoutRecordFails)
{
    std::string error;
    EXPECT_FALSE(velhost::Module::open(FAKE_MODULE_PATH, &error));
    EXPECT_NE(error.find("already open"), std::string::npos) << error;
    // A library that can be loaded but announces no module, unlike the path below, which cannot be
    // loaded at all.
    EXPECT_FALSE(velhost::Module::open("libm.so.6", &error));
    EXPECT_NE(error.find("no module record"), std::string::npos) << error;
    EXPECT_FALSE(velhost::Module::open("/nonexistent/module.so", &error));
    EXPECT_FALSE(error.empty());
    // The failed attempts must neither add a record nor remove the one of the module already open.
    EXPECT_EQ(velhost::announced_modules(), std::vector<std::string>{"fake_module"});
}

TEST_F(FakeModule, CloseWithdrawsWhatUnloadForgotAndTheRecord)
{
    // Drops the lines from loading, so what is checked below was logged by the close.
    logs.clear();
    ASSERT_TRUE(module->close());
    EXPECT_TRUE(velhost::translator_names().empty());
    EXPECT_TRUE(velhost::console_commands().empty());
    EXPECT_TRUE(velhost::announced_modules().empty());
    const std::vector<std::string> host = messages_from(logs.records(), "host_layer");
    EXPECT_TRUE(contains(host, "Translator fake_forgotten left registered; withdrawn\n"));
    EXPECT_TRUE(module->close()) << "a second close is harmless";
}

TEST_F(FakeModule, InstancesOwnTheirBuffersAndHoldTheModule)
{
    std::string error;
    // This translator is registered, so the failure comes from its newpvt returning -1; the next
    // name is not registered at all.
    EXPECT_FALSE(velhost::Instance::create("fake_failing", &error));
    EXPECT_FALSE(velhost::Instance::create("no_such_translator", &error));
    EXPECT_NE(error.find("no translator"), std::string::npos);

    auto instance = velhost::Instance::create("fake_echo", &error);
    ASSERT_TRUE(instance) << error;
    const unsigned char* area = static_cast<const unsigned char*>(instance->pvt().pvt);
    // 24 is the desc_size set by the module: the private area must arrive zeroed over its full
    // size.
    EXPECT_TRUE(std::all_of(area, area + 24, [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(instance->pvt().t, velhost::find_translator("fake_echo"));

    // A refused unload must change nothing: the module stays loaded and its translators can still
    // be found.
    EXPECT_EQ(module->unload(), -1) << "unload must wait for the live instance";
    EXPECT_TRUE(module->is_loaded());
    EXPECT_TRUE(velhost::find_translator("fake_echo"));

    logs.clear();
    // Destroying the instance runs the module's destroy callback and gives up its hold, so the
    // same unload then succeeds.
    instance.reset();
    EXPECT_EQ(messages_from(logs.records(), "fake_module"), std::vector<std::string>{"destroyed with 0 samples\n"});
    EXPECT_EQ(module->unload(), 0);
}

TEST_F(FakeModule, OutputWithoutFrameOutputIsTheWholeBufferOnce)
{
    auto instance = velhost::Instance::create("fake_echo");
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->collect(), nullptr);
    const std::int16_t samples[5] = {1, -2, 3, -4, 5};
    // The input comes in two parts to show that they are joined: the second lands at byte 6 of the
    // buffer, and one frame of 5 samples and 10 bytes comes out.
    ASSERT_EQ(instance->feed_samples(samples, 3), 0);
    ASSERT_EQ(instance->feed_samples(samples + 3, 2), 0);

    const vel_frame* frame = instance->collect();
    ASSERT_TRUE(velhost_test::is_voice_frame(frame, {vel_format_slin, 10, 5, "fake_echo"}));
    EXPECT_EQ(std::vector<std::int16_t>(static_cast<const std::int16_t*>(frame->data),
                                        static_cast<const std::int16_t*>(frame->data) + 5),
              std::vector<std::int16_t>(samples, samples + 5));
    // Collecting resets both counts; otherwise the next collect would hand out the same samples
    // again.
    EXPECT_EQ(instance->pvt().samples, 0);
    EXPECT_EQ(instance->pvt().datalen, 0);
    EXPECT_EQ(instance->collect(), nullptr);
}

TEST_F(FakeModule, FrameoutUsesGivenCountsOrTakesTheInstancesOwn)
{
    auto instance = velhost::Instance::create("fake_echo");
    ASSERT_TRUE(instance);
    vel_trans_pvt& pvt = instance->pvt();

    // The counts are set by hand, without feeding samples, since just the bookkeeping is checked
    // here: half of 14 bytes is 7 samples.
    pvt.samples = 7;
    pvt.datalen = 14;
    const vel_frame* given = vel_trans_frameout(&pvt, 10, 80);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->datalen, 10);
    EXPECT_EQ(given->samples, 80);
    EXPECT_EQ(pvt.samples, 7) << "a given count leaves the instance's own one alone";
    EXPECT_EQ(pvt.datalen, 14);

    // Zeros ask for the instance's own counts, which are then cleared. The same call again finds
    // nothing left and returns null.
    const vel_frame* taken = vel_trans_frameout(&pvt, 0, 0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->datalen, 14);
    EXPECT_EQ(taken->samples, 7);
    EXPECT_EQ(pvt.samples, 0);
    EXPECT_EQ(pvt.datalen, 0);
    EXPECT_EQ(vel_trans_frameout(&pvt, 0, 0), nullptr);
    EXPECT_EQ(vel_trans_frameout(nullptr, 10, 80), nullptr);
}

TEST_F(FakeModule, ConsoleRunsTheLongestMatchingCommand)
{
    // "fake echo one two" matches both commands and must go to the longer one, while "fake other"
    // falls back to "fake". A failing command gives status 1 with its usage after its output; a
    // line that matches no command gives -1 and no output.
    struct Case {
        const char* line;
        int status;
        const char* output;
    } cases[] = {
        {"fake echo one two", 0, "fake|echo|one|two\n"},
        {"  fake   echo  ", 0, "fake|echo\n"},
        {"fake", 0, "short\n"},
        {"fake other", 0, "short\n"},
        {"fake echo fail", 1, "fake|echo|fail\nUsage: fake echo [words]\n"},
        {"echo", -1, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        const velhost::ConsoleResult result = velhost::run_console_command(c.line);
        EXPECT_EQ(result.status, c.status) << c.line;
        EXPECT_EQ(result.output, c.output) << c.line;
    }
    // The trailing space leaves the next word empty, so both offers of the echo command are
    // listed.
    EXPECT_EQ(velhost::complete_console_command("fake echo "), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_TRUE(velhost::complete_console_command("nothing here").empty());
}

TEST(HostLog, SinkGetsEveryFieldAndCapturesNest)
{
    velhost::LogCapture outer;
    vel_log(3, "somewhere", 42, "some_function", "value %d of %s\n", 7, "x");
    {
        velhost::LogCapture inner;
        vel_log(2, "elsewhere", 1, "f", "inner\n");
        // The inner capture takes the line alone: the outer one ends with two records, from before
        // and after it.
        ASSERT_EQ(inner.records().size(), 1u);
    }
    vel_log(1, "somewhere", 43, "g", "after");
    const std::vector<LogRecord> records = outer.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, 3);
    EXPECT_EQ(records[0].file, "somewhere");
    EXPECT_EQ(records[0].line, 42);
    EXPECT_EQ(records[0].function, "some_function");
    EXPECT_EQ(records[0].message, "value 7 of x\n");
    // The text is kept as logged, with no line end added.
    EXPECT_EQ(records[1].message, "after");
}

// Two captures made on two threads, ended in either order: while both live the newer takes the lines, the survivor
// takes them once the other ends, and with both gone the lines reach the sink again, not a capture that is gone.
TEST(HostLog, CapturesOnTwoThreadsMayEndInEitherOrder)
{
    struct Case {
        const char* what;
        bool first_ends_first;
    } cases[] = {{"the first capture ends first", true}, {"the second capture ends first", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> reached_sink;
        std::mutex sink_mutex;
        // The sink is in place before either capture starts, so a line that slips past them shows
        // up in reached_sink. The lock is there because lines may come from either thread.
        velhost::set_log_sink([&](const LogRecord& r) {
            std::lock_guard<std::mutex> lock(sink_mutex);
            reached_sink.push_back(r.message);
        });

        // Each step runs on its own thread, in this order; a thread ends its capture when told to.
        std::mutex step_mutex;
        std::condition_variable step_changed;
        int step = 0;
        // Waits for an exact step, which works because just one thread may advance at each step.
        // The order is: 0 first capture, 1 second capture, 2 shared line, 3 first end, 4 second
        // end.
        auto wait_for = [&](int wanted) {
            std::unique_lock<std::mutex> lock(step_mutex);
            step_changed.wait(lock, [&] { return step == wanted; });
        };
        auto advance = [&] {
            std::lock_guard<std::mutex> lock(step_mutex);
            ++step;
            step_changed.notify_all();
        };
        // Each thread writes its own element, and they are read after the joins, so no lock is
        // needed.
        std::vector<std::string> seen[2];
        auto run = [&](int me) {
            // Step 0 and 1: the captures begin, the first one first. Step 2: one line while both live.
            // Steps 3 and 4: the captures end in the case's order, the other one logging a line in between.
            wait_for(me);
            // Created after the wait, so thread 1's capture is the newer one in both cases.
            std::unique_ptr<velhost::LogCapture> capture = std::make_unique<velhost::LogCapture>();
            advance();
            if (me == 1) {
                wait_for(2);
                vel_log(2, "test", 1, "both", "both live\n");
                advance();
            }
            // The ender stops at step 3 and the survivor at step 4, so the survivor's line is
            // logged when one capture is left.
            const int ender = c.first_ends_first ? 0 : 1;
            wait_for(me == ender ? 3 : 4);
            if (me != ender) vel_log(2, "test", 2, "survivor", "survivor\n");
            // The records are copied out first because they go away with the capture.
            for (const LogRecord& r : capture->records()) seen[me].push_back(r.message);
            // The capture must be gone before advance lets the other thread go on, or the
            // survivor's line would be logged while both still live.
            capture.reset();
            advance();
        };
        std::thread first(run, 0);
        std::thread second(run, 1);
        first.join();
        second.join();
        vel_log(2, "test", 3, "after", "after both\n");
        // The sink refers to local variables of this round, so it has to be removed before they go
        // out of scope.
        velhost::set_log_sink({});

        // If the first capture ends first, thread 1 sees both lines and thread 0 none. In the
        // other case thread 1 sees "both live" and thread 0 "survivor".
        const int survivor = c.first_ends_first ? 1 : 0;
        std::vector<std::string> expected[2];
        expected[1].push_back("both live\n");
        expected[survivor].push_back("survivor\n");
        EXPECT_EQ(seen[0], expected[0]);
        EXPECT_EQ(seen[1], expected[1]);
        EXPECT_EQ(reached_sink, (std::vector<std::string>{"after both\n"}));
    }
}

// Captures coming and going on many threads while every thread logs under its own: no line reaches a capture that
// is gone or falls through to the sink while one lives, and once all have ended the sink takes the lines again.
TEST(HostLog, CapturesComeAndGoOnManyThreads)
{
    // Atomic because the sink may be called from several threads at once.
    std::atomic<int> reached_sink{0};
    velhost::set_log_sink([&](const LogRecord&) { ++reached_sink; });
    constexpr int threads = 8;
    std::vector<std::thread> workers;
    std::atomic<int> captured{0};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // A new capture each round makes captures begin and end in overlapping,
                // unpredictable order across the threads.
                auto capture = std::make_unique<velhost::LogCapture>();
                vel_log(2, "test", t, "worker", "round %d\n", round);
                // A yield in about a third of the rounds, shifted by thread number, varies how the
                // threads interleave.
                if ((round + t) % 3 == 0) std::this_thread::yield();
                // The count may be 0 or more than 1, as the newest capture takes lines from other
                // threads too. Lines arriving after this read are not counted.
                captured += static_cast<int>(capture->records().size());
            }
        });
    }
    for (auto& worker : workers) worker.join();
    // A thread logs while its own capture lives, so at least one is there for each line and the
    // sink must get none.
    EXPECT_EQ(reached_sink.load(), 0);
    EXPECT_GT(captured.load(), 0);
    // The exact total depends on timing, but a line goes to one capture at most, so it cannot
    // exceed the 8 * 200 = 1600 lines logged.
    EXPECT_LE(captured.load(), threads * 200);
    vel_log(2, "test", 0, "after", "after all\n");
    EXPECT_EQ(reached_sink.load(), 1);
    // Removes the sink before the counter it refers to is destroyed.
    velhost::set_log_sink({});
}

}  // namespace
