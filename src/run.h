// The state of one closing run, and the platform it runs on. Each group of
// values is declared by the module that writes it, under the names the
// suite's data files and screens give them (CurrentDate, StatTotals,
// CiBuffer ...); Run only composes them. One object, passed down to the
// routines that need the platform or several groups; a routine that uses one
// group takes only that group. Each test builds its own.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "errors/error_trap.h"
#include "files/customer_files.h"
#include "files/maintenance_mark.h"
#include "files/movement_hold.h"
#include "files/param_file.h"
#include "files/product_files.h"
#include "files/stat_file.h"
#include "maintenance/daily_maintenance.h"
#include "maintenance/monthly_maintenance.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/request_pool.h"
#include "platform/shared_ints.h"
#include "reports/document_list.h"
#include "reports/printer_output.h"
#include "reports/report_frame.h"
#include "reports/rotating_inventory.h"
#include "ui/date_entry.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

inline constexpr int kSlotCount = 27;

struct Run {
  explicit Run(Platform& platform) : platform(platform) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Platform& platform;

  // The closing's own: the shared integers it passes on at every hand-off,
  // the labels of the eight movement classes (1..8), and a hook called as
  // the closing reaches steps 19 (the printout), 26, 27 and 28, for a
  // benchmark that times each phase (empty in the program).
  SharedInts shared;
  std::array<std::string, 9> ClassLabel;
  std::function<void(int step)> OnStep;
  // For the journal: the console's clock at the start of the run, and the
  // step reached last and when.
  double startedAt = 0;
  std::string stepReached;
  double stepReachedAt = 0;
  // The safety archive begun and not yet waited for (closing/backup), and
  // how many archives of closings to keep (FM_KEEP_ARCHIVES).
  bool archiveUnderWay = false;
  int keepArchives = 7;
  // The kept name of this closing's printout and archive, and the date key
  // of the day it was chosen for (files/archive_names).
  std::string keptStem;
  std::optional<std::string> keptStemDay;
  // The maintenance mark as this run last wrote it (closing/guards).
  MaintenanceMark maintenanceMark;
  // The threads that carry requests to the data files which may be under
  // way together (FM_SHARE_REQUESTS; DefaultRequestsInFlight unless set).
  RequestPool requests;

  // Open files by slot number 1..27, index 0 unused, with the names they
  // were opened by; and the files whose damage (a torn last record, no
  // record where one is expected) the journal has been told of (files/slots).
  std::array<std::unique_ptr<RecordFile>, kSlotCount + 1> slots;
  std::array<std::string, kSlotCount + 1> slotNames;
  std::set<std::string> damageNoted;
  // The journal has heard that exclusive opens could not prove a file free
  // of every other open (files/slots).
  bool soleOpenUnprovedNoted = false;
  // The movement files read so far, and the opens that hold them.
  MovementHold movementHold;  // files/movement_hold

  Parameters params;                // files/param_file
  ScreenState screen;               // ui/screen
  KeyboardState keys;               // ui/keyboard
  NextDateState dates;              // ui/date_entry
  Statistics stats;                 // files/stat_file
  PrintHead head;                   // reports/printer_output
  PageState page;                   // reports/report_frame
  CiList ci;                        // reports/document_list
  InventoryOptions inventory;       // reports/rotating_inventory
  ProductCounts products;           // files/product_files
  CustomerCounts customers;         // files/customer_files
  DailyMaintenanceState daily;      // maintenance/daily_maintenance
  MonthlyMaintenanceState monthly;  // maintenance/monthly_maintenance
  TrapState trap;                   // errors/error_trap
};

}  // namespace fm
