// The terminal key decoder over anything a terminal could send: the input's
// UTF-8 characters arrive together, and a byte 0xFF stands for a pause
// longer than any sequence leaves between its characters. Read key by key,
// every key must be one the PC keyboard has, and:
//  - a character outside an escape sequence is the key whose glyph it is:
//    the CP850 byte the key gives shows that character again (Enter and
//    Backspace aside, which have two forms each);
//  - a sequence read to its end is read alike whatever follows it, and
//    what follows is read as its own keys: the decoder takes nothing of the
//    next key and needs nothing of it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp850.h"
#include "platform/posix/terminal_keys.h"
#include "promises.h"

namespace {

using fm::fuzz::Promise;

constexpr char32_t kPause = 0xFFFFFFFF;

// The characters, and the pauses between them.
std::vector<char32_t> Arrivals(const std::uint8_t* data, std::size_t size) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t b = data[i];
    if (b == 0xFF) {
      out.push_back(kPause);
      ++i;
      continue;
    }
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t ch = extra == 0 ? b : b & (0x3F >> extra);
    bool whole = b < 0x80 || (b >= 0xC2 && b <= 0xF4);
    for (int k = 1; k <= extra && whole; ++k) {
      whole = i + k < size && (data[i + k] & 0xC0) == 0x80;
      if (whole) ch = ch << 6 | (data[i + k] & 0x3F);
    }
    if (!whole) {
      out.push_back(b);  // a stray byte arrives as the character of its value
      ++i;
      continue;
    }
    out.push_back(ch);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Reads keys from `arrivals` starting at `at`; `taken` is advanced past what
// each read took.
struct Terminal {
  const std::vector<char32_t>& arrivals;
  std::size_t at = 0;

  std::string Read() {
    return fm::posix::ReadPcKey(
        [this](int) -> std::optional<char32_t> {
          if (at >= arrivals.size()) return std::nullopt;
          const char32_t ch = arrivals[at++];
          if (ch == kPause) return std::nullopt;
          return ch;
        },
        100);
  }
};

void CheckForm(const std::string& key) {
  Promise(key.size() <= 2, "a key of more than two bytes");
  if (key.size() == 1) Promise(key[0] != '\0', "a NUL key without its scan code");
  if (key.size() == 2) Promise(key[0] == '\0', "a two-byte key that is not extended");
}

void CheckCharacter(char32_t ch, const std::string& key) {
  if (key.size() != 1) return;
  const auto byte = static_cast<std::uint8_t>(key[0]);
  if (byte == '\r') {
    Promise(ch == '\r' || ch == '\n', "Enter from another character");
  } else if (byte == '\b') {
    Promise(ch == 8 || ch == 127, "Backspace from another character");
  } else if (byte < 0x80) {
    Promise(ch == byte, "a character read as another");
  } else {
    Promise(fm::kCp850ToUnicode[byte] == ch, "a character read as a key of another glyph");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<char32_t> arrivals = Arrivals(data, size);
  Terminal terminal{arrivals};
  while (terminal.at < arrivals.size()) {
    const std::size_t from = terminal.at;
    const std::string key = terminal.Read();
    CheckForm(key);
    const std::vector<char32_t> chunk(arrivals.begin() + static_cast<std::ptrdiff_t>(from),
                                      arrivals.begin() + static_cast<std::ptrdiff_t>(terminal.at));
    if (chunk.size() == 1 && chunk[0] != 0x1b && chunk[0] != kPause) CheckCharacter(chunk[0], key);
    // Read to its end (not cut by a pause or the end of the input): read
    // again with a key after it, the same key and then that one.
    if (chunk.empty() || chunk.back() == kPause || terminal.at >= arrivals.size()) continue;
    std::vector<char32_t> again = chunk;
    again.push_back('x');
    Terminal replay{again};
    Promise(replay.Read() == key, "a sequence read otherwise when another key follows it");
    Promise(replay.at == chunk.size() && replay.Read() == "x",
            "a sequence took part of the key after it");
  }
  return 0;
}
