#include "bench_table.h"

#include <cstdio>
#include <functional>

namespace fm::bench {

namespace {

using Cell = std::function<std::string(const ClassRuns&)>;

std::string Fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

void Row(const std::vector<ClassRuns>& classes, const std::string& label, const Cell& cell) {
  std::printf("%-52s", label.c_str());
  for (const ClassRuns& c : classes) std::printf(" %11s", cell(c).c_str());
  std::printf("\n");
}

void Heading(const std::string& text) {
  std::printf("-- %s\n", text.c_str());
}

// The median of a figure of the closings.
double Med(const std::vector<ClosingResult>& runs, const std::string& figure) {
  std::vector<double> values;
  for (const ClosingResult& r : runs) values.push_back(r[figure]);
  return Median(values);
}

// The median of a figure of each run over that run's baseline.
double MedRatio(const std::vector<ClosingResult>& runs, const std::string& figure,
                const std::vector<double>& baseline) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < runs.size() && i < baseline.size(); ++i)
    if (baseline[i] > 0) ratios.push_back(runs[i][figure] / baseline[i]);
  return Median(ratios);
}

// Seconds of a figure, the median of the runs.
Cell Seconds(const std::string& figure, int decimals = 3) {
  return [=](const ClassRuns& c) { return Fixed(Med(c.closings, figure), decimals); };
}

// The median of a figure per unit of another, in thousandths.
Cell PerUnit(const std::string& figure, const std::string& unit, double scale) {
  return [=](const ClassRuns& c) {
    std::vector<double> values;
    for (const ClosingResult& r : c.closings)
      if (r[unit] > 0) values.push_back(1000 * r[figure] / (r[unit] / scale));
    return Fixed(Median(values), 3);
  };
}

long long Calls(const ClassRuns& c, std::initializer_list<const char*> stretches) {
  long long calls = 0;
  for (const char* s : stretches)
    if (auto it = c.trace.find(s); it != c.trace.end()) calls += it->second.calls;
  return calls;
}

}  // namespace

void PrintTable(const std::vector<ClassRuns>& classes, const ShareTimes& share) {
  if (classes.empty()) return;
  const double MB = 1e6;
  Row(classes, "size class", [](const ClassRuns& c) { return c.size; });
  Row(classes, "runs", [](const ClassRuns& c) { return std::to_string(c.closings.size()); });
  Row(classes, "generating the files (s)", [](const ClassRuns& c) { return Fixed(c.generate, 2); });
  Row(classes, "data archived (MB)",
      [&](const ClassRuns& c) { return Fixed(Med(c.closings, "archiveData") / MB, 1); });

  Heading("the whole closing, archive included, answers given at once (medians)");
  Row(classes, "whole closing (s)", Seconds("whole"));
  Row(classes, "fair floor (s)", [](const ClassRuns& c) { return Fixed(Median(c.floor), 3); });
  Row(classes, "ratio closing / fair floor (target <= 1.2)",
      [](const ClassRuns& c) { return Fixed(MedRatio(c.closings, "whole", c.floor), 2); });
  Row(classes, "baseline: read and write once, one flush (s)",
      [](const ClassRuns& c) { return Fixed(Median(c.once), 3); });
  Row(classes, "ratio closing / that baseline",
      [](const ClassRuns& c) { return Fixed(MedRatio(c.closings, "whole", c.once), 2); });

  Heading("where the time goes (s)");
  Row(classes, "start-up to the printout", Seconds("startUp"));
  Row(classes, "printout, steps 19-25", Seconds("printout"));
  Row(classes, "the user's wait for the archive at the confirmation", Seconds("archiveWait"));
  Row(classes, "safety archive, on its thread from step 13", Seconds("archiveWall"));
  Row(classes, "  reading, deflating, writing", Seconds("archiveWrite"));
  Row(classes, "  inflating every block again (all threads)", Seconds("archiveCheck"));
  Row(classes, "  its flush, read-back and rename", [](const ClassRuns& c) {
    std::vector<double> v;
    for (const ClosingResult& r : c.closings)
      v.push_back(r["archiveSync"] + r["archiveReadBack"] + r["archiveReplace"]);
    return Fixed(Median(v), 3);
  });
  Row(classes, "archive flushed, kept, the mark and its flush", Seconds("mark"));
  Row(classes, "monthly maintenance, step 26", Seconds("monthly"));
  Row(classes, "daily maintenance: walk-in entries", Seconds("walkIn"));
  Row(classes, "daily maintenance: agreements", Seconds("agreements"));
  Row(classes, "roll-forward and hand-off, step 28", Seconds("rollForward"));
  Row(classes, "  of which the deletions and their flush", Seconds("deletions"));

  Heading("from the confirmation of the printout to the hand-off");
  Row(classes, "the closing, after the archive's wait (s)", Seconds("window"));
  Row(classes, "baseline: files once, renames, unlinks, 2 flushes (s)",
      [](const ClassRuns& c) { return Fixed(Median(c.fromConfirmation), 3); });
  Row(classes, "ratio (target <= 1.3)", [](const ClassRuns& c) {
    return Fixed(MedRatio(c.closings, "window", c.fromConfirmation), 2);
  });
  if (classes[0].traced) {
    Row(classes, "records handled", [](const ClassRuns& c) {
      return std::to_string(static_cast<long long>(c.tracedWindowRecords));
    });
    Row(classes, "system calls", [](const ClassRuns& c) {
      return std::to_string(Calls(c, {"window", "agreements", "agreements-end"}));
    });
    Row(classes, "system calls per record (target <= 0.02)", [](const ClassRuns& c) {
      const double calls =
          static_cast<double>(Calls(c, {"window", "agreements", "agreements-end"}));
      return Fixed(calls / std::max(1.0, c.tracedWindowRecords), 4);
    });
    Row(classes, "system calls per agreement (target <= 12)", [](const ClassRuns& c) {
      return Fixed(
          static_cast<double>(Calls(c, {"agreements"})) / std::max(1.0, c.tracedAgreements), 2);
    });
  }

  Heading("time per unit of work (ms), flat from middle to large");
  Row(classes, "per MB archived", PerUnit("archiveWall", "archiveData", MB));
  Row(classes, "per agreement", PerUnit("agreements", "agreementsMerged", 1));
  Row(classes, "per file deleted", [](const ClassRuns& c) {
    std::vector<double> v;
    for (const ClosingResult& r : c.closings)
      if (!r.deletions.empty()) v.push_back(1000 * r["deletions"] / r.deletions.size());
    return Fixed(Median(v), 3);
  });
  Row(classes, "per MB printed", PerUnit("printout", "printed", MB));

  if (!classes[0].shareClosings.empty()) {
    Heading("on a network share: " + Fixed(share.roundTrip * 1000, 2) + " ms a round trip, " +
            Fixed(share.bytesPerSecond * 8 / 1e6, 0) + " Mbit/s");
    Row(classes, "whole closing (s)",
        [](const ClassRuns& c) { return Fixed(Med(c.shareClosings, "whole"), 2); });
    Row(classes, "copying the same files through the model (s)",
        [](const ClassRuns& c) { return Fixed(Median(c.shareCopies), 2); });
    Row(classes, "ratio (target <= 1.2)", [](const ClassRuns& c) {
      return Fixed(MedRatio(c.shareClosings, "whole", c.shareCopies), 2);
    });
    Row(classes, "requests to the server",
        [](const ClassRuns& c) { return Fixed(Med(c.shareClosings, "shareRequests"), 0); });
    Row(classes, "MB across the link",
        [&](const ClassRuns& c) { return Fixed(Med(c.shareClosings, "shareBytes") / MB, 1); });
    // Each stretch's own, the archive's (on its thread beside the first
    // ones) apart.
    const std::pair<const char*, const char*> stretches[] = {
        {"startUp", "start-up to the printout"},
        {"printout", "printout, steps 19-25"},
        {"archiveWait", "the user's wait for the archive"},
        {"mark", "archive kept, the mark"},
        {"monthly", "monthly maintenance"},
        {"walkIn", "daily maintenance: walk-in entries"},
        {"agreements", "daily maintenance: agreements"},
        {"rollForward", "roll-forward and hand-off"},
    };
    const std::pair<const char*, int> measures[] = {{"", 2}, {"Requests", 0}, {"MB", 1}};
    const char* headings[] = {"on the share, where the time goes (s)",
                              "on the share, requests of each stretch (the archive's apart)",
                              "on the share, MB each stretch moves (the archive's apart)"};
    for (std::size_t m = 0; m < std::size(measures); ++m) {
      Heading(headings[m]);
      for (const auto& [figure, label] : stretches) {
        const std::string name = std::string(figure) + measures[m].first;
        const int decimals = measures[m].second;
        Row(classes, label,
            [&](const ClassRuns& c) { return Fixed(Med(c.shareClosings, name), decimals); });
      }
      if (m == 1)
        Row(classes, "the safety archive",
            [](const ClassRuns& c) { return Fixed(Med(c.shareClosings, "archiveRequests"), 0); });
      if (m == 2)
        Row(classes, "the safety archive (data read, written, read back)",
            [](const ClassRuns& c) { return Fixed(Med(c.shareClosings, "archiveMB"), 1); });
    }
  }

  Heading("what the closing handled");
  auto count = [](const std::string& figure) {
    return [=](const ClassRuns& c) { return Fixed(Med(c.closings, figure), 0); };
  };
  Row(classes, "records read", count("recordsRead"));
  Row(classes, "records written", count("recordsWritten"));
  Row(classes, "agreements merged", count("agreementsMerged"));
  Row(classes, "files read / written / renamed / deleted", [](const ClassRuns& c) {
    const ClosingResult& r = c.closings.front();
    return std::to_string(r.read.size()) + "/" + std::to_string(r.written.size()) + "/" +
           Fixed(r["renames"], 0) + "/" + std::to_string(r.deletions.size());
  });
  Row(classes, "archive (MB)",
      [&](const ClassRuns& c) { return Fixed(Med(c.closings, "archiveBytes") / MB, 1); });
  Row(classes, "printout (bytes)", count("printed"));
  Row(classes, "peak memory of the closing (MiB, target < 64)",
      [](const ClassRuns& c) { return Fixed(Med(c.closings, "peakKiB") / 1024, 1); });
  if (classes[0].traced) {
    for (const ClassRuns& c : classes) {
      std::printf("busiest calls after the archive's wait, %s:", c.size.c_str());
      Stretch all;
      for (const char* s : {"window", "agreements", "agreements-end"})
        if (auto it = c.trace.find(s); it != c.trace.end())
          for (const auto& [name, calls] : it->second.byName) all.byName[name] += calls;
      for (const auto& [name, calls] : all.Busiest(7)) std::printf(" %s %lld", name.c_str(), calls);
      std::printf("\n");
    }
  }
}

}  // namespace fm::bench
