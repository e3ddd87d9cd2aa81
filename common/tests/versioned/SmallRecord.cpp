// A library whose version record is too small (512 bytes or less) to count.
namespace {
[[gnu::used, gnu::section(".zemver")]] const char kSmallRecord[] = "FileVersion=9.9.9.9\0";
}  // namespace

extern "C" int ZemTestSmallRecord() { return 1; }
