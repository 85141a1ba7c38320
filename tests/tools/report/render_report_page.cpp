// Renders a report document (a JSON file) into its HTML page: the fixtures' pages for the browser test.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/report/html_page.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: render_report_page REPORT.json PAGE.html\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "render_report_page: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << g729::tools::report::report_page_html(json);
    out.close();
    if (!out) {
        std::cerr << "render_report_page: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
