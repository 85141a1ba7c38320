// module.cpp: the extension g729._g729; the package g729 re-exports it.
#include <g729/g729.h>
#include <pybind11/pybind11.h>

#include "capture_binding.h"
#include "codec_binding.h"
#include "file_binding.h"
#include "library_errors.h"

PYBIND11_MODULE(_g729, module)
{
    module.doc() = "The G.729 Annex A/B codec library (libg729) and the g729 tool's capture library.";
    module.attr("library_version") = g729_version_string();
    module.attr("SAMPLE_RATE") = G729_SAMPLE_RATE;
    module.attr("FRAME_SAMPLES") = G729_FRAME_SAMPLES;
    module.attr("SPEECH_FRAME_BYTES") = G729_SPEECH_FRAME_BYTES;
    module.attr("SID_FRAME_BYTES") = G729_SID_FRAME_BYTES;
    // Both error types are created before the bindings are registered, so the pointers that the
    // raise functions read are set by the time Python can call a bound function. A throw from any
    // of these calls makes the import fail.
    g729py::add_error_type(module);
    g729py::add_file_error_type(module);
    g729py::add_codec(module);
    g729py::add_files(module);
    g729py::add_captures(module);
}
