// Fonts of the report pages through FreeType 2, faces found by fontconfig: the family of
// the LogFont with "DejaVu Sans" as the fallback of an unknown face, the weight and the
// slant asked for. Glyphs are rendered one bit deep.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/PageSurface.h"

namespace zem::graphics {

// The font file that fontconfig chose.
struct ResolvedFace {
  std::string file;
  int index = 0;
  std::string family;
  std::string style;
};

class FreeTypeFonts : public FontProvider {
 public:
  // The resolution reported when the page settings give none: that of the console's
  // thermal printer and fax.
  static constexpr int kDefaultPixelsPerInch = 200;
  // The largest em height in pixels that a font gets, whichever sign its LogFont height has.
  static constexpr int kMaxPixelHeight = 2000;

  FreeTypeFonts();
  ~FreeTypeFonts() override;
  FreeTypeFonts(const FreeTypeFonts&) = delete;
  FreeTypeFonts& operator=(const FreeTypeFonts&) = delete;

  // False when FreeType or fontconfig cannot be started; CreateFont then gives fonts that
  // draw nothing.
  bool Ready() const;

  ResolvedFace Resolve(const LogFont& font) const;
  std::unique_ptr<SurfaceFont> CreateFont(const LogFont& font) override;
  int LogicalPixelsPerInch() const override { return kDefaultPixelsPerInch; }

 private:
  struct Library;
  std::unique_ptr<Library> library_;
};

}  // namespace zem::graphics
