// The demo pharmacy's products (two thousand in the small shop): medicines and toiletries,
// their index by description with a few free slots and room to grow, the
// distributor index, and the product list with the free slots that deleted
// products left behind.
#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "demo.h"
#include "files/byte_codec.h"
#include "files/product_files.h"

namespace fm::demo {

namespace {

// Index and list entries are positive 16-bit numbers: products beyond this
// one are in the product file only.
constexpr int kHighestIndexed = 32767;

// One table row stands for every combination of its strengths and packs. A medicine without a
// strength lists one empty string rather than an empty list, since an empty list would make the
// loops in Descriptions produce no name at all.
struct Medicine {
  const char* name;
  std::vector<const char*> strengths;
  std::vector<const char*> packs;
};

const std::vector<Medicine>& Medicines() {
  // Built once on the first call and then shared by reference. The order of the rows feeds the
  // shuffle in Descriptions, so moving or adding a row changes the products that a given seed
  // produces.
  static const std::vector<Medicine> list = {
      {"DIPIRONA SODICA", {"500MG", "1G", "500MG/ML"}, {"10CP", "20CP", "GTS 20ML", "AMP 2ML"}},
      {"AMOXICILINA", {"250MG", "500MG", "875MG"}, {"21CAPS", "15CAPS", "SUSP 150ML", "14CP"}},
      {"PARACETAMOL", {"500MG", "750MG", "200MG/ML"}, {"10CP", "20CP", "GTS 15ML", "24CP"}},
      {"IBUPROFENO", {"200MG", "400MG", "600MG", "50MG/ML"}, {"10CP", "20CP", "GTS 30ML"}},
      {"CAPTOPRIL", {"12,5MG", "25MG", "50MG"}, {"30CP", "60CP", "16CP"}},
      {"LOSARTANA POTASSICA", {"25MG", "50MG", "100MG"}, {"30CP", "60CP"}},
      {"ENALAPRIL", {"5MG", "10MG", "20MG"}, {"30CP", "60CP"}},
      {"HIDROCLOROTIAZIDA", {"25MG", "50MG"}, {"30CP", "20CP"}},
      {"ATENOLOL", {"25MG", "50MG", "100MG"}, {"30CP", "28CP"}},
      {"METFORMINA", {"500MG", "850MG", "1G"}, {"30CP", "60CP"}},
      {"GLIBENCLAMIDA", {"5MG"}, {"30CP", "60CP"}},
      {"OMEPRAZOL", {"10MG", "20MG", "40MG"}, {"14CAPS", "28CAPS", "56CAPS"}},
      {"RANITIDINA", {"150MG", "300MG"}, {"20CP", "10CP"}},
      {"SINVASTATINA", {"10MG", "20MG", "40MG"}, {"30CP", "10CP"}},
      {"DICLOFENACO SODICO", {"50MG", "75MG"}, {"20CP", "AMP 3ML", "GEL 60G"}},
      {"DICLOFENACO POTASSICO", {"50MG"}, {"10CP", "20CP"}},
      {"NIMESULIDA", {"100MG", "50MG/ML"}, {"12CP", "GTS 15ML"}},
      {"CEFALEXINA", {"500MG", "250MG/5ML"}, {"8CAPS", "SUSP 100ML", "40CAPS"}},
      {"AZITROMICINA", {"500MG", "200MG/5ML"}, {"3CP", "5CP", "SUSP 15ML"}},
      {"CIPROFLOXACINO", {"250MG", "500MG"}, {"14CP", "6CP"}},
      {"FLUCONAZOL", {"150MG"}, {"1CAPS", "2CAPS"}},
      {"LORATADINA", {"10MG", "1MG/ML"}, {"12CP", "XPE 100ML"}},
      {"DEXCLORFENIRAMINA", {"2MG", "0,4MG/ML"}, {"20CP", "XPE 120ML"}},
      {"PREDNISONA", {"5MG", "20MG"}, {"20CP", "10CP"}},
      {"DEXAMETASONA", {"0,5MG", "4MG", "0,1%"}, {"10CP", "CREME 10G", "AMP 1ML"}},
      {"FUROSEMIDA", {"40MG"}, {"20CP", "AMP 2ML"}},
      {"ESPIRONOLACTONA", {"25MG", "100MG"}, {"30CP", "16CP"}},
      {"ANLODIPINO", {"5MG", "10MG"}, {"30CP", "20CP"}},
      {"CLONAZEPAM", {"0,5MG", "2MG", "2,5MG/ML"}, {"30CP", "20CP", "GTS 20ML"}},
      {"DIAZEPAM", {"5MG", "10MG"}, {"30CP", "20CP"}},
      {"FLUOXETINA", {"20MG"}, {"30CAPS", "60CAPS", "28CAPS"}},
      {"SERTRALINA", {"50MG", "100MG"}, {"30CP", "20CP"}},
      {"AMITRIPTILINA", {"25MG", "75MG"}, {"30CP", "20CP"}},
      {"METOCLOPRAMIDA", {"10MG", "4MG/ML"}, {"20CP", "GTS 10ML", "AMP 2ML"}},
      {"BROMOPRIDA", {"10MG", "4MG/ML"}, {"20CAPS", "GTS 20ML"}},
      {"DOMPERIDONA", {"10MG", "1MG/ML"}, {"30CP", "SUSP 100ML"}},
      {"BUTILBROMETO ESCOPOLAMINA", {"10MG", "20MG/ML"}, {"20DRG", "AMP 1ML", "GTS 20ML"}},
      {"AMBROXOL", {"30MG/5ML", "15MG/5ML"}, {"XPE 120ML", "XPE 100ML"}},
      {"ACETILCISTEINA", {"600MG", "200MG"}, {"16ENV", "10ENV", "XPE 120ML"}},
      {"SALBUTAMOL", {"2MG", "100MCG"}, {"XPE 120ML", "AER 200DS", "20CP"}},
      {"ACIDO ACETILSALICILICO", {"100MG", "500MG"}, {"30CP", "10CP", "200CP"}},
      {"ACIDO FOLICO", {"5MG"}, {"20CP", "30CP"}},
      {"SULFATO FERROSO", {"40MG", "25MG/ML"}, {"50CP", "GTS 30ML"}},
      {"VITAMINA C", {"500MG", "1G"}, {"10CP EFERV", "30CP", "GTS 20ML"}},
      {"COMPLEXO B", {""}, {"30DRG", "100DRG", "XPE 100ML", "AMP 2ML"}},
      {"POLIVITAMINICO", {""}, {"30CP", "60CP", "XPE 240ML"}},
      {"NEOMICINA+BACITRACINA", {""}, {"POM 10G", "POM 15G"}},
      {"CETOCONAZOL", {"200MG", "2%"}, {"10CP", "CREME 30G", "SHAMPOO 100ML"}},
      {"MICONAZOL", {"2%"}, {"CREME 28G", "LOCAO 30ML"}},
      {"NISTATINA", {"100000UI/ML"}, {"SUSP 50ML", "CREME VAG 60G"}},
      {"SORO FISIOLOGICO", {"0,9%"}, {"250ML", "500ML", "100ML"}},
      {"SAIS REIDRATACAO ORAL", {""}, {"ENV 27,9G", "500ML"}},
      {"LEVOTIROXINA", {"25MCG", "50MCG", "75MCG", "100MCG"}, {"30CP", "50CP"}},
      {"CARBAMAZEPINA", {"200MG", "400MG"}, {"20CP", "30CP"}},
      {"FENOBARBITAL", {"100MG", "40MG/ML"}, {"20CP", "GTS 20ML"}},
      {"ALENDRONATO", {"70MG"}, {"4CP", "12CP"}},
      {"NAPROXENO", {"250MG", "500MG"}, {"10CP", "20CP"}},
      {"CLORTALIDONA", {"25MG", "50MG"}, {"30CP"}},
      {"PROPRANOLOL", {"10MG", "40MG", "80MG"}, {"40CP", "30CP"}},
      {"METILDOPA", {"250MG", "500MG"}, {"30CP"}},
  };
  return list;
}

// Toiletries and other goods of the counter.
const std::vector<const char*>& Goods() {
  static const std::vector<const char*> list = {
      "SABONETE PROTEX 90G",        "SABONETE DOVE 90G",
      "SABONETE LUX 85G",           "SHAMPOO SEDA 325ML",
      "SHAMPOO CLEAR 200ML",        "CONDICIONADOR SEDA 325ML",
      "CREME DENTAL COLGATE 90G",   "CREME DENTAL SORRISO 90G",
      "ESCOVA DENTAL ORAL-B MACIA", "FIO DENTAL JOHNSONS 50M",
      "FRALDA PAMPERS P 36UN",      "FRALDA PAMPERS M 30UN",
      "FRALDA PAMPERS G 26UN",      "FRALDA HUGGIES XG 24UN",
      "LENCO UMEDECIDO 50UN",       "ABSORVENTE ALWAYS 8UN",
      "ABSORVENTE INTIMUS 8UN",     "DESODORANTE REXONA AER",
      "DESODORANTE NIVEA ROLL-ON",  "PROTETOR SOLAR FPS30 120ML",
      "PROTETOR SOLAR FPS50 200ML", "HIDRATANTE NIVEA 200ML",
      "ALGODAO HIDROFILO 50G",      "ESPARADRAPO 10CMX4,5M",
      "GAZE ESTERIL 7,5X7,5 10UN",  "ATADURA CREPE 10CM",
      "CURATIVO BAND-AID 10UN",     "TERMOMETRO DIGITAL",
      "SERINGA 5ML C/AGULHA",       "SERINGA 10ML C/AGULHA",
      "AGUA OXIGENADA 10VOL 100ML", "ALCOOL 70% 1L",
      "ALCOOL GEL 70% 500ML",       "MERTHIOLATE 30ML",
      "PRESERVATIVO JONTEX 3UN",    "TESTE GRAVIDEZ CONFIRME",
      "MAMADEIRA NUK 240ML",        "CHUPETA NUK TAM 2",
      "HASTES FLEXIVEIS 75UN",      "LEITE NAN 1 400G",
      "LEITE NINHO FASES 400G",     "MUCILON ARROZ 230G",
      "PASTILHA VALDA 50G",         "BALA HALLS MENTA",
      "ESMALTE RISQUE CREMOSO",     "ACETONA 100ML",
      "LAMINA GILLETTE 5UN",        "CREME BARBEAR BOZZANO 65G",
      "TALCO BARLA 100G",           "OLEO JOHNSONS BABY 200ML",
  };
  return list;
}

// Builds the names as a cross product of medicine, strength, pack and maker, adds the goods, and
// tops the list up with numbered variants until `count` is reached. A variant keeps at most 25
// characters of the base name, so " L2" brings it to 28 at most and it still passes the limit of
// 30 in `add`.
std::vector<std::string> Descriptions(int count, std::mt19937& rng) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  // A name longer than the field would be cut mid-word: that variant is left out.
  auto add = [&](const std::string& name) {
    // The length test comes first, so a rejected name is not remembered in `seen`. "DIPIRONA
    // SODICA 500MG 10CP" has 26 characters: with " EMS" it reaches exactly 30 and stays, with "
    // MEDLEY" it would have 33 and is dropped. The set keeps descriptions unique, which the sort
    // in WriteProducts relies on.
    if (name.size() <= 30 && seen.insert(name).second) names.push_back(name);
  };
  // Generic and branded versions of each medicine, strength and pack.
  static const std::array<const char*, 15> kMakers = {
      "",       " EMS",    " MEDLEY", " EUROFARMA", " NEO QUIM", " PRATI",  " GERMED", " TEUTO",
      " CIMED", " SANDOZ", " ACHE",   " MERCK",     " BAYER",    " ABBOTT", " LEGRAND"};
  for (const auto& m : Medicines())
    for (const char* strength : m.strengths)
      for (const char* pack : m.packs)
        for (const char* maker : kMakers) {
          std::string name = m.name;
          // Skipping an empty strength avoids a double blank: COMPLEXO B gives "COMPLEXO B 30DRG".
          // The makers bring their own leading blank, so the empty maker yields the generic name
          // with nothing trailing.
          if (*strength) name += std::string(" ") + strength;
          name += std::string(" ") + pack + maker;
          add(name);
        }
  // Goods carry their brand in the text already, so they are added once without a maker.
  for (const char* g : Goods()) add(g);
  // A shop with more products than these names carries each again in other
  // lines of the same makers, numbered.
  for (std::size_t line = 2, base = names.size(); names.size() < static_cast<std::size_t>(count);
       ++line)
    for (std::size_t i = 0; i < base && names.size() < static_cast<std::size_t>(count); ++i)
      add(names[i].substr(0, 25) + " L" + std::to_string(line));
  // The shuffle has to precede the cut below. Without it a small shop would hold just the first
  // medicines of the table and might never reach the goods, which are added last.
  std::shuffle(names.begin(), names.end(), rng);
  // The minimum makes this a cut only; a plain resize to `count` could pad the list with empty
  // descriptions.
  names.resize(std::min<std::size_t>(names.size(), static_cast<std::size_t>(count)));
  return names;
}

// Returns text rather than a number so that leading zeros survive. Each digit takes one draw from
// the shared generator.
std::string Digits(std::mt19937& rng, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
  return s;
}

// Fills the raw bytes first, decodes them, then sets the fields by name. Every draw advances the
// generator that the later products and files also use, so adding, removing or reordering one
// changes everything written after it for the same seed.
ProductRecord MakeProduct(const std::string& description, std::mt19937& rng) {
  // The bytes the closing does not read hold what the other programs keep
  // there: a bar code and laboratory, a sale price, the last purchase date.
  std::array<std::uint8_t, ProductRecord::kLength> raw{};
  // Blanks rather than zeros, so the gaps between the texts below read as empty text.
  std::fill(raw.begin(), raw.end(), ' ');
  // The prefix of 3 and the 10 random digits fill the 13 bytes of the field exactly.
  codec::PutText(raw, 30, 13, "789" + Digits(rng, 10));
  static const std::array<const char*, 5> kLabs = {"EMS", "MEDLEY", "EUROFARMA", "ACHE", "SANOFI"};
  codec::PutText(raw, 43, 10, kLabs[rng() % kLabs.size()]);
  // Gives 0.50 to 150.49 in steps of a cent: a draw of 12345 becomes 123.45 + 0.5 = 123.95.
  const double cost = 0.5 + static_cast<double>(rng() % 15000) / 100.0;
  codec::PutF64(raw, 61, cost * 1.35);
  codec::PutI16(raw, 69, static_cast<std::int16_t>(rng() % 40));
  // Eight characters and the terminating zero. Days stop at 28 so that each one exists in every
  // month, February included.
  char date[9];
  std::snprintf(date, sizeof date, "%02u/%02u/26", 1 + static_cast<unsigned>(rng() % 28),
                1 + static_cast<unsigned>(rng() % 3));
  codec::PutText(raw, 85, 8, date);

  // The raw bytes must be complete before this call. The assignments below replace whatever the
  // blanks decoded to in those fields.
  ProductRecord p = ProductRecord::Decode(raw);
  p.Description = description;
  p.UnitValue = cost;
  // Tablets are recognised by "CP" in the description, so "30CP" qualifies and "21CAPS" does not.
  // The draw happens only for a match, which means that the text of a name also affects how far
  // the generator advances.
  const bool split = description.find("CP") != std::string::npos && rng() % 4 == 0;
  // A split pack gets 10, 20 or 30; every other product gets 1.
  p.Fraction = static_cast<std::int16_t>(split ? 10 * (1 + rng() % 3) : 1);
  p.PreviousMonthCount = static_cast<std::int16_t>(rng() % 120);
  p.MonthCount = static_cast<std::int16_t>(rng() % 60);
  // One draw decides the stock situation: 0 to 14 is sold out, 15 to 17 negative, and the
  // remaining 82 of 100 have stock.
  const unsigned kind = rng() % 100;
  if (kind < 15) {  // sold out
    p.Stock1 = 0;
    p.Stock2 = 0;
  } else if (kind < 18) {  // sold before the entry was booked
    // The draw is unsigned, so it is converted to int before the minus sign; negating it unsigned
    // would wrap to a huge value. The result is -1 to -5.
    p.Stock1 = static_cast<std::int16_t>(-static_cast<int>(1 + rng() % 5));
    p.Stock2 = 0;
  } else {
    p.Stock1 = static_cast<std::int16_t>(1 + rng() % 120);
    // Three products in four have nothing in the second stock. The others take a second draw,
    // which may itself come out as 0.
    p.Stock2 = static_cast<std::int16_t>(rng() % 4 == 0 ? rng() % 30 : 0);
  }
  // A blank code for about one product in ten, otherwise a digit from '0' to '4'.
  p.FactorCode = rng() % 10 == 0 ? ' ' : static_cast<char>('0' + rng() % 5);
  p.ExcludedFlag = rng() % 33 == 0 ? 'S' : 'N';
  // About one product in fifty is marked deleted. WriteProducts tests for this 'X' when it leaves
  // numbers out of the indexes and frees their list entries.
  p.DeletedMark = rng() % 50 == 0 ? 'X' : ' ';
  return p;
}

// An index of the given product numbers with a few free slots inside (0 or
// negative, as the other programs leave them) and a free tail to grow into.
std::vector<std::int16_t> WithFreeSlots(std::vector<std::int16_t> numbers, int inside, int tail,
                                        std::mt19937& rng) {
  // `numbers` is a parameter taken by value, so the caller's list keeps its contents. It must not
  // be empty, because its size is the divisor below.
  for (int i = 0; i < inside; ++i) {
    // The size is read again on each pass since the list grows. The position is that of an
    // existing element, so a free slot lands before a number or another free slot, not at the very
    // end; the tail is added separately.
    auto at = numbers.begin() + static_cast<std::ptrdiff_t>(rng() % numbers.size());
    numbers.insert(at, static_cast<std::int16_t>(rng() % 2 == 0 ? 0 : -1));
  }
  numbers.insert(numbers.end(), static_cast<std::size_t>(tail), 0);
  return numbers;
}

}  // namespace

// A product's number is its position in the product file, counted from 1, while the vector counts
// from 0; hence the n - 1 in the lookups below. Deleted products are still written to the file,
// because leaving them out would shift the number of every product after them.
void WriteProducts(const DemoOptions& options, std::mt19937& rng) {
  const std::vector<std::string> names = Descriptions(options.counts.products, rng);
  std::vector<ProductRecord> products;
  std::string file;
  for (const auto& name : names) {
    // The records are kept in memory as well as encoded, since the index files below need their
    // descriptions and deletion marks.
    products.push_back(MakeProduct(name, rng));
    auto bytes = products.back().Encode();
    file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  WriteDataFile(options, kProductFileName, file);

  // The cap keeps each cast to a 16-bit number below in range. With 50000 products, numbers 1 to
  // 32767 are considered for the indexes and the other 17233 are not.
  const int count = std::min<int>(static_cast<int>(products.size()), kHighestIndexed);
  std::vector<std::int16_t> live;
  for (int n = 1; n <= count; ++n)
    if (products[static_cast<std::size_t>(n - 1)].DeletedMark != 'X')
      live.push_back(static_cast<std::int16_t>(n));

  // The product index in the order of the descriptions.
  std::vector<std::int16_t> byName = live;
  // Compares descriptions but moves only the numbers. As no two descriptions are equal, the order
  // is fully determined and an unstable sort gives a repeatable result.
  std::sort(byName.begin(), byName.end(), [&](std::int16_t a, std::int16_t b) {
    return products[static_cast<std::size_t>(a - 1)].Description <
           products[static_cast<std::size_t>(b - 1)].Description;
  });
  // The file holds the live products plus 46 free entries: 6 scattered among them and 40 at the
  // end.
  WriteDataFile(options, kProductIndexFileName, EntryBytes(WithFreeSlots(byName, 6, 40, rng)));

  // The distributor index: products grouped by the distributor that supplies
  // them (one of five), then by number.
  std::vector<std::int16_t> byDistributor = live;
  // The remainder by 5 serves as the distributor, and the stable sort keeps the ascending numbers
  // within a group. Numbers 1 to 7 come out as 5, 1, 6, 2, 7, 3, 4.
  std::stable_sort(byDistributor.begin(), byDistributor.end(),
                   [](std::int16_t a, std::int16_t b) { return a % 5 < b % 5; });
  WriteDataFile(options, kDistIndexFileName, EntryBytes(WithFreeSlots(byDistributor, 4, 25, rng)));

  // The product list: every product by number, deleted ones freed.
  std::vector<std::int16_t> list;
  for (int n = 1; n <= count; ++n) {
    bool deleted = products[static_cast<std::size_t>(n - 1)].DeletedMark == 'X';
    // Entry n belongs to product n, so a deleted product keeps its place as 0 or -n instead of
    // being skipped. For the same reason the list does not go through WithFreeSlots, whose
    // insertions would shift the entries.
    list.push_back(static_cast<std::int16_t>(deleted ? (rng() % 2 == 0 ? 0 : -n) : n));
  }
  WriteDataFile(options, kProductListFileName, EntryBytes(list));
}

}  // namespace fm::demo
