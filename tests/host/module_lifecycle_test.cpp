// codec_trelwa's record, load, unload, reload, the rollback of a failed load, and its console command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_layer.h"
#include "tests/host/trelwa_fixture.h"

namespace {

using trelwa_test::LoadedModule;
using trelwa_test::module_lines;

const std::vector<std::string> both_translators = {"g729tolin", "lintog729"};
const char* const version_line = "Tarvik G.729A Module Version 22.0_3.1.10 (optimized for x86_64\n";

TEST(ModuleRecord, OpeningAnnouncesTheRecordAndRegistersNothingYet)
{
    std::string error;
    auto module = velhost::Module::open(TRELWA_MODULE_PATH, &error);
    ASSERT_TRUE(module) << error;
    const vel_module_info& info = module->info();
    EXPECT_NE(info.self, nullptr);
    EXPECT_STREQ(info.name, "codec_trelwa");
    EXPECT_STREQ(info.description, "Tarvik G.729 Annex A Codec (optimized for x86_64");
    EXPECT_EQ(info.flags, 3u);
    EXPECT_EQ(info.load_priority, 128);
    EXPECT_EQ(info.support_level, 2u);
    for (const void* field : info.reserved) EXPECT_EQ(field, nullptr);
    EXPECT_NE(info.load, nullptr);
    EXPECT_NE(info.reload, nullptr);
    EXPECT_NE(info.unload, nullptr);

    EXPECT_EQ(velhost::announced_modules(), std::vector<std::string>{"codec_trelwa"});
    EXPECT_TRUE(velhost::translator_names().empty());
    EXPECT_TRUE(velhost::console_commands().empty());

    ASSERT_TRUE(module->close());
    EXPECT_TRUE(velhost::announced_modules().empty()) << "the destructor withdraws the record";
}

TEST_F(LoadedModule, LoadRegistersTheCommandThenBothTranslatorsAndSaysSo)
{
    EXPECT_EQ(velhost::translator_names(), both_translators);
    const auto commands = velhost::console_commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].command, "g729 show version");
    EXPECT_EQ(commands[0].usage, "Usage: show g729 version\n       Displays G.729 module version\n");
    EXPECT_EQ(commands[0].summary, "Show G.729 Module Version");

    const auto notices = module_lines(logs, 2);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].function, "load_module");
    EXPECT_NE(notices[0].message.find("codec_trelwa"), std::string::npos);
    EXPECT_NE(notices[0].message.find("22.0_3.1.10"), std::string::npos);
    EXPECT_TRUE(module_lines(logs, 3).empty());

    std::vector<std::string> order;
    for (const auto& r : logs.records()) {
        if (r.file == "host_layer" && r.message.rfind("Registered ", 0) == 0) order.push_back(r.message);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"Registered console command 'g729 show version'\n",
                                        "Registered translator g729tolin\n", "Registered translator lintog729\n"}));
}

TEST_F(LoadedModule, ReloadChangesNothingAndUnloadWithdrawsAll)
{
    EXPECT_EQ(module->reload(), 0);
    EXPECT_EQ(velhost::translator_names(), both_translators);
    EXPECT_EQ(velhost::console_commands().size(), 1u);

    logs.clear();
    EXPECT_EQ(module->unload(), 0);
    EXPECT_TRUE(velhost::translator_names().empty());
    EXPECT_TRUE(velhost::console_commands().empty());
    std::vector<std::string> order;
    for (const auto& r : logs.records()) {
        if (r.file == "host_layer") order.push_back(r.message);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"Unregistered translator lintog729\n", "Unregistered translator g729tolin\n",
                                        "Unregistered console command 'g729 show version'\n"}));
    EXPECT_EQ(module->load(), 0) << "a module unloaded cleanly loads again";
    EXPECT_EQ(velhost::translator_names(), both_translators);
}

TEST(ModuleFile, ClosingUnmapsTheFileSoReopeningRunsTheConstructorAgain)
{
    velhost::LogCapture logs;
    for (int round = 0; round < 3; ++round) {
        std::string error;
        auto module = velhost::Module::open(TRELWA_MODULE_PATH, &error);
        ASSERT_TRUE(module) << "round " << round << ": " << error;
        ASSERT_EQ(module->load(), 0);
        EXPECT_EQ(velhost::translator_names(), both_translators);
        ASSERT_TRUE(module->close(&error)) << error;
        EXPECT_TRUE(velhost::translator_names().empty());
        EXPECT_TRUE(velhost::announced_modules().empty());
    }
    EXPECT_EQ(module_lines(logs, 2).size(), 3u) << "one load notice a round";
}

// A refused registration withdraws everything load registered and returns the OR of both results.
TEST(ModuleRollback, RefusedTranslatorUndoesTheWholeLoad)
{
    struct Case {
        int decoder_result;  // 0: accepted
        int encoder_result;
        int expected;
    } cases[] = {
        {-1, 0, -1},
        {0, 2, 2},
        {1, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decoder_result << " | " << c.encoder_result);
        velhost::clear_refusals();
        if (c.decoder_result != 0) velhost::refuse_registration("g729tolin", c.decoder_result);
        if (c.encoder_result != 0) velhost::refuse_registration("lintog729", c.encoder_result);
        velhost::LogCapture logs;
        std::string error;
        auto module = velhost::Module::open(TRELWA_MODULE_PATH, &error);
        ASSERT_TRUE(module) << error;
        EXPECT_EQ(module->load(), c.expected);
        EXPECT_FALSE(module->is_loaded());
        EXPECT_TRUE(velhost::translator_names().empty());
        EXPECT_TRUE(velhost::console_commands().empty());

        // Both translators were attempted, in order, before the rollback.
        std::vector<std::string> attempts;
        for (const auto& r : logs.records()) {
            const std::string& m = r.message;
            if (r.file != "host_layer") continue;
            for (const char* name : {"g729tolin", "lintog729"}) {
                if (m == std::string("Registered translator ") + name + "\n" ||
                    m.rfind(std::string("Translator ") + name + " refused", 0) == 0) {
                    attempts.push_back(name);
                }
            }
        }
        EXPECT_EQ(attempts, both_translators);

        velhost::clear_refusals();
        EXPECT_EQ(module->load(), 0) << "the rollback left nothing behind to collide with";
        EXPECT_EQ(velhost::translator_names(), both_translators);
        ASSERT_TRUE(module->close());
    }
}

TEST_F(LoadedModule, UnloadWaitsForLiveInstances)
{
    auto decoder = trelwa_test::make_instance("g729tolin");
    ASSERT_TRUE(decoder);
    EXPECT_EQ(module->unload(), -1);
    EXPECT_EQ(velhost::translator_names(), both_translators);
    decoder.reset();
    EXPECT_EQ(module->unload(), 0);
}

TEST_F(LoadedModule, ShowVersionPrintsTheVersionLineExactly)
{
    for (const char* line : {"g729 show version", "  g729  show   version "}) {
        const velhost::ConsoleResult result = velhost::run_console_command(line);
        EXPECT_EQ(result.status, 0) << line;
        EXPECT_EQ(result.output, version_line) << line;
    }
    EXPECT_TRUE(velhost::complete_console_command("g729 show version ").empty());
    EXPECT_EQ(velhost::run_console_command("g729 show").status, -1);

    ASSERT_EQ(module->unload(), 0);
    EXPECT_EQ(velhost::run_console_command("g729 show version").status, -1);
}

}  // namespace
