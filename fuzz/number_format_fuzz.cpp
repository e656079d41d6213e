// Feeds arbitrary doubles and masks to the number masks and the daily
// report's amount text: they must never crash, a text that fits its mask
// must be exactly as wide as the mask, and a mask's text must be the one the
// printf formatting the masks used before gives.
#include <cstdint>
#include <cstring>
#include <string>

#include "../tests/format/printf_number_mask.h"
#include "format/number_mask.h"
#include "hand_off.h"
#include "platform/dos_error.h"
#include "platform/fake/memory_platform.h"
#include "reports/report_frame.h"
#include "run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  double value;
  std::memcpy(&value, data, 8);
  std::int16_t divisor;
  std::memcpy(&divisor, data + 8, 2);
  int period = 1 + data[10] % 3;
  static const char* masks[] = {"######",      "####", "###.#", "########.##",
                                "###########", "###",  "#.#"};
  std::string mask = masks[data[10] % 7];
  if (data[11] >= 128) {
    // Any mask: up to 15 positions before the point and 31 after it.
    mask = std::string(data[11] % 16, '#');
    if (data[11] & 16) mask += '.' + std::string(size > 12 ? data[12] % 32 : 0, '#');
  }
  std::string text = fm::FormatMask(value, mask);
  if (!text.empty() && text[0] != '%' && text.size() != mask.size()) __builtin_trap();
  if (text != fm::test::PrintfFormatMask(value, mask)) __builtin_trap();

  fm::MemoryPlatform fakes;
  fm::FakeConsole& console = fakes.console;
  fm::Run run(fakes.platform);
  run.params.AmountDivisor = divisor;
  // An amount that cannot be printed goes to the error trap, whose fatal
  // screen waits for a key and hands over to the menu; it may only be an
  // overflow (6) or a division by zero (11).
  console.Wait(1).Type("x");
  try {
    std::string amount = fm::FormatAmount(run, value, period);
    if (amount.size() < 11) __builtin_trap();
  } catch (const fm::HandOff&) {
    const std::string row = console.Screen().RowText(22);
    if (row.find("Erro  6 .") == std::string::npos && row.find("Erro  11 .") == std::string::npos)
      __builtin_trap();
  }
  return 0;
}
