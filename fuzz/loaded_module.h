// codec_trelwa opened and loaded through the host layer, once per fuzzing process, and kept open to its end.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "host/host_layer.h"

inline velhost::Module& loaded_trelwa()
{
    static velhost::Module* module = [] {
        std::string error;
        std::unique_ptr<velhost::Module> opened = velhost::Module::open(TRELWA_MODULE_PATH, &error);
        if (!opened || opened->load() != 0) std::abort();
        return opened.release();
    }();
    return *module;
}
