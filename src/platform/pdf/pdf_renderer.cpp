// Draws printed pages with cairo's PDF surface. Every glyph is placed at its
// own column and line, so the page keeps the printer's grid whatever the
// viewer does, and the font is stretched to the cell so that the vertical box
// lines of one line meet those of the next.

#include "platform/pdf/pdf_renderer.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

namespace fm {
namespace {

// A4 portrait in points. The cell keeps the printer's 10 characters per inch
// by 6 lines per inch proportions, a little smaller, so the 80 x 66 grid fits
// inside margins that every viewer and office printer leaves alone.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.890;
constexpr double kCellWidth = 6.9;
constexpr double kCellHeight = 11.5;
constexpr double kLeftMargin = (kPageWidth - kPrinterColumns * kCellWidth) / 2;
constexpr double kTopMargin = (kPageHeight - kPrinterLinesPerPage * kCellHeight) / 2;

// Pinned so that the same report always gives the same bytes.
constexpr const char* kCreationDate = "2000-01-01T00:00:00";

struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_font_face_t* f) const { cairo_font_face_destroy(f); }
  void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
  void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
template <typename T>
using CairoPtr = std::unique_ptr<T, CairoDeleter>;

// A FreeType face lives as long as the cairo font face made from it, which
// cairo's font caches may keep beyond our last reference; cairo ends it
// through this user data. Each face has a library of its own, so nothing is
// shared between renders.
struct FreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FreeTypeFace() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};
const cairo_user_data_key_t kFreeTypeFaceKey{};

// Where the box-drawing glyph sits in the em square: cell geometry follows
// from it.
struct CellMetrics {
  double unitsPerEm;
  double advance;    // every glyph of a monospaced face
  double boxTop;     // above the baseline
  double boxHeight;  // from the top of a box line to its bottom
};

std::unique_ptr<FreeTypeFace> OpenFace(const std::filesystem::path& file) {
  auto owner = std::make_unique<FreeTypeFace>();
  if (FT_Init_FreeType(&owner->library) != 0) {
    owner->library = nullptr;
    throw std::runtime_error("FreeType cannot be started");
  }
  if (FT_New_Face(owner->library, file.c_str(), 0, &owner->face) != 0) {
    owner->face = nullptr;
    throw std::runtime_error("cannot load the printer font " + file.string());
  }
  return owner;
}

CellMetrics MeasureCell(FT_Face face, const std::filesystem::path& file) {
  FT_UInt box = FT_Get_Char_Index(face, U'│');
  if (box == 0 || FT_Load_Glyph(face, box, FT_LOAD_NO_SCALE) != 0 ||
      face->glyph->metrics.height <= 0 || face->glyph->metrics.horiAdvance <= 0) {
    throw std::runtime_error("the printer font has no box-drawing glyphs: " + file.string());
  }
  const FT_Glyph_Metrics& m = face->glyph->metrics;
  return {static_cast<double>(face->units_per_EM), static_cast<double>(m.horiAdvance),
          static_cast<double>(m.horiBearingY), static_cast<double>(m.height)};
}

// One face of the printer font, scaled to the cell: to kCellWidth, or to a
// narrower cell for a condensed line.
class CellFont {
 public:
  CellFont(std::unique_ptr<FreeTypeFace> owner, const CellMetrics& cell) : cell_(cell) {
    FT_Face face = owner->face;
    face_.reset(cairo_ft_font_face_create_for_ft_face(face, 0));
    if (cairo_font_face_status(face_.get()) != CAIRO_STATUS_SUCCESS) {
      throw std::runtime_error("cairo cannot use the printer font");
    }
    if (cairo_font_face_set_user_data(face_.get(), &kFreeTypeFaceKey, owner.get(), [](void* p) {
          delete static_cast<FreeTypeFace*>(p);
        }) != CAIRO_STATUS_SUCCESS) {
      throw std::runtime_error("cairo cannot keep the printer font");
    }
    owner.release();
    Scaled(kCellWidth);
  }

  // The face stretched to cells `cellWidth` points wide and kCellHeight high.
  cairo_scaled_font_t* Scaled(double cellWidth) {
    auto found = scaled_.find(cellWidth);
    if (found != scaled_.end()) return found->second.get();
    cairo_matrix_t fontMatrix, identity;
    cairo_matrix_init_scale(&fontMatrix, cellWidth * cell_.unitsPerEm / cell_.advance,
                            kCellHeight * cell_.unitsPerEm / cell_.boxHeight);
    cairo_matrix_init_identity(&identity);
    // Hinting would nudge glyphs off the grid and break the box lines.
    CairoPtr<cairo_font_options_t> options(cairo_font_options_create());
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    CairoPtr<cairo_scaled_font_t> scaled(
        cairo_scaled_font_create(face_.get(), &fontMatrix, &identity, options.get()));
    if (cairo_scaled_font_status(scaled.get()) != CAIRO_STATUS_SUCCESS) {
      throw std::runtime_error("cairo cannot scale the printer font");
    }
    return scaled_.emplace(cellWidth, std::move(scaled)).first->second.get();
  }

  // The glyph index of a character; 0 (the font's "missing" box) when the
  // font lacks it, so a gap in the font shows on the page.
  unsigned long GlyphIndex(char32_t c) {
    auto found = indices_.find(c);
    if (found != indices_.end()) return found->second;
    cairo_scaled_font_t* scaled = Scaled(kCellWidth);
    FT_Face face = cairo_ft_scaled_font_lock_face(scaled);
    unsigned long index = face ? FT_Get_Char_Index(face, c) : 0;
    cairo_ft_scaled_font_unlock_face(scaled);
    indices_.emplace(c, index);
    return index;
  }

 private:
  CellMetrics cell_;
  CairoPtr<cairo_font_face_t> face_;
  // By cell width: the normal pitch, and each condensed one met so far.
  std::map<double, CairoPtr<cairo_scaled_font_t>> scaled_;
  std::unordered_map<char32_t, unsigned long> indices_;
};

struct PrinterFonts {
  std::unique_ptr<CellFont> regular;
  std::unique_ptr<CellFont> bold;
  double baseline;  // below the top of the cell
};

PrinterFonts LoadFonts(const std::filesystem::path& directory) {
  auto regularFile = directory / "DejaVuSansMono.ttf";
  auto boldFile = directory / "DejaVuSansMono-Bold.ttf";
  auto regular = OpenFace(regularFile);
  auto bold = OpenFace(boldFile);
  // Both faces are placed on the grid of the regular one.
  CellMetrics cell = MeasureCell(regular->face, regularFile);
  MeasureCell(bold->face, boldFile);
  PrinterFonts fonts;
  fonts.regular = std::make_unique<CellFont>(std::move(regular), cell);
  fonts.bold = std::make_unique<CellFont>(std::move(bold), cell);
  fonts.baseline = kCellHeight * cell.boxTop / cell.boxHeight;
  return fonts;
}

// The width of a cell on a line whose last glyph is in column `columns`:
// the normal pitch up to the paper's width, and past it the printer's
// condensed pitch, or narrower still for a line longer than that holds, so
// that the line ends within the paper.
double CellWidthFor(std::size_t columns) {
  if (columns <= static_cast<std::size_t>(kPrinterColumns)) return kCellWidth;
  const std::size_t across = std::max(columns, static_cast<std::size_t>(kCondensedColumns));
  return kCellWidth * kPrinterColumns / static_cast<double>(across);
}

void DrawLine(cairo_t* cr, PrinterFonts& fonts, const std::vector<PrintedCell>& cells,
              double baselineY) {
  std::size_t end = cells.size();
  while (end > 0 && cells[end - 1].glyph == U' ') --end;
  const double cellWidth = CellWidthFor(end);
  std::vector<cairo_glyph_t> run;
  bool runBold = false;
  auto flush = [&] {
    if (run.empty()) return;
    cairo_set_scaled_font(cr, (runBold ? fonts.bold : fonts.regular)->Scaled(cellWidth));
    cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
    run.clear();
  };
  for (std::size_t column = 0; column < end; ++column) {
    const PrintedCell& cell = cells[column];
    if (cell.glyph == U' ') continue;
    if (cell.bold != runBold) {
      flush();
      runBold = cell.bold;
    }
    CellFont& font = cell.bold ? *fonts.bold : *fonts.regular;
    run.push_back({font.GlyphIndex(cell.glyph), kLeftMargin + column * cellWidth, baselineY});
  }
  flush();
}

// Draws the pages on a fresh PDF surface and finishes it.
void DrawPages(cairo_surface_t* surface, const std::vector<PrintedPage>& pages,
               PrinterFonts& fonts) {
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string("cannot start the PDF: ") +
                             cairo_status_to_string(cairo_surface_status(surface)));
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "fmencmov");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, kCreationDate);
  {
    CairoPtr<cairo_t> cr(cairo_create(surface));
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    // A viewer shows a file without pages as broken: an empty report is one
    // blank sheet.
    std::size_t pageCount = std::max<std::size_t>(pages.size(), 1);
    for (std::size_t p = 0; p < pageCount; ++p) {
      if (p < pages.size()) {
        const auto& lines = pages[p].lines;
        std::size_t end = std::min(lines.size(), static_cast<std::size_t>(kPrinterLinesPerPage));
        for (std::size_t line = 0; line < end; ++line) {
          DrawLine(cr.get(), fonts, lines[line], kTopMargin + line * kCellHeight + fonts.baseline);
        }
      }
      cairo_show_page(cr.get());
    }
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
      throw std::runtime_error(std::string("cannot draw the PDF: ") +
                               cairo_status_to_string(cairo_status(cr.get())));
    }
  }
  cairo_surface_finish(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string("cannot write the PDF: ") +
                             cairo_status_to_string(cairo_surface_status(surface)));
  }
}

}  // namespace

void RenderPdf(const std::vector<PrintedPage>& pages, const std::filesystem::path& out,
               const std::filesystem::path& fontDirectory) {
  // Fonts first: a missing font must not leave an empty file behind.
  PrinterFonts fonts = LoadFonts(fontDirectory);
  CairoPtr<cairo_surface_t> surface(cairo_pdf_surface_create(out.c_str(), kPageWidth, kPageHeight));
  try {
    DrawPages(surface.get(), pages, fonts);
  } catch (const std::runtime_error& e) {
    surface.reset();
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    throw std::runtime_error(std::string(e.what()) + " (" + out.string() + ")");
  }
}

std::string RenderPdfBytes(std::string_view printerBytes) {
  std::vector<PrintedPage> pages = LayOutPrinterStream(printerBytes);
  PrinterFonts fonts = LoadFonts(kPrinterFontDirectory);
  std::string pdf;
  auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  CairoPtr<cairo_surface_t> surface(
      cairo_pdf_surface_create_for_stream(append, &pdf, kPageWidth, kPageHeight));
  DrawPages(surface.get(), pages, fonts);
  return pdf;
}

}  // namespace fm
