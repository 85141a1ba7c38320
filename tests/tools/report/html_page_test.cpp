// The report page as text: the document goes in intact and cannot end its script element early, the page's
// own style and script are the files under tools/report, and nothing in it points outside the page.
#include "tools/report/html_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using g729::tools::report::report_page_html;

constexpr char data_open[] = "<script type=\"application/json\" id=\"report-data\">";

std::string embedded_document(const std::string& page)
{
    const size_t start = page.find(data_open);
    if (start == std::string::npos) return "<no report-data element>";
    const size_t body = start + sizeof(data_open) - 1;
    // The HTML parser ends a script element at the first "</script", in any case.
    std::string lower = page;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return page.substr(body, lower.find("</script", body) - body);
}

std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ReportPage, EmbedsTheDocumentSoThatNoTextInItEndsTheScriptElement)
{
    // Strings a capture could carry into the document (a SIP Call-ID, a file name), each a way out of the element.
    const std::string cases[] = {
        R"({"capture":"a.pcap","calls":[]})",
        R"({"sip_call_id":"</script><script>alert(1)</script>"})",
        R"({"detail":"</SCRIPT >upper case ends it too"})",
        R"({"detail":"<!--<script> keeps the parser inside the element past its end tag"})",
        R"({"detail":"<\/already escaped stays as it is", "x":"a<b", "y":"</"})",
        R"({"detail":"</style></head><body>"})",
    };
    for (const std::string& json : cases) {
        const std::string page = report_page_html(json);
        const std::string inside = embedded_document(page);
        EXPECT_EQ(inside.find("</"), std::string::npos) << json;
        EXPECT_EQ(inside.find("<!--"), std::string::npos) << json;
        // Read back as a JSON reader would: "<\/" is "</" and "\u003c" is "<".
        EXPECT_EQ(replaced(replaced(inside, "<\\/", "</"), "\\u003c", "<"), replaced(json, "<\\/", "</")) << json;
    }
}

TEST(ReportPage, LeavesAnOrdinaryDocumentByteForByte)
{
    const std::string plain = R"({"format":"g729-call-report","version":1,"streams":[{"index":0,"ssrc":"0x1"}]})";
    EXPECT_EQ(embedded_document(report_page_html(plain)), plain);
}

TEST(ReportPage, CarriesItsStyleAndScriptInlineAsTheyAreInTheSourceTree)
{
    const std::string page = report_page_html("{}");
    const std::string style = file_text(G729_REPORT_PAGE_STYLE);
    ASSERT_FALSE(style.empty());
    EXPECT_NE(page.find("<style>\n" + style + "</style>"), std::string::npos);
    // The script's parts in their order, each whole, inside one function of the page's own.
    std::string script = "<script>\n\"use strict\";\n(function () {\n";
    const std::string files = G729_REPORT_PAGE_SCRIPTS;
    for (size_t from = 0, to = 0; from < files.size(); from = to + 1) {
        to = std::min(files.find('|', from), files.size());
        const std::string part = file_text(files.substr(from, to - from));
        ASSERT_FALSE(part.empty()) << files.substr(from, to - from);
        script += part + "\n";
    }
    EXPECT_NE(page.find(script + "})();\n</script>"), std::string::npos);
}

TEST(ReportPage, PointsNowhereOutsideThePage)
{
    const std::string page = report_page_html(R"({"streams":[]})");
    for (const char* outside : {"://", "<link", "@import", "url(", " src=", "<iframe", "<object", "<embed"}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
}

}  // namespace
