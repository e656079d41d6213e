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

// A row of the daily movement report that a year share of 123456.7 %
// pushes to column 83 (the report allows it), ended by the period rule's
// move to column 19, then the page footer's form feed.
inline const std::string kWideReportRow =
    "Desc./Acresc.             -50  -5.0 %         -500  -5.0 %           -1 %123456.7 %"
    "\r\n                  -----------          -----------          -----------\r\n\f";

// Its lines on 80-column paper: what passes column 80 goes on at column 1.
inline const std::vector<std::string> kWideReportRowLines = {
    "Desc./Acresc.             -50  -5.0 %         -500  -5.0 %           -1 %123456.",
    "7 %",
    "                  -----------          -----------          -----------",
};

}  // namespace fm::test
