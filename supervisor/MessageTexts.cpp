#include "supervisor/MessageTexts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/os/Paths.h"
#include "platform/os/Utf8.h"

namespace zem::supervisor {
namespace {

constexpr std::size_t kTextUnits = 127;
constexpr std::size_t kMessageChars = 254;
constexpr const char* kOwnString109 = "Compact Flash disk is damaged. Replace CF card.";

// Appends as much of `more` as fits in kTextUnits UTF-16 units; false once full.
bool Append(std::string& text, std::string_view more) {
  const std::size_t used = zem::os::Utf16Length(text);
  if (used >= kTextUnits) return false;
  const std::size_t room = kTextUnits - used;
  if (zem::os::Utf16Length(more) <= room) {
    text.append(more);
    return true;
  }
  text.append(more.substr(0, zem::os::Utf8OffsetOfUnit(more, room)));
  return false;
}

std::string Hex8(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", value);
  return buf;
}

// Width and height of an 8-bit binary PGM.
std::optional<Picture> ReadPgm(const std::filesystem::path& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  if (!(in >> magic >> width >> height >> maxValue) || magic != "P5" || width <= 0 || height <= 0 || maxValue > 255)
    return std::nullopt;
  return Picture{name, width, height, 8};
}

}  // namespace

std::unique_ptr<MessageLibrary> MessageLibrary::Load() {
  const std::filesystem::path folder = zem::os::Root() / "Windows" / kMessageLibrary;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return nullptr;
  auto library = std::unique_ptr<MessageLibrary>(new MessageLibrary);
  library->folder_ = folder.string();
  std::ifstream in(folder / "strings.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    char* end = nullptr;
    const unsigned long id = std::strtoul(line.c_str(), &end, 16);
    if (end != line.c_str() + tab || id > 0xFFFF) continue;
    library->strings_[static_cast<std::uint16_t>(id)] = line.substr(tab + 1);
  }
  return library;
}

std::optional<std::string> MessageLibrary::String(std::uint16_t id) const {
  const auto it = strings_.find(id);
  if (it == strings_.end()) return std::nullopt;
  return it->second;
}

std::optional<Picture> MessageLibrary::Bitmap(const std::string& name) const {
  return ReadPgm(std::filesystem::path(folder_) / (name + ".pgm"), name);
}

std::string PictureName(MessageCode code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "B%08x", static_cast<std::uint32_t>(code >> 4));
  return buf;
}

Picture OwnDefaultPicture() { return Picture{"B00000000", 128, 128, 8}; }
Picture OwnDiskFailurePicture() { return Picture{"BFFFFF1FF", 128, 128, 8}; }

std::string FormatMessageText(MessageCode code, const char* text1, const char* text2, const char* text3,
                              const std::int32_t* number1, const std::int32_t* number2, const std::int32_t* number3) {
  const std::uint32_t bits = static_cast<std::uint32_t>(code);
  std::string text = code < 0 ? "Error " + Hex8(bits) + "h. " : std::string();

  std::string message;
  const std::unique_ptr<MessageLibrary> library = MessageLibrary::Load();
  const std::uint16_t id = static_cast<std::uint16_t>(bits & 0xFFFF);
  if (id == 0x1FFF) {
    message = kOwnString109;
  } else if (!library) {
    message = code < 0 ? " Resource DLL not available." : " Message " + Hex8(bits) + "h. Resource DLL not available.";
  } else if (auto found = library->String(id)) {
    message = std::move(*found);
  } else {
    message = code < 0 ? " Message not available." : " Message " + Hex8(bits) + "h not available.";
  }
  message = std::string(zem::os::Utf8Prefix(message, kMessageChars));

  const char* texts[3] = {text1, text2, text3};
  const std::int32_t* numbers[3] = {number1, number2, number3};
  int nextText = 0, nextNumber = 0;
  for (std::size_t i = 0; i < message.size();) {
    if (message[i] == '%' && i + 1 < message.size()) {
      const char kind = message[i + 1];
      std::string expanded;
      bool filled = false;
      if (kind == 's') {
        const char* arg = nextText < 3 ? texts[nextText++] : nullptr;
        if (arg != nullptr) expanded = arg, filled = true;
      } else if (kind == 'x' || kind == 'd') {
        const std::int32_t* arg = nextNumber < 3 ? numbers[nextNumber++] : nullptr;
        if (arg != nullptr) {
          expanded = kind == 'x' ? Hex8(static_cast<std::uint32_t>(*arg)) : std::to_string(*arg);
          filled = true;
        }
      }
      if (kind == 's' || kind == 'x' || kind == 'd') {
        if (!Append(text, filled ? expanded : message.substr(i, 2))) break;
        i += 2;
        continue;
      }
    }
    // One whole UTF-8 character.
    std::size_t next = i;
    zem::os::DecodeUtf8(message, next);
    if (next == i) next = i + 1;
    if (!Append(text, std::string_view(message).substr(i, next - i))) break;
    i = next;
  }
  return text;
}

}  // namespace zem::supervisor
