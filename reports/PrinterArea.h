// The page area of a Report object: one for generation and one per rendering device.
#pragma once

#include <cstdint>
#include <string>

namespace zem::reports {

inline constexpr std::int32_t kInitialPrinterAreaSize = 1728;

struct PrinterArea {
  std::int32_t height = kInitialPrinterAreaSize;
  std::int32_t width = kInitialPrinterAreaSize;
  // The bsMacros text of the RequestReportAsXML being served; empty otherwise.
  std::string macros;

  // A value of 0 or less keeps the old one; each returns the old value.
  std::int32_t SetHeight(std::int32_t value) {
    const std::int32_t old = height;
    if (value > 0) height = value;
    return old;
  }
  std::int32_t SetWidth(std::int32_t value) {
    const std::int32_t old = width;
    if (value > 0) width = value;
    return old;
  }
};

}  // namespace zem::reports
