// A library in the engine folder that does not export CreatePOSEngine.
extern "C" __attribute__((visibility("default"))) int PosgateTestNotAnEngine() { return 0; }
