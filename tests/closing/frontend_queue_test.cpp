/*
 * Checks how TidyFrontEndQueue empties or compacts the front end's two quote files. The fixture
 * tests write the files straight to the host, script the keys, run the call once for each case and
 * then read back the files, the questions and the screen. The last test runs the same compaction
 * through a file system that fails at a chosen operation, and compares the pending quotes before
 * and after. Keys have to be scripted before the call, since it asks its questions while it runs.
 */
#include "closing/frontend_queue.h"

#include <fstream>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "files/slots.h"
#include "fixtures/queue_builders.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "platform/dos_error.h"
#include "platform/fake/faulty_file_system.h"
#include "platform/fake/host_file.h"
#include "platform/record_cache.h"

namespace fm {
namespace {

using test::Bytes;
using test::Quote;
using test::QuoteFile;

class FrontEndQueueTest : public ::testing::Test {
 protected:
  // Puts the console on the closing's screen first, as the tests read questions and errors at
  // fixed rows and columns.
  FrontEndQueueTest() { t.UseClosingScreen(); }
  // A host path, so the tests look at the real files without going through the file layer under
  // test.
  std::filesystem::path Frente(const std::string& name) const {
    return t.driveRoot / "FRENTE" / name;
  }
  // Truncates, so that a shorter content put over a longer one leaves no old records behind.
  // Binary mode keeps the bytes as given.
  void Put(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(Frente(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Throws for a missing file, so that it cannot pass for an empty one in a comparison with
  // Bytes{}.
  Bytes Get(const std::string& name) const {
    std::ifstream in(Frente(name), std::ios::binary);
    if (!in) throw std::runtime_error("no file " + name);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  bool Has(const std::string& name) const { return std::filesystem::exists(Frente(name)); }
  // The questions asked, in order, as they stood on the status line.
  std::vector<std::string> Questions() const {
    // Takes one line from each snapshot, so a test that runs several cases on one console clears
    // the snapshots between them.
    std::vector<std::string> asked;
    for (const TextScreen& s : t.console.snapshots) asked.push_back(s.RowText(23, 9, 79));
    return asked;
  }
  // Pads to the 71 columns that Questions reads, 9 to 79. "Prosseguir" becomes 20 characters and
  // gets 51 spaces. A question over 61 characters would make the subtraction wrap round.
  static std::string Asked(const std::string& question) {
    std::string line = question + "? <S/N> = ";
    return line + std::string(71 - line.size(), ' ');
  }

  test::TestRun t;
  // Refers into `t`, which must therefore stay declared before it.
  fm::Run& run = t.run;
  const Bytes kFlag{'1', '\r', '\n'};
};

// No key is scripted at all, so the queue has to be tidied without waiting for an answer.
TEST_F(FrontEndQueueTest, NoPendingQuoteEmptiesBothWithoutAQuestion) {
  struct Case {
    const char* what;
    // No value means the file does not exist, which is a different case from an empty file.
    std::optional<Bytes> venda1, venda2;
  } cases[] = {
      {"both missing", std::nullopt, std::nullopt},
      {"both empty", Bytes{}, Bytes{}},
      {"all done", QuoteFile({Quote('X', 1), Quote('X', 2)}), QuoteFile({Quote('X', 3)})},
      // The 6 bytes after the whole record are no record: nothing pending.
      {"done record and a tail",
       [] {
         Bytes b = Quote('X', 1);
         // Blanks, because a blank mark counts as pending in a whole record: a tail wrongly read
         // as a record would bring up the question.
         b.insert(b.end(), 6, ' ');
         return b;
       }(),
       std::nullopt},
  };
  for (const auto& c : cases) {
    t.console.snapshots.clear();
    // The cases share one drive, and the files the previous case left would make "missing" untrue.
    std::filesystem::remove_all(t.driveRoot / "FRENTE");
    std::filesystem::create_directories(t.driveRoot / "FRENTE");
    if (c.venda1) Put("VENDA1.TXT", *c.venda1);
    // In lower case on purpose: the file must be found under another case of its name and emptied
    // in place, which the check below reads by the same spelling.
    if (c.venda2) Put("venda2.txt", *c.venda2);
    TidyFrontEndQueue(run);
    EXPECT_EQ(Get("VENDA1.TXT"), Bytes{}) << c.what;
    EXPECT_EQ(Get(c.venda2 ? "venda2.txt" : "VENDA2.TXT"), Bytes{}) << c.what;
    EXPECT_EQ(Get("FLAG.TXT"), kFlag) << c.what;
    // The temporary file belongs to the compaction, and nothing here calls for one.
    EXPECT_FALSE(Has("VENDA.TMP")) << c.what;
    EXPECT_TRUE(t.console.snapshots.empty()) << c.what << ": a question was asked";
  }
}

// Any mark but a capital 'X' is pending, so 'P', 'x', a blank and a zero byte are all kept. The
// order is that of the records, the first file's before the second's.
TEST_F(FrontEndQueueTest, CompactionGathersThePendingQuotesIntoTheFirstFile) {
  struct Case {
    const char* what;
    Bytes venda1, venda2, gathered;
  } cases[] = {
      {"done first file, one pending in the second",
       QuoteFile({Quote('X', 1), Quote('X', 2), Quote('X', 3)}), Quote(' ', 4), Quote(' ', 4)},
      {"pending in both, in record order", QuoteFile({Quote('P', 1), Quote('X', 2), Quote('x', 3)}),
       QuoteFile({Quote('X', 4), Quote('\0', 5)}),
       QuoteFile({Quote('P', 1), Quote('x', 3), Quote('\0', 5)})},
      {"a tail after the last whole record is dropped",
       [] {
         Bytes b = Quote(' ', 9);
         b.insert(b.end(), {'X', 'X', 'X', 'X', 'X', 'X'});
         return b;
       }(),
       Bytes{}, Quote(' ', 9)},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(t.driveRoot / "FRENTE");
    std::filesystem::create_directories(t.driveRoot / "FRENTE");
    t.console.snapshots.clear();
    Put("VENDA1.TXT", c.venda1);
    Put("VENDA2.TXT", c.venda2);
    // One S for the maintenance question and one for going on afterwards.
    t.console.Type("SS");
    TidyFrontEndQueue(run);
    EXPECT_EQ(Get("VENDA1.TXT"), c.gathered) << c.what;
    // The temporary file is left behind with the same content as the new first file.
    EXPECT_EQ(Get("VENDA.TMP"), c.gathered) << c.what;
    EXPECT_EQ(Get("VENDA2.TXT"), Bytes{}) << c.what;
    EXPECT_EQ(Get("FLAG.TXT"), kFlag) << c.what;
    EXPECT_EQ(Questions(),
              (std::vector<std::string>{Asked("Efetuar manutencao de arquivos de orcamento"),
                                        Asked("Prosseguir")}))
        << c.what;
    EXPECT_EQ(t.console.snapshots[0].RowText(11, 8, 45), "ATENCAO. Ha orcamento(s) pendente(s). ");
    // The copying is done without handing any command to the shell.
    EXPECT_EQ(t.shell.commands, std::vector<std::string>{}) << c.what;
  }
}

// N refuses the maintenance and S goes on with the closing, so the call returns normally and the
// quotes stay pending.
TEST_F(FrontEndQueueTest, DecliningKeepsThePendingQuotes) {
  const Bytes done = QuoteFile({Quote('X', 1), Quote('X', 2), Quote('X', 3)});
  const Bytes pending = QuoteFile({Quote('X', 4), Quote(' ', 5)});
  Put("VENDA1.TXT", done);
  Put("VENDA2.TXT", pending);
  t.console.Type("NS");
  TidyFrontEndQueue(run);
  // The first file held only done quotes: it was emptied before the warning.
  EXPECT_EQ(Get("VENDA1.TXT"), Bytes{});
  EXPECT_EQ(Get("VENDA2.TXT"), pending);
  // The flag file is not written when the maintenance is declined, unlike in the cases where the
  // queue was emptied or compacted.
  EXPECT_FALSE(Has("FLAG.TXT"));
  EXPECT_FALSE(Has("VENDA.TMP"));
  EXPECT_EQ(Questions().size(), 2u);
}

// The second file holds just a done quote, so it would have been emptied had it been looked at;
// finding it unchanged shows that it was not. ESC at the first question counts as no.
TEST_F(FrontEndQueueTest, PendingInTheFirstFileLeavesTheSecondUnexamined) {
  const Bytes first = QuoteFile({Quote(' ', 1)});
  const Bytes second = QuoteFile({Quote('X', 2)});
  Put("VENDA1.TXT", first);
  Put("VENDA2.TXT", second);
  t.console.Key(FakeConsole::kEsc).Type("S");
  TidyFrontEndQueue(run);
  EXPECT_EQ(Get("VENDA1.TXT"), first);
  EXPECT_EQ(Get("VENDA2.TXT"), second);
}

TEST_F(FrontEndQueueTest, AnythingButYesAtProsseguirReturnsToTheMenu) {
  // Both rounds run on one fixture, so the quote is put back before each.
  for (const std::string& key : {std::string("N"), FakeConsole::kEsc}) {
    Put("VENDA1.TXT", Quote(' ', 1));
    t.console.Type("S").Key(key);
    try {
      TidyFrontEndQueue(run);
      FAIL() << "went on after " << key;
    } catch (const HandOff& h) {
      // Leaving for the menu is an exception here, so the FAIL above is reached only if the call
      // returns.
      EXPECT_EQ(h.program, kMenuProgram);
    }
    EXPECT_EQ(t.console.Screen().RowText(23, 9, 18), "Aguarde...") << key;
    EXPECT_EQ(Get("VENDA1.TXT"), Quote(' ', 1)) << key;  // compacted before the question
  }
}

TEST_F(FrontEndQueueTest, MissingFrontEndFolderIsFatal) {
  std::filesystem::remove_all(t.driveRoot / "FRENTE");
  // The key releases the fatal screen, after which the program hands off.
  t.console.Wait(1).Type("x");
  EXPECT_THROW(TidyFrontEndQueue(run), HandOff);
  EXPECT_EQ(t.console.Screen().RowText(22, 7, 14), "Erro  76");
}

TEST_F(FrontEndQueueTest, TooManyRecordsIsFatalAndLeavesTheQuoteFilesAsTheyWere) {
  auto records = [](std::int64_t n, char mark) {
    Bytes b;
    // Reserves the full size up front: 32768 records of 44 bytes are 1441792 bytes.
    b.reserve(static_cast<std::size_t>(n) * 44);
    for (std::int64_t i = 0; i < n; ++i) {
      // The number wraps every 256 records, so quotes repeat; that does no harm, as the files are
      // compared whole.
      Bytes q = Quote(mark, static_cast<std::uint8_t>(i));
      b.insert(b.end(), q.begin(), q.end());
    }
    return b;
  };
  struct Case {
    const char* what;
    Bytes venda1, venda2;
  } cases[] = {
      {"second file above the limit", Quote(' ', 1), records(32768, 'X')},
      {"more pending quotes than the count holds", records(32767, ' '), Quote(' ', 1)},
  };
  for (const auto& c : cases) {
    Put("VENDA1.TXT", c.venda1);
    Put("VENDA2.TXT", c.venda2);
    // S accepts the maintenance, and x answers the fatal screen that follows.
    t.console.Type("S").Wait(1).Type("x");
    EXPECT_THROW(TidyFrontEndQueue(run), HandOff) << c.what;
    EXPECT_EQ(t.console.Screen().RowText(22, 7, 13), "Erro  6") << c.what;
    EXPECT_TRUE(Get("VENDA1.TXT") == c.venda1) << c.what;
    EXPECT_TRUE(Get("VENDA2.TXT") == c.venda2) << c.what;
    EXPECT_FALSE(Has("FLAG.TXT")) << c.what;
  }
}

// The compaction stopped at each of its operations, by a power cut (both
// orders a journalling file system can leave) or by a fault once or for
// good: no pending quote of either file is ever lost, and none appears that
// was not pending. A pending quote may be left in both files (a stop
// between VENDA1.TXT's replacement and VENDA2.TXT's emptying), never in
// neither.
std::multiset<Bytes> PendingQuotes(const test::TestRun& t) {
  // A multiset, because the same quote may stand in both files after a stop and the copies must be
  // counted.
  std::multiset<Bytes> pending;
  for (const char* name : {"VENDA1.TXT", "VENDA2.TXT"}) {
    const Bytes bytes = ReadHostFile(t.driveRoot / "FRENTE" / name);
    // Takes whole records only, so a partial one left by a short write does not count as a quote.
    for (std::size_t at = 0; at + SaleQueueRecord::kLength <= bytes.size();
         at += SaleQueueRecord::kLength) {
      Bytes quote(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + SaleQueueRecord::kLength));
      if (quote[SaleQueueRecord::kDoneMarkAt] != 'X') pending.insert(quote);
    }
  }
  return pending;
}

::testing::AssertionResult NoQuoteLost(const std::multiset<Bytes>& before,
                                       const std::multiset<Bytes>& after) {
  // Asks for at least as many copies as before, not the same number. With quotes 1, 3 and 5
  // pending, a stop that leaves 1, 3, 5, 5 passes, while 1, 3 fails.
  for (const Bytes& quote : before)
    if (after.count(quote) < before.count(quote))
      return ::testing::AssertionFailure() << "a pending quote is lost";
  for (const Bytes& quote : after)
    if (before.count(quote) == 0) return ::testing::AssertionFailure() << "a quote appeared";
  return ::testing::AssertionSuccess();
}

TEST(FrontEndQueueStops, NoPendingQuoteIsLostWhereverTheCompactionStops) {
  // Writes past the faulty file system, so preparing the files uses up none of the counted
  // operations.
  auto prepare = [](test::TestRun& t) {
    std::ofstream(t.driveRoot / "FRENTE" / "VENDA1.TXT", std::ios::binary)
        .write(reinterpret_cast<const char*>(
                   QuoteFile({Quote(' ', 1), Quote('X', 2), Quote(' ', 3)}).data()),
               3 * SaleQueueRecord::kLength);
    std::ofstream(t.driveRoot / "FRENTE" / "VENDA2.TXT", std::ios::binary)
        .write(reinterpret_cast<const char*>(QuoteFile({Quote('X', 4), Quote(' ', 5)}).data()),
               2 * SaleQueueRecord::kLength);
  };
  // The operations of one uninterrupted compaction.
  std::int64_t operations = 0;
  // Kept outside the block below, since each stop is compared with this same set.
  std::multiset<Bytes> pending;
  {
    test::TestRun t;
    prepare(t);
    pending = PendingQuotes(t);
    // No fault is set on this one: it just counts the operations, which gives the range of stops
    // to try.
    FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
    RecordCache files(fs);
    Platform platform = t.platform.With(files);
    // A run of its own, because the one inside `t` does not go through the faulty file system.
    fm::Run run(platform);
    t.console.Type("SS");
    TidyFrontEndQueue(run);
    operations = fs.Operations();
    ASSERT_EQ(PendingQuotes(t), pending);
  }
  // Quotes 1, 3 and 5. Without pending quotes the checks below would pass with nothing to lose.
  ASSERT_EQ(pending.size(), 3u);
  int stops = 0;
  struct Stop {
    const char* what;
    int fault;  // 0: a power cut
    bool forGood;
    // Used for the power cuts alone; the other kinds leave it at its default.
    FaultyFileSystem::CrashOrder order;
  } kinds[] = {
      {"power cut, data first", 0, false, FaultyFileSystem::CrashOrder::DataFirst},
      {"power cut, metadata first", 0, false, FaultyFileSystem::CrashOrder::MetadataFirst},
      {"disk full", dos::kDiskFull, false, {}},
      {"disk full for good", dos::kDiskFull, true, {}},
      {"device I/O for good", dos::kDeviceIo, true, {}},
      {"short write", FaultyFileSystem::kShortWrite, false, {}},
  };
  for (const Stop& kind : kinds) {
    // Operations count from 1, and each stop starts from a fresh drive, as the previous one left
    // its files half changed.
    for (std::int64_t k = 1; k <= operations; ++k) {
      SCOPED_TRACE(std::string(kind.what) + " at operation " + std::to_string(k));
      test::TestRun t(test::TempDir::Kind::InMemory);
      prepare(t);
      FaultyFileSystem fs(t.hostFiles, {t.dataDir, t.driveRoot / "FRENTE"});
      if (kind.fault == 0)
        fs.CutPowerAt(k);
      else
        fs.FailAt(k, kind.fault, kind.forGood);
      {
        // The block ends the run, the platform and the cache before the durable state is restored
        // and the files are read.
        RecordCache files(fs);
        Platform platform = t.platform.With(files);
        fm::Run run(platform);
        // A key for each retry, then ESC: a fault that stays is given up.
        t.console.Type("SS");
        for (int i = 0; i < 3; ++i) t.console.Wait(1).Type("x");
        for (int i = 0; i < 10; ++i) t.console.Wait(1).Key(FakeConsole::kEsc);
        // A power cut and a hand-off are both expected ways to stop; any other exception fails the
        // test.
        try {
          TidyFrontEndQueue(run);
        } catch (const PowerCut&) {
        } catch (const HandOff&) {
        }
        // Closing may strike the same fault again, and that is not what is being tested, so
        // whatever it throws is dropped.
        try {
          CloseAllSlots(run);
        } catch (...) {
        }
        for (auto& file : run.slots) file.reset();
      }
      // Must come before the quotes are counted: after a power cut, what matters is what the disk
      // would have kept, not what had been written so far.
      if (kind.fault == 0) fs.RestoreDurableState(kind.order, static_cast<std::uint64_t>(k));
      // A round in which no fault struck proves nothing and is not counted as a stop.
      if (fs.Injected() == 0) continue;
      ++stops;
      EXPECT_TRUE(NoQuoteLost(pending, PendingQuotes(t)));
      // Ends at the first failure, so that one fault does not repeat itself over the remaining
      // stops.
      if (HasFailure()) return;
    }
  }
  std::printf("[ compaction ] %d stops, none lost a quote\n", stops);
}

}  // namespace
}  // namespace fm
