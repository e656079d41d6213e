// The closing's open files by slot (1 to 27), each opened with a fixed record
// length. Every operation goes through the error trap, so the code that uses
// these reads like its algorithm: a lock held by another PC is waited for, a
// disk error is shown and retried, anything else ends the run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/journal_events.h"

namespace fm {

struct Run;

namespace slot {
inline constexpr int kParam = 1;  // FMPARAM.ARQ, FMLOCK.ARQ
inline constexpr int kProduct = 2;
inline constexpr int kProductIndex = 3;
inline constexpr int kEntries = 4;  // FMENTRAD.AMV
inline constexpr int kCustomerList = 5;
inline constexpr int kAgreements = 6;
inline constexpr int kSalespersons = 7;
inline constexpr int kMovement = 8;  // the movement files, one at a time
inline constexpr int kAccount = 9;   // FMCRAVUL.ARQ or an agreement's .ARQ
inline constexpr int kWalkInPrevious = 10;
inline constexpr int kCustomerIndex = 11;
inline constexpr int kProductList = 12;
inline constexpr int kAgreementPrevious = 13;
inline constexpr int kStatistics = 14;
inline constexpr int kCustomerListPrevious = 15;
inline constexpr int kProductListPrevious = 16;
inline constexpr int kCustomerIndexPrevious = 17;
inline constexpr int kProductIndexPrevious = 18;
inline constexpr int kDistIndex = 19;
inline constexpr int kDistIndexPrevious = 20;
inline constexpr int kSalespersonMonth = 21;
inline constexpr int kFinParam = 22;
inline constexpr int kFinMonth = 23;
inline constexpr int kHistory = 24;
inline constexpr int kQueue = 25;         // VENDA1.TXT / VENDA2.TXT, FLAG.TXT, FMENCMOV.BKP
inline constexpr int kQueueWork = 26;     // VENDA.TMP
inline constexpr int kClockProgram = 27;  // relogio.exe; then free for a file held a moment
}  // namespace slot

// Opens `name` in `slot` (closing what the slot held), creating it empty when
// it does not exist. An exclusive open that could not prove the file free of
// every other open (see RecordFile::SoleOpenUnproved) is told to the
// journal, once a run.
void OpenSlot(Run& run, int slot, const std::string& name, int recordLength,
              ShareMode mode = ShareMode::Shared);
void CloseSlot(Run& run, int slot);
// Takes a file out of its slot (to be closed elsewhere, behind its use on
// the request pool), leaving the slot free.
std::unique_ptr<RecordFile> TakeSlot(Run& run, int slot);
// Tells the journal, once a run, that the exclusive open in `slot` could not
// prove the file free of every other open (RecordFile::SoleOpenUnproved).
void NoteSoleOpenUnproved(Run& run, int slot);
void CloseAllSlots(Run& run);
bool SlotIsOpen(const Run& run, int slot);

std::int64_t SlotRecordCount(Run& run, int slot);
// The whole records of `length` bytes of the file in `slot`; what lies past
// the last one is told to the journal, once a file.
std::int64_t WholeRecords(Run& run, int slot, std::int64_t length);
std::int64_t SlotByteLength(Run& run, int slot);
void ReadRecord(Run& run, int slot, std::int64_t n, std::span<std::uint8_t> record);
void WriteRecord(Run& run, int slot, std::int64_t n, std::span<const std::uint8_t> record);
// Tells the journal, once a file, that the file in `slot` holds no record
// where the closing expects some, and what follows from it.
void NoteEmptyFile(Run& run, int slot, event::EmptyFileMeans means);
// Makes what the file in `slot` holds reach the disk.
void SyncFile(Run& run, int slot);
void LockFile(Run& run, int slot);
void UnlockFile(Run& run, int slot);
void LockRecord(Run& run, int slot, std::int64_t n);
void UnlockRecord(Run& run, int slot, std::int64_t n);

// Whole-file operations in the data directory, through the trap.
void RenameFile(Run& run, const std::string& from, const std::string& to);
// The rename itself, without the trap. A network file system can report a
// failure for a rename it has done: the names then tell that it happened.
void RenameNoticingSuccess(FileSystem& files, const std::string& from, const std::string& to);
// Renames the file open exclusive in `slot`, proving first that no other
// open came in since the hold began (RecordFile::ProveAlone: the trap lets
// the others in while it waits, before a retry).
void RenameWhileAlone(Run& run, int slot, const std::string& from, const std::string& to);
// Moves a master file to its previous-version name (".ANT") for a rebuild,
// once no other PC has it open: a PC that kept it open would go on writing
// into the renamed copy, and what it wrote would never reach the rebuilt
// file. Waits, through the trap, until an exclusive open succeeds (slot 27,
// free after the clock program has run), renames and creates the new file
// empty while holding it (an open that waited meanwhile then finds the new
// file), and closes it. A `to` that exists is error 58, a missing `from`
// error 53, both fatal in the trap.
void RenameToPrevious(Run& run, const std::string& from, const std::string& to);
// A file already gone counts as deleted.
void DeleteFile(Run& run, const std::string& name);
// Deletes each of `names`, several at once where the host can; one already
// gone counts as deleted.
void DeleteFiles(Run& run, const std::vector<std::string>& names);

}  // namespace fm
