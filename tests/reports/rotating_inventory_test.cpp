/*
 * Prints the rotating inventory sheet into a fake printer and checks the bytes, then plays keys
 * against the two questions that set its options. The sheet tests write a product file and an
 * index file, open them, set the item count, queue draw values where the result depends on them,
 * and print; Pages cuts the bytes into pages and checks the frame around each body. Files have to
 * be written before OpenProductFiles, and draws and keys queued before the call that uses them.
 * Table tests give each case a fresh TestRun, so no output or key is left over from the case
 * before.
 */
#include "reports/rotating_inventory.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "files/product_files.h"
#include "fixtures/product_builders.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {
namespace {

const std::string kHyphens(80, '-');
const std::string kColumnHeader =
    " Codigo      Produto                   Frac. Est.1 Real Est.2 Real Total Real";

// Keeps empty pieces, so n separators give n + 1 parts: "a\fb\f" gives "a", "b" and "". Pages
// relies on that empty last part to see that the text ended with a separator. An empty separator
// would be found without moving forward, and the loop would not end.
std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(by, from);
    if (at == std::string::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + by.size();
  }
}

// One printed page of the sheet, checked for its frame and cut into its body.
struct Page {
  std::string titleLine;
  std::vector<std::string> products;
  int emptyLines = 0;
};

// Checks with EXPECT because a function that returns a value cannot contain a fatal assertion. An
// empty printout splits into one empty part, which is removed, so the result is no pages.
std::vector<Page> Pages(const std::string& printed) {
  std::vector<Page> pages;
  auto texts = Split(printed, "\f");
  EXPECT_EQ(texts.back(), "") << "the sheet ends with a form feed";
  texts.pop_back();
  for (const auto& text : texts) {
    auto lines = Split(text, "\r\n");
    // Header (3), column header and its blank line, body, footer, and the
    // nothing after the footer's last line end.
    EXPECT_GE(lines.size(), 9u);
    // The fixed lines are the first five and the last four. With exactly nine lines the body is
    // empty; with fewer, the indexes below would leave the vector.
    if (lines.size() < 9) return pages;
    EXPECT_EQ(lines[0], kHyphens);
    EXPECT_EQ(lines[2], kHyphens);
    EXPECT_EQ(lines[3], kColumnHeader);
    EXPECT_EQ(lines[4], "");
    const std::size_t n = lines.size();
    EXPECT_EQ(lines[n - 4], "");
    EXPECT_EQ(lines[n - 3], kHyphens);
    EXPECT_EQ(lines[n - 2], std::string(35, ' ') + "tecnovale");
    EXPECT_EQ(lines[n - 1], "");
    Page page;
    page.titleLine = lines[1];
    bool blanks = false;
    for (std::size_t i = 5; i < n - 4; ++i) {
      if (lines[i].empty()) {
        blanks = true;
        ++page.emptyLines;
      } else {
        EXPECT_FALSE(blanks) << "a product line after the padding";
        page.products.push_back(lines[i]);
      }
    }
    pages.push_back(page);
  }
  return pages;
}

// The draw value that picks `position` of an index of `count` positions.
double Pick(std::int64_t position, std::int64_t count) {
  // The half step puts the value in the middle of the position's share of the range 0 to 1, away
  // from edges where rounding could select a neighbour. Position 7 of 10 gives 0.65, and 0.65 * 10
  // = 6.5 lies in the seventh share.
  return (static_cast<double>(position) - 0.5) / static_cast<double>(count);
}

// One space, six columns of code and two spaces come first, 1 + 6 + 2 = 9. The 30 columns include
// padding, so callers cut the result to the length they compare.
std::string Description(const std::string& line) {
  return line.substr(9, 30);
}

class InventoryTest : public ::testing::Test {
 protected:
  InventoryTest() {
    run.params.ShopName = "FARMACIA SAO JOSE";
    run.params.CurrentDate = "15/03/98";
  }
  // Index entries are record numbers counted from 1 in the order of products, so entry 1 means
  // products[0]. Both files have to be on the disk before OpenProductFiles runs.
  void Files(const std::vector<test::ProductBuilder>& products,
             const std::vector<std::int16_t>& index) {
    t.WriteFile("FMPROD.ARQ", test::ProductFile(products));
    t.WriteFile("FMPRODIX.ARQ", test::EntryFile(index));
    OpenProductFiles(run);
  }
  // `count` products named P0001..., each with stock, indexed in order.
  void Stocked(int count) {
    std::vector<test::ProductBuilder> products(static_cast<std::size_t>(count));
    std::vector<std::int16_t> index;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "P%04d", i + 1);
      products[static_cast<std::size_t>(i)].description = name;
      index.push_back(static_cast<std::int16_t>(i + 1));
    }
    Files(products, index);
  }
  // Declared before run, because members are initialised in this order and run refers to t.run.
  test::TestRun t;
  fm::Run& run = t.run;
};

// The draws pick positions 7, 2, 9, 2 and 5 and the sheet lists 2, 2, 5, 7, 9: a position drawn
// twice is printed twice, and the order is that of the index, not of the draws.
TEST_F(InventoryTest, FivePositionsGiveOnePageInIndexOrder) {
  Stocked(10);
  run.inventory.InventoryItems = 5;
  run.page.PageNumber = 7;  // the earlier reports' pages
  for (int p : {7, 2, 9, 2, 5}) t.random.values.push_back(Pick(p, 10));
  t.console.SetClock(12 * 3600 + 34 * 60 + 56.7);
  PrintRotatingInventory(run);

  // The clock stands at 45296.7 seconds; the generator is to be seeded once, with the whole
  // seconds, 45296.
  EXPECT_EQ(t.random.seeds, std::vector<std::uint32_t>{12 * 3600 + 34 * 60 + 56});
  auto pages = Pages(t.printer.bytes);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].titleLine,
            "  FARMACIA SAO JOSE                 INVENTARIO ROTATIVO     15/03/98   Pag. 1 ");
  std::vector<std::string> names;
  for (const auto& line : pages[0].products) names.push_back(Description(line).substr(0, 5));
  EXPECT_EQ(names, (std::vector<std::string>{"P0002", "P0002", "P0005", "P0007", "P0009"}));
  EXPECT_EQ(pages[0].emptyLines, 49);
  EXPECT_EQ(run.page.PageNumber, 1);
}

// The index has a single entry, so whichever value is drawn selects it and none is queued. Element
// 122 of the vector is record 123.
TEST_F(InventoryTest, ProductLineColumns) {
  std::vector<test::ProductBuilder> products(123);
  auto& p = products[122];
  p.description = "AMOXICILINA 500MG 21CAPS";
  p.fraction = 21;
  p.stock1 = -2;
  p.stock2 = 35;
  Files(products, {123});
  run.inventory.InventoryItems = 1;
  PrintRotatingInventory(run);
  auto pages = Pages(t.printer.bytes);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].products.size(), 1u);
  const std::string& line = pages[0].products[0];
  // The total is -2 + 35 = 33. The columns before the first stock take 1 + 6 + 2 + 30 + 1 + 4 + 1
  // = 45, the rest 4 + 7 + 4 + 7 + 4 + 6 = 32, together the 77 checked below.
  EXPECT_EQ(line, std::string(" ") + "  1236" + "  " + "AMOXICILINA 500MG 21CAPS      " + " " +
                      "  21" + " " + "  -2" + " _____ " + "  35" + " _____ " + "  33" + " _____");
  EXPECT_EQ(line.size(), 77u);
}

TEST_F(InventoryTest, ProductCodesCarryTheirCheckDigit) {
  std::vector<test::ProductBuilder> products(123);
  Files(products, {1, 6, 14, 123});
  run.inventory.InventoryItems = 4;
  for (int pos : {1, 2, 3, 4}) t.random.values.push_back(Pick(pos, 4));
  PrintRotatingInventory(run);
  auto pages = Pages(t.printer.bytes);
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> codes;
  for (const auto& line : pages[0].products) codes.push_back(line.substr(1, 6));
  // The expected last digits agree with a modulus 11 rule weighted 2, 3, 4 from the right: 123
  // gives 3*2 + 2*3 + 1*4 = 16, remainder 5, and 11 - 5 = 6. Records 6 and 14 cover the results 10
  // and 11, which appear as 0 and 1.
  EXPECT_EQ(codes, (std::vector<std::string>{"    19", "    60", "   141", "  1236"}));
}

// A quantity has four columns; one that needs more is printed in full behind a percent sign and
// widens the line. So -999 fits and 10000 does not. The sums 65534 and -65536 lie outside
// std::int16_t, so the total has to be formed in a wider type.
TEST_F(InventoryTest, QuantitiesThatDoNotFitAreMarkedAndTheSumDoesNotOverflow) {
  struct Case {
    std::int16_t stock1, stock2;
    const char* tail;  // from column 46
  } cases[] = {
      {32767, 32767, "%32767 _____ %32767 _____ %65534 _____"},
      {-32768, -32768, "%-32768 _____ %-32768 _____ %-65536 _____"},
      {9999, 1, "9999 _____    1 _____ %10000 _____"},
      {-999, 0, "-999 _____    0 _____ -999 _____"},
  };
  for (const auto& c : cases) {
    test::TestRun local;
    test::ProductBuilder p;
    p.stock1 = c.stock1;
    p.stock2 = c.stock2;
    local.WriteFile("FMPROD.ARQ", test::ProductFile({p}));
    local.WriteFile("FMPRODIX.ARQ", test::EntryFile({1}));
    OpenProductFiles(local.run);
    local.run.inventory.InventoryItems = 1;
    PrintRotatingInventory(local.run);
    auto pages = Pages(local.printer.bytes);
    ASSERT_EQ(pages.size(), 1u) << c.stock1 << "/" << c.stock2;
    ASSERT_EQ(pages[0].products.size(), 1u);
    EXPECT_EQ(pages[0].products[0].substr(45), c.tail) << c.stock1 << "/" << c.stock2;
  }
}

// Products and padding of a last page add up to 54 when it is also the first (5 + 49, 53 + 1) and
// to 55 when it is a later one (7 + 48, 54 + 1). A page followed by another has no padding. The
// file's one product is repeated to reach the requested count.
TEST_F(InventoryTest, PagesHold53ThenUpTo54LinesAndTheLastIsPadded) {
  struct Case {
    int items;
    std::vector<std::pair<int, int>> pages;  // product lines, empty lines
  } cases[] = {
      {5, {{5, 49}}},
      {53, {{53, 1}}},
      {54, {{53, 0}, {1, 54}}},
      {60, {{53, 0}, {7, 48}}},
      // The line that opens a later page is not counted, so the padding of
      // a last page goes one line further than on the first.
      {107, {{53, 0}, {54, 1}}},
      {108, {{53, 0}, {54, 0}, {1, 54}}},
  };
  for (const auto& c : cases) {
    test::TestRun local;
    test::ProductBuilder p;
    local.WriteFile("FMPROD.ARQ", test::ProductFile({p}));
    local.WriteFile("FMPRODIX.ARQ", test::EntryFile({1}));
    local.run.params.CurrentDate = "15/03/98";
    OpenProductFiles(local.run);
    local.run.inventory.InventoryItems = c.items;
    PrintRotatingInventory(local.run);
    auto pages = Pages(local.printer.bytes);
    ASSERT_EQ(pages.size(), c.pages.size()) << c.items;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(static_cast<int>(pages[i].products.size()), c.pages[i].first)
          << c.items << " page " << i + 1;
      EXPECT_EQ(pages[i].emptyLines, c.pages[i].second) << c.items << " page " << i + 1;
      // The blank after the number keeps page 1 from matching a title that says 10.
      EXPECT_NE(pages[i].titleLine.find("Pag. " + std::to_string(i + 1) + " "), std::string::npos)
          << c.items << " page " << i + 1;
    }
  }
}

// Positions 1 to 5 are refused: excluded flag, no stock, free slot, record past the end, negative
// entry. Position 6 with stock -2 is taken, 1 is refused again and 7 is taken, so eight draws give
// two lines. Stock below zero counts as stock, and the deleted mark does not keep a product off
// the sheet.
TEST_F(InventoryTest, RefusedDrawsAreDrawnAgain) {
  test::ProductBuilder excluded, empty, negative, deleted, lowerFlag;
  excluded.description = "EXCLUIDO";
  excluded.excludedFlag = 'S';
  empty.description = "SEM ESTOQUE";
  empty.stock1 = 0;
  empty.stock2 = 0;
  negative.description = "NEGATIVO";
  negative.stock1 = 0;
  negative.stock2 = -2;
  deleted.description = "APAGADO";
  deleted.deletedMark = 'X';
  // Index: excluded, empty, a free slot, beyond the file, negative, the
  // stock below zero, the deleted product.
  Files({excluded, empty, negative, deleted}, {1, 2, 0, 99, -3, 3, 4});
  // Free and unusable entries still count as positions, so Pick has to be given 7 and not the
  // number of usable products.
  ASSERT_EQ(run.products.ProductIndexCount, 7);
  run.inventory.InventoryItems = 2;
  for (int pos : {1, 2, 3, 4, 5, 6, 1, 7}) t.random.values.push_back(Pick(pos, 7));
  t.random.values.push_back(0.99);  // must stay unused
  PrintRotatingInventory(run);
  EXPECT_EQ(t.random.values.size(), 1u);
  auto pages = Pages(t.printer.bytes);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].products.size(), 2u);
  EXPECT_EQ(Description(pages[0].products[0]).substr(0, 8), "NEGATIVO");
  EXPECT_EQ(Description(pages[0].products[1]).substr(0, 7), "APAGADO");
}

// IncludeZeroStock lifts the stock condition alone. The entry past the file, the excluded product
// and the free slot are still refused, and the fourth draw gives record 1.
TEST_F(InventoryTest, ZeroStockTakesPartWhenAskedButBadEntriesNever) {
  test::ProductBuilder empty, excluded;
  empty.description = "SEM ESTOQUE";
  empty.stock1 = 0;
  excluded.excludedFlag = 'S';
  excluded.stock1 = 0;
  // A product read through entry 99 would read as zeros: no stock, not
  // excluded, and so would be printed.
  Files({empty, excluded}, {99, 2, 0, 1});
  run.inventory.InventoryItems = 1;
  run.inventory.IncludeZeroStock = true;
  for (int pos : {1, 2, 3, 4}) t.random.values.push_back(Pick(pos, 4));
  PrintRotatingInventory(run);
  EXPECT_TRUE(t.random.values.empty());
  auto pages = Pages(t.printer.bytes);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].products.size(), 1u);
  EXPECT_EQ(pages[0].products[0].substr(1, 6), "    19");
  EXPECT_EQ(Description(pages[0].products[0]).substr(0, 11), "SEM ESTOQUE");
}

// Position 3 is the one entry that can be accepted, so drawing goes on until it has come up three
// times, whatever values the generator gives.
TEST_F(InventoryTest, OneUsableProductFillsEveryLine) {
  test::ProductBuilder excluded, empty, usable;
  excluded.excludedFlag = 'S';
  empty.stock1 = 0;
  usable.description = "CAPTOPRIL 25MG 30CP";
  Files({excluded, empty, usable}, {1, 2, 3, 0, -1, 2});
  run.inventory.InventoryItems = 3;
  PrintRotatingInventory(run);  // the time-seeded generator draws
  auto pages = Pages(t.printer.bytes);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].products.size(), 3u);
  EXPECT_EQ(pages[0].products[0], pages[0].products[1]);
  EXPECT_EQ(pages[0].products[1], pages[0].products[2]);
  EXPECT_EQ(Description(pages[0].products[0]).substr(0, 9), "CAPTOPRIL");
}

// Fails the test instead of letting a draw that cannot succeed run forever.
class BoundedRandom : public Random {
 public:
  void Seed(std::uint32_t) override {}
  // The value is the same on each call, so a draw refused once would be refused again without end;
  // the 10001st call throws.
  double Next() override {
    if (++draws > 10000) throw std::runtime_error("the draw does not end");
    return 0.5;
  }
  int draws = 0;
};

// That nothing can be printed has to be noticed before the first draw, because drawing until a
// product is accepted would not end. The counter at 0 proves this, and the typed key has to be
// used up by the message.
TEST(InventoryNothingToDraw, NoSheetAMessageAndAKey) {
  test::ProductBuilder excluded, empty;
  excluded.excludedFlag = 'S';
  empty.stock1 = 0;
  struct Case {
    const char* what;
    std::vector<test::ProductBuilder> products;
    std::vector<std::int16_t> index;
  } cases[] = {
      {"all excluded", {excluded, excluded}, {1, 2}},
      {"all without stock", {empty, empty, excluded}, {2, 1, 3}},
      {"entries beyond the file", {empty}, {5, -1, 0, 7}},
      {"empty index", {excluded}, {}},
      {"free index", {excluded}, {0, 0, -4}},
  };
  for (const auto& c : cases) {
    test::TestRun t;
    BoundedRandom random;
    Platform platform = t.platform.With(random);
    // This run carries the bounded generator and is used instead of t.run. Declared after random
    // and platform, it is destroyed before them.
    fm::Run run(platform);
    run.params.ForeColor = 7;
    t.WriteFile("FMPROD.ARQ", test::ProductFile(c.products));
    t.WriteFile("FMPRODIX.ARQ", test::EntryFile(c.index));
    OpenProductFiles(run);
    run.inventory.InventoryItems = 5;
    t.console.Type("X");
    PrintRotatingInventory(run);
    EXPECT_EQ(t.printer.bytes, "") << c.what;
    EXPECT_EQ(random.draws, 0) << c.what;
    EXPECT_EQ(t.console.KeysLeft(), 0u) << c.what;
    ASSERT_FALSE(t.console.snapshots.empty()) << c.what;
    EXPECT_EQ(t.console.snapshots.back().RowText(kStatusRow, kStatusColumn, kStatusColumn + 66),
              "Nenhum produto disponivel para o inventario rotativo. Tecle algo...")
        << c.what;
  }
}

TEST_F(InventoryTest, NoItemsNoSheet) {
  Stocked(3);
  run.inventory.InventoryItems = 0;
  PrintRotatingInventory(run);
  EXPECT_EQ(t.printer.bytes, "");
  EXPECT_TRUE(t.random.seeds.empty());
  EXPECT_TRUE(t.console.snapshots.empty());
}

class InventoryQuestionsTest : public ::testing::Test {
 protected:
  InventoryQuestionsTest() {
    t.UseClosingScreen();
    DrawFrame(run);
  }
  test::TestRun t;
  fm::Run& run = t.run;
};

// Enter alone means 0 although the field shows 50; the shown digits count once the right arrow has
// passed over them. A count of 0 skips the second question, and S and N are accepted in either
// letter case.
TEST_F(InventoryQuestionsTest, CountIsWhatWasTypedAndZeroStockIsAskedOnlyThen) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    int items;
    bool includeZeroStock;
    bool asked;
  } cases[] = {
      {"Enter at once", {"\r"}, 0, false, false},
      {"five, yes", {"5", "\r", "S"}, 5, true, true},
      {"twelve, no", {"1", "2", "\r", "n"}, 12, false, true},
      {"the default taken over",
       {FakeConsole::kRight, FakeConsole::kRight, "\r", "s"},
       50,
       true,
       true},
      {"zero typed", {"0", "\r"}, 0, false, false},
      {"nine hundred ninety-nine", {"9", "9", "9", "\r", "N"}, 999, false, true},
  };
  for (const auto& c : cases) {
    test::TestRun local;
    // Starting from true, a false result proves that the call sets the option itself, even when
    // the question is skipped.
    local.run.inventory.IncludeZeroStock = true;  // from nothing earlier
    for (const auto& k : c.keys) local.console.Key(k);
    AskInventoryOptions(local.run);
    EXPECT_EQ(local.run.inventory.InventoryItems, c.items) << c.what;
    EXPECT_EQ(local.run.inventory.IncludeZeroStock, c.includeZeroStock) << c.what;
    EXPECT_EQ(local.console.KeysLeft(), 0u) << c.what;
    bool beeped = !local.console.sounds.empty() && local.console.sounds.front() == Sound{0, 0};
    EXPECT_EQ(beeped, c.asked) << c.what;
  }
}

TEST_F(InventoryQuestionsTest, FieldFollowsTheQuestionAndTheZeroStockQuestionIsShown) {
  t.console.Type("5").Key(FakeConsole::kEnter).Type("N");
  AskInventoryOptions(run);
  const TextScreen& field = t.console.snapshots.front();
  EXPECT_EQ(field.RowText(23, 9, 65), "Inventario Rotativo. Quantos itens deseja conferir? = 50 ");
  // The question starts in column 9 and takes 54 characters with its last blank, so the field
  // begins in column 63 and its three columns end at 65.
  EXPECT_EQ(field.At(23, 63).bg, 3);
  EXPECT_EQ(field.CursorColumn(), 63);
  const TextScreen& question = t.console.snapshots.back();
  EXPECT_EQ(question.RowText(23, 9, 74),
            "Incluir produtos com estoque zero no inventario rotativo? <S/N> = ");
}

TEST_F(InventoryQuestionsTest, EscAtEitherQuestionReturnsToTheMenu) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
  } cases[] = {
      {"at the count", {"4", FakeConsole::kEsc}},
      {"at the zero-stock question", {"4", "\r", FakeConsole::kEsc}},
  };
  for (const auto& c : cases) {
    test::TestRun local;
    for (const auto& k : c.keys) local.console.Key(k);
    // Esc leaves by an exception, so local stands outside the try block and its status text can be
    // read afterwards. A normal return is recorded as a failure and the next case still runs.
    try {
      AskInventoryOptions(local.run);
      ADD_FAILURE() << c.what << ": no hand-off";
    } catch (const HandOff& h) {
      EXPECT_EQ(h.program, kMenuProgram) << c.what;
    }
    EXPECT_EQ(local.run.screen.StatusText, "Aguarde...") << c.what;
  }
}

}  // namespace
}  // namespace fm
