// The one kind of failure every platform operation raises: a conventional DOS
// run-time error number, so that the error trap can answer it the way the
// suite's other programs do.
#pragma once

#include <stdexcept>
#include <string>

namespace fm {

// Numbers the closing meets; any other keeps its conventional value.
namespace dos {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kPrinterTimeout = 24;
inline constexpr int kPrinterFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIo = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace dos

struct DosError : std::runtime_error {
  // `what` names the operation and the file, for the support technician's
  // eyes only (stderr, tests); the user sees the number.
  DosError(int number, const std::string& what) : std::runtime_error(what), number(number) {}
  int number;
};

}  // namespace fm
