#include "tools/report/html_page.h"

#include "tools/report/report_page_assets.h"

namespace g729::tools::report {
namespace {

// Inside a script element the HTML parser only looks for "</script" (ending it) and "<!--" (which, followed by
// "<script", would swallow the end tag). Both can only stand inside JSON strings, where "<\/" and "\u003c!--"
// mean the same text to a JSON reader.
std::string escaped_for_script_element(std::string_view json)
{
    std::string out;
    out.reserve(json.size() + json.size() / 64);
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] == '<' && json.substr(i + 1, 1) == "/") {
            out += "<\\/";
            ++i;
        } else if (json[i] == '<' && json.substr(i + 1, 3) == "!--") {
            out += "\\u003c";
        } else {
            out += json[i];
        }
    }
    return out;
}

// Nothing may leave the page: scripts and styles only inline, images only from data, the players' audio
// from data: URIs or from files beside the page.
constexpr std::string_view content_policy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
    "media-src 'self' data: file:";

}  // namespace

std::string report_page_html(std::string_view report_json)
{
    std::string page;
    page.reserve(report_json.size() + sizeof(report_page_style) + sizeof(report_page_script) + 1024);
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    page += content_policy;
    page += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>Call report</title>\n<style>\n";
    page += report_page_style;
    page += "</style>\n</head>\n<body>\n";
    page +=
        "<noscript><p class=\"noscript\">This report is drawn by the script inside the page; allow scripts "
        "for this file to see it.</p></noscript>\n";
    page += "<main id=\"report\"></main>\n";
    page += "<script type=\"application/json\" id=\"report-data\">";
    page += escaped_for_script_element(report_json);
    page += "</script>\n<script>\n";
    page += report_page_script;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace g729::tools::report
