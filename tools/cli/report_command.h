// `g729 report CAPTURE OUT.html`: the capture's calls analysed, played through a jitter buffer,
// scored and drawn in one self-contained page, with each direction's audio as heard and as
// delivered beside it (or inside it when short), and --json FILE for scripts.
#pragma once

#include "tools/cli/arguments.h"

namespace g729::tools::capture {

int run_report(const options& opts);

}  // namespace g729::tools::capture
