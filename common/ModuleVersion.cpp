/*
 * Finds a named section by walking an ELF file's section headers, and serves version texts from
 * the copy it keeps. ModuleVersion::Load picks the file, through ModuleFileName when no path is
 * given, and ReadElfSection checks the identification bytes before choosing the 32 or 64 bit form
 * of Find. QueryValue then searches the held block, so it yields empty texts until a Load has
 * succeeded.
 */
#include "common/ModuleVersion.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/os/Fd.h"

namespace zem {
namespace {

using zem::os::Fd;

// Continues after short reads and interrupted calls until len bytes have arrived. The end of the
// file before that counts as failure, so a true result means the buffer is full.
bool ReadAt(int fd, void* buf, std::size_t len, std::uint64_t off) {
  auto* p = static_cast<char*>(buf);
  while (len > 0) {
    ssize_t n = ::pread(fd, p, len, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<std::size_t>(n);
    off += static_cast<std::uint64_t>(n);
  }
  return true;
}

// One section header in a class-neutral form.
struct Section {
  std::uint32_t name = 0;
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
};

template <class Ehdr, class Shdr>
ElfSectionResult Find(int fd, std::uint64_t fileSize, const char* wanted, std::vector<char>* out) {
  Ehdr eh{};
  if (!ReadAt(fd, &eh, sizeof eh, 0)) return ElfSectionResult::kNotElf;
  if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Shdr)) return ElfSectionResult::kNoSection;
  auto header = [&](std::uint64_t index, Section* s) {
    Shdr sh{};
    std::uint64_t at = eh.e_shoff + index * sizeof(Shdr);
    // The sum is smaller than e_shoff only if the addition wrapped round 64 bits.
    if (at < eh.e_shoff || at + sizeof(Shdr) > fileSize || !ReadAt(fd, &sh, sizeof sh, at)) return false;
    *s = {sh.sh_name, sh.sh_type, sh.sh_offset, sh.sh_size, sh.sh_link};
    return true;
  };
  Section first;
  if (!header(0, &first)) return ElfSectionResult::kNotElf;
  // Large counts live in section 0 (SHN_UNDEF) when the header fields overflow.
  std::uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.size;
  std::uint64_t strIndex = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.link;
  // Limits the count to the headers the file has room for: with 64-byte headers, a file of 6400
  // bytes can have at most 100.
  if (count > fileSize / sizeof(Shdr)) return ElfSectionResult::kNotElf;
  Section names;
  if (strIndex >= count || !header(strIndex, &names)) return ElfSectionResult::kNotElf;
  // Written as a subtraction because offset + size could overflow; the first test keeps the
  // subtraction from going below zero. It also bounds the allocation that follows by the file's
  // size.
  if (names.offset > fileSize || names.size > fileSize - names.offset) return ElfSectionResult::kNotElf;
  std::string table(names.size, '\0');
  if (!table.empty() && !ReadAt(fd, table.data(), table.size(), names.offset)) return ElfSectionResult::kUnreadable;
  const std::size_t wantedLen = std::strlen(wanted);
  for (std::uint64_t i = 1; i < count; ++i) {
    Section s;
    if (!header(i, &s)) return ElfSectionResult::kNotElf;
    // The comparison includes the terminator, so ".zemver" is compared as eight bytes and does not
    // match ".zemver2".
    if (s.name >= table.size() || table.compare(s.name, wantedLen + 1, std::string(wanted, wantedLen + 1)) != 0) {
      continue;
    }
    // A SHT_NOBITS section occupies no bytes in the file, so there would be nothing to read at its
    // offset.
    if (s.type == SHT_NOBITS || s.offset > fileSize || s.size > fileSize - s.offset) return ElfSectionResult::kNotElf;
    // Sized before the read, so a failed read leaves out non-empty; Load relies on that to tell it
    // from a file that could not be opened.
    out->assign(static_cast<std::size_t>(s.size), '\0');
    if (s.size > 0 && !ReadAt(fd, out->data(), out->size(), s.offset)) return ElfSectionResult::kUnreadable;
    return ElfSectionResult::kFound;
  }
  return ElfSectionResult::kNoSection;
}

}  // namespace

ElfSectionResult ReadElfSection(const char* path, const char* name, std::vector<char>* out) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return ElfSectionResult::kUnreadable;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ElfSectionResult::kUnreadable;
  unsigned char ident[EI_NIDENT] = {};
  // The headers are read straight into structures and used without swapping bytes, so big-endian
  // files are turned away here.
  if (!ReadAt(fd.get(), ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_DATA] != ELFDATA2LSB) {
    return ElfSectionResult::kNotElf;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (ident[EI_CLASS] == ELFCLASS64) return Find<Elf64_Ehdr, Elf64_Shdr>(fd.get(), size, name, out);
  if (ident[EI_CLASS] == ELFCLASS32) return Find<Elf32_Ehdr, Elf32_Shdr>(fd.get(), size, name, out);
  return ElfSectionResult::kNotElf;
}

std::filesystem::path ModuleFileName(ModuleHandle module) {
  if (module != nullptr && module != kNoModule) {
    Dl_info info{};
    link_map* map = nullptr;
    // An address that lies in no loaded object also falls through to the program's path.
    if (::dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map && map->l_name &&
        map->l_name[0] != '\0') {
      return map->l_name;
    }
  }
  // The main program (its link map entry has an empty name).
  std::error_code ec;
  // With ec given, a failure yields an empty path instead of an exception, and Load turns that
  // into E_FAIL.
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

HRESULT ModuleVersion::Load(const char* path) {
  if (loaded_) return S_OK;
  std::string file;
  if (path == nullptr) {
    if (module_ == kNoModule) return E_FAIL;
    file = ModuleFileName(module_).string();
    if (file.empty()) return E_FAIL;
  } else {
    file = path;
  }
  try {
    // Filled locally and moved into block_ only after all checks, so a failed Load leaves the
    // object unchanged.
    std::vector<char> block;
    ElfSectionResult r = ReadElfSection(file.c_str(), ".zemver", &block);
    if (r == ElfSectionResult::kUnreadable && !block.empty()) return E_OUTOFMEMORY;
    if (r != ElfSectionResult::kFound || block.size() < kMinBlock) return E_FAIL;
    block.push_back('\0');  // the last text is terminated whatever the file holds
    block_ = std::move(block);
    loaded_ = true;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

const char* ModuleVersion::QueryValue(unsigned index, std::size_t* length) const {
  if (length) *length = 0;
  if (index >= 11 || !loaded_) return "";
  const std::size_t nameLen = std::strlen(kNames[index]);
  const char* p = block_.data();
  const char* end = p + block_.size();
  // Texts run until the first empty one.
  while (p < end && *p != '\0') {
    std::size_t len = std::strlen(p);
    // The length test keeps p[nameLen] inside the text, and the '=' there rules out longer names
    // with the same start. For "FileVersion=1.2" nameLen is 11 and len 15, so the value starts at
    // p + 12 and has length 3.
    if (len > nameLen && p[nameLen] == '=' && std::memcmp(p, kNames[index], nameLen) == 0) {
      if (length) *length = len - nameLen - 1;
      return p + nameLen + 1;
    }
    p += len + 1;
  }
  return "";
}

std::string BuildDateText(const char* date, const char* time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (std::strlen(date) < 11 || std::strlen(time) < 5) return {};
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (std::strncmp(date, kMonths[i], 3) == 0) month = i + 1;
  char text[40];
  // For "Mar  5 2024" and "14:07:31" this gives "2024.03.05 14:07 ": atoi skips the blank that
  // pads a one-digit day and stops after the number. An unknown month name is written as 00.
  std::snprintf(text, sizeof text, "%.4s.%02d.%02d %.5s ", date + 7, month, std::atoi(date + 4), time);
  return text;
}

}  // namespace zem
