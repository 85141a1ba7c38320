// One transcoding job from an input to an output, streamed: encode, decode or round trip. A job
// prints nothing; what it has to say comes back in its outcome, so that a batch can run many at once.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli/arguments.h"
#include "tools/cli/summary.h"
#include "tools/media/file_types.h"

namespace g729::tools {

struct job_outcome {
    bool ok = false;
    std::string error;               // names the file it concerns
    std::vector<std::string> notes;  // each names the file it concerns
    run_summary summary;
};

struct job {
    std::string input;
    std::string output;
    file_type in_type;
    file_type out_type;
    bool default_output = false;    // roundtrip without OUTPUT: its directory may need making
    std::FILE* progress = nullptr;  // where a progress bar may go; none when null
};

[[nodiscard]] job_outcome run_encode_job(const options& opts, const job& work);
[[nodiscard]] job_outcome run_decode_job(const options& opts, const job& work);
[[nodiscard]] job_outcome run_roundtrip_job(const options& opts, const job& work);

}  // namespace g729::tools
