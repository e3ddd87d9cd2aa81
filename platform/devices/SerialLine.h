// A serial line's tty: opened exclusively through the "COMn:" mapping, set up, purged and
// given back with the settings it had. Every termios call of the system's serial lines
// is here.
#pragma once

#include <termios.h>

#include <string>

#include "platform/devices/SerialSettings.h"

namespace zem::devices {

// How far an open came.
enum class SerialOpenStep {
  kOpened,         // the line is open and set up
  kDevice,         // no COM name, or the device would not open or be held exclusively
  kReadSettings,   // the line's settings could not be read
  kMakeSettings,   // the set-up asks for a rate or character size the line cannot take
  kApplySettings,  // the line did not take the settings
};

struct OpenedSerialLine {
  int fd = -1;  // open only with step kOpened
  SerialOpenStep step = SerialOpenStep::kDevice;
  int error = 0;         // the system error of a failed step (ENOENT for a name that is no COM port)
  termios found{};       // the settings the line had: CloseSerialLine gives them back
  termios settings{};    // the settings applied
  bool Opened() const { return step == SerialOpenStep::kOpened; }
};

// Opens the tty of a "COMn:" name for reading and writing, exclusively, never as the
// controlling terminal, without blocking; applies the set-up's settings and purges both
// directions. A failed open leaves nothing open and the line as it was found.
OpenedSerialLine OpenSerialLine(const std::string& comName, const SerialLineSetup& setup,
                                SerialLineUse use = SerialLineUse::kAsSetUp);

// Applies the settings. True when the line took them, its rate included (tcsetattr
// succeeds when any part was taken).
bool ApplySerialSettings(int fd, const termios& settings);

// Drops what waits on the line: received bytes only, or both directions.
void PurgeSerialInput(int fd);
void PurgeSerialLine(int fd);

// Gives the line its found settings back, ends the exclusive use and closes fd.
void CloseSerialLine(int fd, const termios& found);

}  // namespace zem::devices
