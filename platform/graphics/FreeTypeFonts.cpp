/*
 * Finds an installed font for a LogFont through fontconfig, opens it with FreeType and draws its
 * glyphs as black pixels on a page. Resolve picks the file, CreateFont opens and sizes it, and the
 * font returned owns that face from then on. When a step fails, CreateFont still returns a font,
 * one without a face that measures 0 and draws nothing.
 */
#include "platform/graphics/FreeTypeFonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "platform/log/Log.h"
#include "platform/os/Utf8.h"

namespace zem::graphics {

namespace {

constexpr const char* kFallbackFamily = "DejaVu Sans";
constexpr int kNormalWeight = 400;

// Rounds up from 64ths of a pixel: 784 (12.25) gives 847 >> 6 = 13, while 768 stays 12.
int RoundUp26Dot6(FT_Pos value) { return static_cast<int>((value + 63) >> 6); }

class FreeTypeFont : public SurfaceFont {
 public:
  explicit FreeTypeFont(FT_Face face) : face_(face) {
    if (face_ != nullptr) {
      ascent_ = RoundUp26Dot6(face_->size->metrics.ascender);
      // The descender is negative below the baseline; it is negated before rounding so that the
      // part below grows to a whole pixel too.
      lineHeight_ = ascent_ + RoundUp26Dot6(-face_->size->metrics.descender);
    }
  }
  ~FreeTypeFont() override {
    if (face_ != nullptr) FT_Done_Face(face_);
  }
  FreeTypeFont(const FreeTypeFont&) = delete;
  FreeTypeFont& operator=(const FreeTypeFont&) = delete;

  int LineHeight() const override { return lineHeight_; }
  int Ascent() const override { return ascent_; }
  int EmHeight() const override { return face_ == nullptr ? 0 : face_->size->metrics.y_ppem; }

  int Advance(char32_t c) override {
    const auto known = advances_.find(c);
    if (known != advances_.end()) return known->second;
    int advance = 0;
    if (face_ != nullptr && FT_Load_Char(face_, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0) {
      // Rounds to the nearest pixel: 480 (7.5) gives 512 >> 6 = 8. The result is stored even when
      // it is 0 after a failed load, so a character is loaded once for measuring.
      advance = static_cast<int>((face_->glyph->advance.x + 32) >> 6);
    }
    advances_.emplace(c, advance);
    return advance;
  }

  void DrawGlyph(PageBitmap& page, int x, int baseline, char32_t c, const PageRect& clip) override {
    if (face_ == nullptr || FT_Load_Char(face_, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
      return;
    }
    const FT_GlyphSlot glyph = face_->glyph;
    const FT_Bitmap& bitmap = glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return;
    const int left = x + glyph->bitmap_left;
    // bitmap_top counts upwards from the baseline while page rows count downwards.
    const int top = baseline - glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int py = top + static_cast<int>(row);
      if (py < clip.top || py >= clip.bottom) continue;
      // The row is cast first because pitch is signed, and its product with an unsigned row would
      // not be.
      const unsigned char* bits = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
      for (unsigned col = 0; col < bitmap.width; ++col) {
        const int px = left + static_cast<int>(col);
        if (px < clip.left || px >= clip.right) continue;
        // The leftmost pixel is the highest bit: column 10 is in byte 1, shifted right by 5.
        if ((bits[col / 8] >> (7 - col % 8)) & 1) page.SetBlack(px, py);
      }
    }
  }

 private:
  FT_Face face_;
  int ascent_ = 0;
  int lineHeight_ = 0;
  std::unordered_map<char32_t, int> advances_;
};

std::string StringOf(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr) return {};
  // The string belongs to the pattern, so it is copied here before the caller destroys the
  // pattern.
  return reinterpret_cast<const char*>(value);
}

}  // namespace

struct FreeTypeFonts::Library {
  FT_Library freetype = nullptr;
  FcConfig* config = nullptr;
};

FreeTypeFonts::FreeTypeFonts() : library_(std::make_unique<Library>()) {
  if (FT_Init_FreeType(&library_->freetype) != 0) {
    library_->freetype = nullptr;
    logMessage(LOG_PRI_ERR, "report: FreeType cannot be started, page text is not drawn");
  }
  library_->config = FcInitLoadConfigAndFonts();
  if (library_->config == nullptr) logMessage(LOG_PRI_ERR, "report: fontconfig cannot be started, page text is not drawn");
}

FreeTypeFonts::~FreeTypeFonts() {
  if (library_->config != nullptr) FcConfigDestroy(library_->config);
  // FT_Done_FreeType also discards the faces made with the library, so fonts from CreateFont have
  // to be gone before this object is.
  if (library_->freetype != nullptr) FT_Done_FreeType(library_->freetype);
}

bool FreeTypeFonts::Ready() const { return library_->freetype != nullptr && library_->config != nullptr; }

ResolvedFace FreeTypeFonts::Resolve(const LogFont& font) const {
  ResolvedFace resolved;
  if (library_->config == nullptr) return resolved;
  FcPattern* pattern = FcPatternCreate();
  const std::string family = zem::os::Utf16ToUtf8(font.face);
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Added after the asked family, so it counts as second choice.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFallbackFamily));
  // Weights of 0 or less mean normal and 1500 becomes 1000; FcWeightFromOpenType then converts to
  // fontconfig's own scale.
  const int weight = font.weight > 0 ? std::clamp(font.weight, 1, 1000) : kNormalWeight;
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(library_->config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(library_->config, pattern, &result);
  if (match != nullptr) {
    resolved.file = StringOf(match, FC_FILE);
    resolved.family = StringOf(match, FC_FAMILY);
    resolved.style = StringOf(match, FC_STYLE);
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) resolved.index = index;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return resolved;
}

std::unique_ptr<SurfaceFont> FreeTypeFonts::CreateFont(const LogFont& font) {
  FT_Face face = nullptr;
  const ResolvedFace resolved = Resolve(font);
  if (library_->freetype != nullptr && !resolved.file.empty() &&
      FT_New_Face(library_->freetype, resolved.file.c_str(), resolved.index, &face) == 0) {
    // A negative height is the em height; a positive one the cell (ascender to descender).
    long emPixels = font.height == 0 ? 12 : std::abs(static_cast<long>(font.height));
    if (font.height > 0 && face->ascender - face->descender > 0) {
      // Scales the cell to its em: height 20 with 2048 units per em, ascender 1900 and descender
      // -500 gives 20 * 2048 / 2400 = 17.
      emPixels = static_cast<long>(font.height) * face->units_per_EM / (face->ascender - face->descender);
    }
    // The lower bound matters for tiny cells, where the division above can give 0.
    const auto pixels = static_cast<FT_UInt>(std::clamp<long>(emPixels, 1, kMaxPixelHeight));
    if (FT_Set_Pixel_Sizes(face, 0, pixels) != 0) {
      FT_Done_Face(face);
      face = nullptr;
    }
  } else {
    face = nullptr;
  }
  return std::make_unique<FreeTypeFont>(face);
}

}  // namespace zem::graphics
