// A library whose registration entry points fail, for the registration step's tests.
#include "platform/com/HResult.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return E_FAIL; }
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return E_FAIL; }
