// The supervisor's status window without a display: what it would show (the message's
// code and text, the picture and where it is drawn, the version label, the screen plate)
// is laid out on a virtual client area of 1024 x 768 and written at every paint to the
// status file "<root>/run/zeminit.status", replaced atomically (written beside it, then
// renamed), one "name=value" line each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "supervisor/MessageTexts.h"
#include "supervisor/ShowMessage.h"

namespace zem::supervisor {

inline constexpr const char* kStatusFileName = "zeminit.status";

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

class StatusScreen {
 public:
  static constexpr int kClientWidth = 1024;
  static constexpr int kClientHeight = 768;

  StatusScreen();

  // ShowMessage: the text, the picture when the code's picture differs from the shown
  // one, then a paint.
  void Show(MessageCode code, const std::string& text);
  // The text of FormatMessageText for a refresh of the text alone (no paint).
  void SetText(const std::string& text);
  void SetVersionLabel(const std::string& label);
  void SetPlate(bool shown);
  // Clears the saved text rectangle (before the first paint).
  void ClearTextRect();
  // Lays out the client area and writes the status file. textOnly: the repaint of the
  // saved text rectangle (the picture is not drawn again).
  void Paint(bool textOnly = false);

  // How often a picture was loaded (a repeated picture name loads nothing).
  int PictureLoads() const;
  std::string Text() const;
  Picture CurrentPicture() const;
  Rect TextRect() const;
  static std::filesystem::path StatusFile();

 private:
  void PaintLocked(bool textOnly);
  mutable std::mutex lock_;
  MessageCode code_ = 0;
  std::string text_;
  std::string pictureName_;
  Picture picture_;
  int pictureLoads_ = 0;
  std::string versionLabel_ = "ver ?.?.?.?";
  bool plate_ = false;
  Rect textRect_;
  Rect pictureRect_;
};

// The process's screen.
StatusScreen& Screen();

// ShowMessage on the process's screen.
class ScreenShowMessage final : public ShowMessage {
 public:
  void Show(MessageCode code, const char* text1 = nullptr, const char* text2 = nullptr, const char* text3 = nullptr,
            const std::int32_t* number1 = nullptr, const std::int32_t* number2 = nullptr,
            const std::int32_t* number3 = nullptr) override;
};

// The text of a message alone on the process's screen, the picture left as it is, and
// the text repainted.
class ScreenTextRefresh final : public ShowMessage {
 public:
  void Show(MessageCode code, const char* text1 = nullptr, const char* text2 = nullptr, const char* text3 = nullptr,
            const std::int32_t* number1 = nullptr, const std::int32_t* number2 = nullptr,
            const std::int32_t* number3 = nullptr) override;
};

// A full-screen plate that freezes the screen's picture while programs start and close
// behind it (here: the plate flag of the status file).
class ScreenPlate {
 public:
  ~ScreenPlate() { Destroy(); }
  // False when already shown.
  bool Create();
  // False when none was shown.
  bool Destroy();
  bool Shown() const { return shown_; }

 private:
  bool shown_ = false;
};

}  // namespace zem::supervisor
