// Everything the DisplayManager draws onto its pages: free text, images and (later)
// tables. Render draws at (x, y) and advances the position.
#pragma once

namespace zem::reports {

class DisplayManager;

enum class RenderResult {
  kDone = 0,
  kNothingFitted = 1,  // nothing of it fitted on this page
  kContinue = 2,       // partly drawn, continues on the next page
  kCannotDraw = 3,     // ends the document
};

class DisplayObject {
 public:
  virtual ~DisplayObject() = default;
  virtual RenderResult Render(int& x, int& y, int continuation) = 0;
  virtual void SetPageHeight(int) {}
  virtual void SetPageWidth(int) {}
  virtual void SetDisplayManager(DisplayManager*) {}
};

}  // namespace zem::reports
