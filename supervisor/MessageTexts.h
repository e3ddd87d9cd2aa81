// The message texts and pictures of the screen messages.
//
// The message library "zeminitc" is a resource folder, looked up by name in the root's
// system folder ("<root>/Windows/zeminitc") each time a message is built:
//   strings.txt   one text per line: the string id in hexadecimal (the low 16 bits of a
//                 code), one tab, the text (UTF-8)
//   B%08x.pgm     the picture of a picture number (the code shifted right by 4 bits,
//                 with its sign), an 8-bit binary PGM
// The supervisor's own string 109 and pictures "B00000000" and "BFFFFF1FF" are built in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "supervisor/ShowMessage.h"

namespace zem::supervisor {

inline constexpr const char* kMessageLibrary = "zeminitc";

struct Picture {
  std::string name;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 8;
};

class MessageLibrary {
 public:
  // The library of the current root, or null when its folder is missing.
  static std::unique_ptr<MessageLibrary> Load();
  std::optional<std::string> String(std::uint16_t id) const;
  // The picture's size from its file header; none when missing or unreadable.
  std::optional<Picture> Bitmap(const std::string& name) const;

 private:
  std::string folder_;
  std::map<std::uint16_t, std::string> strings_;
};

// "B%08x" of the code's picture number.
std::string PictureName(MessageCode code);
// The supervisor's own pictures: the default one and the disk-failure one.
Picture OwnDefaultPicture();
Picture OwnDiskFailurePicture();

// The screen text of a message (at most 127 UTF-16 units): the error prefix for a
// negative code, then the message with its placeholders filled.
std::string FormatMessageText(MessageCode code, const char* text1 = nullptr, const char* text2 = nullptr,
                              const char* text3 = nullptr, const std::int32_t* number1 = nullptr,
                              const std::int32_t* number2 = nullptr, const std::int32_t* number3 = nullptr);

}  // namespace zem::supervisor
