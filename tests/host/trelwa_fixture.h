// Opens and loads codec_trelwa as the host does, and reads what it logs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/encoder/encoder.h"
#include "host/host_layer.h"

namespace trelwa_test {

// The lintog729 private area as the module lays it out.
struct encoder_private {
    std::int16_t input[8000];
    g729::encoder_state encoder;
};

// Lines that codec_trelwa logged at `level`.
inline std::vector<velhost::LogRecord> module_lines(const velhost::LogCapture& logs, int level)
{
    std::vector<velhost::LogRecord> lines;
    for (const auto& r : logs.records()) {
        if (r.file == "codec_trelwa" && r.level == level) lines.push_back(r);
    }
    return lines;
}

// Checks that the module logged exactly one error, with this message, from this function.
inline void expect_one_error(const velhost::LogCapture& logs, const std::string& message, const std::string& function)
{
    const auto errors = module_lines(logs, 3);
    ASSERT_EQ(errors.size(), 1u) << "expected one error: " << message;
    EXPECT_EQ(errors[0].message, message);
    EXPECT_EQ(errors[0].function, function);
    EXPECT_GT(errors[0].line, 0);
}

inline std::unique_ptr<velhost::Instance> make_instance(const std::string& name)
{
    std::string error;
    auto instance = velhost::Instance::create(name, &error);
    EXPECT_TRUE(instance) << error;
    return instance;
}

// A module file opened and loaded for each test and closed after it.
class OpenedModule : public ::testing::Test {
protected:
    explicit OpenedModule(const char* path) : path_(path) {}

    void SetUp() override
    {
        std::string error;
        module = velhost::Module::open(path_, &error);
        ASSERT_TRUE(module) << error;
        ASSERT_EQ(module->load(), 0);
    }

    void TearDown() override
    {
        std::string error;
        if (module) {
            EXPECT_TRUE(module->close(&error)) << error;
        }
    }

    velhost::LogCapture logs;  // before the module, so that it sees the load notice
    std::unique_ptr<velhost::Module> module;

private:
    const char* path_;
};

class LoadedModule : public OpenedModule {
protected:
    LoadedModule() : OpenedModule(TRELWA_MODULE_PATH) {}
};

}  // namespace trelwa_test
