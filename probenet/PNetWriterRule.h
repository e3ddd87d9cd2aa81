// The writer rule of the probe network host's state-changing members: a call from another
// process logs its caller and obeys the "Writers" list under Software\Brevik\pnethub
// (common/WriterRule.h); the modules of the host's own process are trusted.
#pragma once

namespace zem::pnet {

// False (the caller refused) only for another process that the list leaves out.
bool AllowPNetWriter(const char* member);

}  // namespace zem::pnet
