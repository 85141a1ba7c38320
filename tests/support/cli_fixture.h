// Runs the built g729 program in a scratch directory, as a user or a script would, and reads back
// what it printed and left behind; the scratch directory alone serves the tests of files.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/media/coded_frame.h"
#include "tools/media/whole_audio.h"

namespace g729_cli {

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string shell_quoted(const std::string& word)
{
    std::string text = "'";
    for (char c : word) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A scratch directory of the test's own, gone afterwards, and its files.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/g729-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        dir_ = name;
    }
    void TearDown() override
    {
        std::system(("rm -rf " + shell_quoted(dir_)).c_str());
    }

    std::string path(const std::string& name) const
    {
        return dir_ + "/" + name;
    }

    void write_bytes(const std::string& name, const std::vector<std::uint8_t>& data) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    std::string read(const std::string& name) const
    {
        return slurp(path(name));
    }

    std::vector<std::uint8_t> read_bytes(const std::string& name) const
    {
        const std::string text = read(name);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }

    bool exists(const std::string& name) const
    {
        return access(path(name).c_str(), F_OK) == 0;
    }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
        return names;
    }

    std::size_t entry_count() const
    {
        return entries().size();
    }

    std::string dir_;
};

// Runs g729 in a scratch directory that holds short.raw.
class Cli : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        if (HasFatalFailure()) return;
        // A short piece of real speech whose length is not a whole number of frames.
        std::vector<std::int16_t> speech = g729_test::load_speech("hts1a.raw");
        ASSERT_GT(speech.size(), 8000u);
        speech.resize(8000 + 37);
        write_bytes("short.raw", g729::tools::format_raw_samples(speech));
    }

    // A shell command line run in the scratch directory, $G729 standing for the program.
    run_result shell(const std::string& line) const
    {
        return execute("cd " + shell_quoted(dir_) + " && G729_MODULE=" + shell_quoted(G729_MODULE_FILE) +
                       " G729=" + shell_quoted(G729_TOOL) + " bash -c " + shell_quoted(line));
    }

    // Runs g729 in the scratch directory with the module of this build.
    run_result run(const std::vector<std::string>& args, const std::string& environment = "") const
    {
        std::string command = "cd " + shell_quoted(dir_) + " && ";
        command += "G729_MODULE=" + shell_quoted(G729_MODULE_FILE) + " ";
        command += environment + " " + shell_quoted(G729_TOOL);
        for (const std::string& arg : args) {
            command += " " + shell_quoted(arg);
        }
        return execute(command);
    }

    // Runs command with no input, its output and errors caught.
    run_result execute(std::string command) const
    {
        command += " >" + shell_quoted(dir_ + "/.stdout") + " 2>" + shell_quoted(dir_ + "/.stderr") + " </dev/null";
        run_result result;
        const int raw = std::system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = slurp(dir_ + "/.stdout");
        result.err = slurp(dir_ + "/.stderr");
        std::remove((dir_ + "/.stdout").c_str());
        std::remove((dir_ + "/.stderr").c_str());
        return result;
    }
};

}  // namespace g729_cli
