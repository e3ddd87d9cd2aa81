// The tank's calculated-state file: CTank::WriteCalcFile, ReadCalcFile, ImportCalcFile.
#include "tanks/TankCalcFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/Crc16.h"
#include "platform/log/Log.h"
#include "platform/os/Fd.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "tanks/Tank.h"
#include "tanks/TankCalculatedReset.h"

namespace zem::tanks {

namespace {

// Stores one tank's calculated record in a file and reads it back. The file is the raw record,
// which itself begins with these 8 bytes, followed by a two-byte CRC. WriteCalcFile stamps the
// serial number, computes the CRC and replaces the file in one step. ReadCalcFile judges version
// and serial number from the header first, then loads a current file itself or hands an older one
// to ImportCalcFile.
constexpr std::size_t kHeaderSize = 8;  // version, serial number

// Reads exactly size bytes: 0, or the errno of the failure (EIO for a file that ends early).
int ReadExactly(int fd, void* into, std::size_t size) {
  // A single read may deliver fewer bytes than asked, so the loop goes on until size reaches zero.
  auto* p = static_cast<std::uint8_t*>(into);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // End of file returns 0 without setting errno, hence the explicit EIO.
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::uint16_t RecordCrc(const std::uint8_t* record) { return Crc16().Compute(record, calc::kRecordSize); }

}  // namespace

// A folder that cannot be mapped gives an empty path, which the writer and the reader both treat
// as ENOENT. Tank 7 gets tnkcalc7.tmp and the backup tnkcalc7.tmr.
std::filesystem::path CalcFilePath(const std::string& folder, std::int32_t tankId, bool backup) {
  const std::string name = folder + "\\tnkcalc" + std::to_string(tankId) + (backup ? ".tmr" : ".tmp");
  return zem::os::MapPath(name).value_or(std::filesystem::path());
}

int CTank::WriteCalcFile(const std::filesystem::path& path) {
  // Stamped before the CRC is computed, since the CRC covers the whole record including the serial
  // number.
  calculated_.SetSerial(static_cast<std::uint32_t>(setup_->serial));
  const std::uint16_t crc = RecordCrc(calculated_.Bytes());
  // Low byte first, as ReadCalcFile puts it together: 0x1A2B is stored as 2B 1A.
  const std::uint8_t crcBytes[2] = {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
  const zem::os::FileBlock blocks[] = {{calculated_.Bytes(), calc::kRecordSize}, {crcBytes, sizeof crcBytes}};
  zem::os::FileReplaceFailure failure;
  const int error = path.empty() ? ENOENT : zem::os::ReplaceFileAtomically(path, blocks, &failure);
  if (error == 0) return kCalcWritten;
  // An empty path or a file that could not be created returns without the log line below.
  if (path.empty() || failure.step == zem::os::FileReplaceFailure::kCreate) return kCalcWriteFailed;
  int result = kCalcWriteFailed;
  // Block 0 is the record and block 1 the CRC, so a failure in block 1 with one byte written gives
  // kCalcCrcWriteShort. Failures in steps other than writing keep kCalcWriteFailed.
  if (failure.step == zem::os::FileReplaceFailure::kWrite)
    result = failure.block == 0 ? (failure.written > 0 ? kCalcWriteShort : kCalcWriteFailed)
                                : (failure.written > 0 ? kCalcCrcWriteShort : kCalcCrcWriteFailed);
  logMessage(LOG_PRI_ERR, "TNKU SaveTanksCalculatedData tank %d unable to write tmp file. error %x %d", id_, error,
             result);
  return result;
}

int CTank::ReadCalcFile(const std::filesystem::path& path, int* error) {
  *error = 0;
  zem::os::Fd fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    *error = path.empty() ? ENOENT : errno;
    return kCalcCannotOpen;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    *error = errno;
    return kCalcCannotOpen;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  std::uint8_t header[kHeaderSize];
  if (size < kHeaderSize) return kCalcWrongSize;
  if (const int rc = ReadExactly(fd.get(), header, kHeaderSize); rc != 0) {
    *error = rc;
    return kCalcRecordReadFailed;
  }
  ::lseek(fd.get(), 0, SEEK_SET);
  // The file has been rewound by now, because both paths below read the record from offset 0,
  // header included.
  std::uint32_t version = 0, serial = 0;
  std::memcpy(&version, header, 4);
  std::memcpy(&serial, header + 4, 4);
  const auto ownSerial = static_cast<std::uint32_t>(setup_->serial);

  if (version > calc::kRecordVersion) return kCalcNewerVersion;
  if (version < calc::kRecordVersion) {
    // An old file of another serial number is refused before conversion and leaves the tank's
    // record untouched, unlike a current one, which is still copied in below.
    if (serial != ownSerial) return kCalcForeignSerial;
    const int imported = ImportCalcFile(version, fd.get(), size, error);
    // A successful import returns the file's version, so a version 3 file yields 3 and the caller
    // can tell it from a plain read.
    return imported < 0 ? imported : static_cast<int>(version);
  }
  if (size != kCalcFileSize) return kCalcWrongSize;
  // Read aside: a record that fails its checks never reaches the tank's, except a whole
  // one of another serial number, whose hold bits the reset that follows keeps.
  TankCalculatedState file;
  if (const int rc = ReadExactly(fd.get(), file.Bytes(), calc::kRecordSize); rc != 0) {
    *error = rc;
    return kCalcRecordReadFailed;
  }
  std::uint8_t crcBytes[2];
  if (const int rc = ReadExactly(fd.get(), crcBytes, sizeof crcBytes); rc != 0) {
    *error = rc;
    // A CRC that cannot be read shares its code with one that does not match; only here is *error
    // set.
    return kCalcBadCrc;
  }
  const auto stored = static_cast<std::uint16_t>(crcBytes[0] | (crcBytes[1] << 8));
  if (RecordCrc(file.Bytes()) != stored) return kCalcBadCrc;
  calculated_ = file;
  return file.Serial() == ownSerial ? kCalcRead : kCalcForeignSerial;
}

int CTank::ImportCalcFile(std::uint32_t version, int fd, std::size_t fileSize, int* error) {
  // A size of zero means no layout is known for that version.
  const std::size_t expected = OldCalcFileSize(version);
  if (expected == 0) return kCalcUnknownOldVersion;
  if (fileSize != expected) return kCalcOldWrongSize;
  std::vector<std::uint8_t> old(expected);
  if (const int rc = ReadExactly(fd, old.data(), old.size()); rc != 0) {
    *error = rc;
    return kCalcOldReadFailed;
  }
  // The reset record is built aside, and calculated_ changes only in the conversion, so a wrong
  // size or failed read leaves it as it was.
  TankCalculatedState reset = calculated_;
  ResetCalculatedRecord(reset, static_cast<std::uint32_t>(setup_->serial), setup_->calibrationMode != 0, false);
  ConvertCalcRecord(version, old, reset, calculated_);
  return 0;
}

}  // namespace zem::tanks
