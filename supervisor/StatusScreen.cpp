/*
 * Keeps the state of the one status screen and publishes it as "key=value" lines in a status file.
 * Public methods lock, change or copy the state, and those that must show a change call
 * PaintLocked, which computes the rectangles and replaces the file. SetText, SetVersionLabel and
 * ClearTextRect only store, so their effect reaches the file with the next paint.
 * ScreenShowMessage and ScreenTextRefresh feed formatted messages into the shared Screen().
 */
#include "supervisor/StatusScreen.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/os/Paths.h"

namespace zem::supervisor {

StatusScreen::StatusScreen() : pictureName_(), picture_(OwnDefaultPicture()) {}

void StatusScreen::Show(MessageCode code, const std::string& text) {
  std::lock_guard guard(lock_);
  code_ = code;
  text_ = text;
  const std::string name = PictureName(code);
  // The picture is fetched only when its name changes. The name is stored before loading, so a
  // failed load keeps the default picture and is not tried again until another name has been
  // shown.
  if (name != pictureName_) {
    pictureName_ = name;
    ++pictureLoads_;
    if (name == "Bfffff1ff") {
      picture_ = OwnDiskFailurePicture();
    } else {
      const std::unique_ptr<MessageLibrary> library = MessageLibrary::Load();
      std::optional<Picture> loaded = library ? library->Bitmap(name) : std::nullopt;
      picture_ = loaded ? *loaded : OwnDefaultPicture();
    }
  }
  PaintLocked(false);
}

void StatusScreen::SetText(const std::string& text) {
  std::lock_guard guard(lock_);
  text_ = text;
}

void StatusScreen::SetVersionLabel(const std::string& label) {
  std::lock_guard guard(lock_);
  versionLabel_ = label;
}

void StatusScreen::SetPlate(bool shown) {
  std::lock_guard guard(lock_);
  plate_ = shown;
  PaintLocked(false);
}

void StatusScreen::ClearTextRect() {
  std::lock_guard guard(lock_);
  textRect_ = Rect{};
}

void StatusScreen::Paint(bool textOnly) {
  std::lock_guard guard(lock_);
  PaintLocked(textOnly);
}

// Expects lock_ to be held, which also keeps two paints from writing the same temporary file. With
// textOnly the picture's rectangle stays as last painted, but the whole file is still written.
void StatusScreen::PaintLocked(bool textOnly) {
  const int x = std::max(0, (kClientWidth - picture_.width) / 2);
  const int y = std::max(0, (kClientHeight - picture_.height) / 2);
  if (!textOnly) pictureRect_ = Rect{x, y, x + picture_.width, y + picture_.height};
  int top = y + picture_.height + 10;
  // Too little room below the picture moves the text to the middle. With a client height of 768, a
  // picture 700 high gives top 744 and stays; one 710 high gives 749, leaving 19 rows, so top
  // becomes 384.
  if (kClientHeight - top < 20) top = kClientHeight / 2;
  textRect_ = Rect{0, top, kClientWidth, kClientHeight};
  const Rect label{kClientWidth - 165, kClientHeight - 35, kClientWidth - 15, kClientHeight - 5};

  char code[16];
  // The cast prints negative codes as eight hex digits: -769 becomes FFFFFCFF.
  std::snprintf(code, sizeof code, "%08X", static_cast<std::uint32_t>(code_));
  const auto rect = [](const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  };
  // A text never holds a line break of its own for a reader to trip over.
  std::string text = text_;
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  const std::filesystem::path file = StatusFile();
  // Written beside the target and renamed over it, so a reader finds either the old content or the
  // new, not a half-written file. A failed write returns before the rename and keeps the old file.
  const std::filesystem::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "code=" << code << "\n"
        << "text=" << text << "\n"
        << "picture=" << picture_.name << "\n"
        << "picture-rect=" << rect(pictureRect_) << "\n"
        << "text-rect=" << rect(textRect_) << "\n"
        << "version=" << versionLabel_ << "\n"
        << "version-rect=" << rect(label) << "\n"
        << "plate=" << (plate_ ? 1 : 0) << "\n";
    if (!out.flush()) return;
  }
  std::error_code ignored;
  std::filesystem::rename(temporary, file, ignored);
}

int StatusScreen::PictureLoads() const {
  std::lock_guard guard(lock_);
  return pictureLoads_;
}

std::string StatusScreen::Text() const {
  std::lock_guard guard(lock_);
  return text_;
}

Picture StatusScreen::CurrentPicture() const {
  std::lock_guard guard(lock_);
  return picture_;
}

Rect StatusScreen::TextRect() const {
  std::lock_guard guard(lock_);
  return textRect_;
}

std::filesystem::path StatusScreen::StatusFile() { return zem::os::RunDir() / kStatusFileName; }

StatusScreen& Screen() {
  static StatusScreen screen;
  return screen;
}

void ScreenShowMessage::Show(MessageCode code, const char* text1, const char* text2, const char* text3,
                             const std::int32_t* number1, const std::int32_t* number2, const std::int32_t* number3) {
  Screen().Show(code, FormatMessageText(code, text1, text2, text3, number1, number2, number3));
}

// Changes the text alone: the code and picture of the last Show stay, and `code` only selects the
// wording.
void ScreenTextRefresh::Show(MessageCode code, const char* text1, const char* text2, const char* text3,
                             const std::int32_t* number1, const std::int32_t* number2, const std::int32_t* number3) {
  Screen().SetText(FormatMessageText(code, text1, text2, text3, number1, number2, number3));
  Screen().Paint(true);
}

// shown_ belongs to this object, so a repeated Create or an unmatched Destroy returns false
// without a repaint.
bool ScreenPlate::Create() {
  if (shown_) return false;
  shown_ = true;
  Screen().SetPlate(true);
  return true;
}

bool ScreenPlate::Destroy() {
  if (!shown_) return false;
  shown_ = false;
  Screen().SetPlate(false);
  return true;
}

}  // namespace zem::supervisor
