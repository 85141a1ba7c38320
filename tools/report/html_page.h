// The call report as one self-contained HTML page: the report's JSON document embedded as data, with the
// page's own style and script inline, so that the file opens anywhere with nothing fetched.
#pragma once

#include <string>
#include <string_view>

namespace g729::tools::report {

// The page for one report document (see REPORT_JSON.md). The document is embedded as it is, with only the
// character sequences that would end or confuse the HTML script element escaped inside it; the page's script
// reads it, draws it, and says so on the page when it cannot.
std::string report_page_html(std::string_view report_json);

}  // namespace g729::tools::report
