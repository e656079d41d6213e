/*
 * Sorts a failed operation's error number into a retry, a skip, or a HandOff exception that ends
 * the run at the menu. Guard calls NoteFailure before ErrorTrap, so the journal entry is made
 * before any wait for a key or a lock. WhatFollows predicts for the journal what ErrorTrap then
 * does, so the tests in the two must stay in step. Each path that waits first ends the holds on
 * other PCs' opens, and a retry starts with the status line as it was.
 */
#include "errors/error_trap.h"

#include <cstdio>
#include <optional>
#include <string>

#include "hand_off.h"
#include "platform/journal_events.h"
#include "run.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

namespace {

// Null means the number is not retried after a key; a case added here changes both the trap and
// its journal entry.
const char* AttentionMessage(int number) {
  switch (number) {
    case dos::kPrinterTimeout:
      return "Impressora desconectada. Verifique. Tecle algo...";
    case dos::kPrinterFault:
      return "Impressora desativada. Verifique. Tecle algo...";
    case dos::kOutOfPaper:
      return "Impressora desligada ou sem papel. Verifique. Tecle algo...";
    case dos::kDeviceIo:
      return "Erro de Entrada/Saida ou disquete nao formatado. Tecle algo...";
    case dos::kDiskNotReady:
      return "Nao ha disco no drive <A>. Verifique. Tecle algo...";
    default:
      return nullptr;
  }
}

// The wait is shown in plain white on black, whatever the shop's colours.
// What the trap does next with a failure of this number, for the journal;
// nothing for the answer "none found" of the search for ".ant" files, which
// is no failure at all.
std::optional<event::TrapAction> WhatFollows(const Run& run, int number) {
  if (AttentionMessage(number) != nullptr) return event::TrapAction::RetryAfterKey;
  if (number == dos::kPermissionDenied) return event::TrapAction::RetryEachSecond;
  if (number == dos::kFileNotFound && run.trap.AntCheckPending == 1) return std::nullopt;
  return event::TrapAction::Fatal;
}

// Failures are swallowed file by file: one must neither keep the remaining files held nor enter
// the trap again from inside it.
void LetOthersInEverywhere(Run& run) {
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (!run.slots[slot]) continue;
    try {
      LetOthersIn(run, slot, run.slotNames[slot]);
    } catch (const DosError&) {
      // A file whose close failed holds nothing any more.
    }
  }
  // The movement files the roll-forward holds alone, as well.
  for (HeldMovementFile& held : run.movementHold.files) {
    if (!held.file) continue;
    try {
      held.file->LetOthersIn();
    } catch (const DosError&) {
    }
  }
}

void WaitForLock(Run& run, const std::string& savedStatus) {
  SetStatus(run, "Acesso bloqueado. Aguarde...", 7, 0);
  // This pause sets the pace of the retries, since Guard repeats the operation as soon as the trap
  // returns.
  run.platform.console.PauseOneSecond();
  // Nothing is changed yet: the user may give up waiting for the other PC.
  if (run.trap.EscapeAtLockWait && EscapeTypedAhead(run)) {
    event::GivenUpAtLockWait(run.platform.journal);
    SetStatus(run, "Aguarde...");
    ReturnToMenu(run);
  }
  SetStatus(run, savedStatus);
}

}  // namespace

// Only a change of number is journalled: sixty lock failures in a row give one entry, while
// numbers A, B, A give three. The count and the start time run on across such changes.
void NoteFailure(Run& run, const DosError& error, GuardRecord& record) {
  const bool repeated = record.failures > 0 && record.number == error.number;
  if (record.failures == 0) record.since = run.platform.console.SecondsSinceMidnight();
  ++record.failures;
  record.number = error.number;
  if (repeated) return;
  if (const auto follows = WhatFollows(run, error.number))
    event::TrapFailure(run.platform.journal, error.number, error.what(), *follows);
}

// Reports the last number met, with the count and time of all failures since the first.
void NoteRecovered(Run& run, const GuardRecord& record) {
  event::TrapRecovered(run.platform.journal, record.number, record.failures,
                       run.platform.console.SecondsSince(record.since));
}

void LetOthersIn(Run& run, int slot, const std::string& name) {
  if (run.slots[slot]->LetOthersIn()) NoteOpenWaited(run, name);
}

void NoteOpenWaited(Run& run, const std::string& name) {
  event::OpenWaited(run.platform.journal, name);
}

TrapOutcome ErrorTrap(Run& run, int errorNumber) {
  const std::string savedStatus = run.screen.StatusText;
  if (const char* message = AttentionMessage(errorNumber)) {
    LetOthersInEverywhere(run);
    ErrorTone(run);
    SetStatus(run, message);
    // Keys typed before the message appeared must not count as an answer to it.
    DiscardTypedAhead(run);
    WaitKey(run);
    if (run.keys.LastKey == kEscKey) {
      event::AbandonedAtAttention(run.platform.journal, errorNumber);
      SetStatus(run, "Aguarde...");
      ReturnToMenu(run);
    }
    SetStatus(run, savedStatus);
    return TrapOutcome::Retry;
  }
  if (errorNumber == dos::kPermissionDenied) {
    LetOthersInEverywhere(run);
    WaitForLock(run, savedStatus);
    return TrapOutcome::Retry;
  }
  if (errorNumber == dos::kFileNotFound && run.trap.AntCheckPending == 1) {
    // The allowance serves once: another file not found is fatal unless the flag is set again.
    run.trap.AntCheckPending = 0;
    return TrapOutcome::Skip;
  }
  FatalError(run, errorNumber);
}

void FatalErrorScreen(Run& run) {
  TextScreen& s = run.platform.console.Screen();
  s.SetWindow(1, 25);
  s.ClearWindow();
  const char horizontal = '\xCD', vertical = '\xBA';
  // The corners stand in columns 4 and 73, with 68 characters between them, matching the sides
  // drawn below.
  PrintAt(run, 8, 4, "\xC9" + std::string(68, horizontal) + "\xBB");
  for (int row = 9; row <= 14; ++row) {
    PrintAt(run, row, 4, std::string(1, vertical));
    PrintAt(run, row, 73, std::string(1, vertical));
  }
  PrintAt(run, 15, 4, "\xC8" + std::string(68, horizontal) + "\xBC");
  PrintAt(run, 9, 5, "              Rizezev ed Azidadodi - BOTICA Versao 5.2");
  PrintAt(run, 11, 5, "                        TECNOVALE SISTEMAS");
  PrintAt(run, 13, 5, "          Suporte: atendimento pelo representante local");
  PrintAt(run, 14, 5, "          Telefone do suporte: consulte o contrato de servico");
  s.Locate(17, 1);
  s.SetCursorVisible(false);
}

void FatalError(Run& run, int errorNumber, std::string_view what) {
  // Journalled before the wait, so the stop is on record even if no key is ever pressed.
  event::FatalStop(run.platform.journal, errorNumber);
  LetOthersInEverywhere(run);
  FatalErrorScreen(run);
  // From column 7, 73 characters end at column 79, within an 80-column row.
  if (!what.empty()) PrintAt(run, 20, 7, what.substr(0, 73));
  // The signed-number style: a space for the sign, the digits, one space.
  std::string number = (errorNumber < 0 ? "-" : " ") + std::to_string(std::abs(errorNumber)) + " ";
  // For 75 the text reads "Erro  75 . Anote", with two spaces before the digits.
  PrintAt(run, 22, 7, "Erro " + number + ". Anote e informe a TECNOVALE. Tecle algo...");
  DiscardTypedAhead(run);
  WaitKey(run);
  ReturnToMenu(run);
}

void ReturnToMenu(Run& run) {
  // Passes through Guard, which catches only DosError.
  throw HandOff{kMenuProgram, run.shared};
}

}  // namespace fm
