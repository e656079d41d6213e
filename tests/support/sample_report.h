// A small printout as the reports send it: the printer reset, a bold label
// (struck twice), a plain line, a form feed, a second page.
#pragma once

#include <string>
#include <vector>

namespace fm::test {

inline const std::string kSampleReport =
    "\x1b@TOTAL\rTOTAL DO DIA 1.234,56\r\nVENDAS A VISTA 987,00\r\n\fPAGINA 2\r\n\f";

// The lines of each page, as read back from paper.
inline const std::vector<std::vector<std::string>> kSampleReportPages = {
    {"TOTAL DO DIA 1.234,56", "VENDAS A VISTA 987,00"},
    {"PAGINA 2"},
};

}  // namespace fm::test
