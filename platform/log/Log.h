// The logging client library: every process and module writes its log records here.
//
// Each record goes as one datagram to the log server's "LOG" queue, a Unix datagram
// socket "<root>/run/LOG", in syslog form:
//   "<PRI>Mmm dd hh:mm:ss identity: text"   PRI = facility code + priority
// ended by NUL and the empty record that ends the list, at most 1024 bytes in all. A
// call never fails and never blocks long: with no server listening the record is
// dropped; with its queue full a record waits at most one time-out. After a time-out the
// process stops waiting and drops records at once, counting them, until the queue takes
// a record again: that record is the notice "log queue full: N records dropped" (priority
// warning), sent before the record that found room. So a process never waits more than
// one time-out in a row for the log.
//
// Text is UTF-8 everywhere in this system, so the "W" calls take UTF-8 too; they exist so
// that code keeps the names it is written with.
//
// Identities are per thread: logOpen sets the calling thread's identity (and the
// process's, when it has none yet); a thread without one logs under the process's.
//
// Environment: ZEM_LOG_STDERR=1 mirrors every record to standard error;
// ZEM_LOG_DEBUG_MASK (number) enables those debug masks (default: none; the log server
// keeps no debug record unless its rules say so). The tests run with every mask on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Options value the callers pass (honoured as "log the process id": ignored here).
inline constexpr int kLogOptions = 9;

// Facility codes (facility number times 8): the log server's facility names, the
// system's own names for local0 to local7, and the three it names beyond them.
enum LogFacility : int {
  LOG_FAC_KERN = 0,
  LOG_FAC_USER = 8,
  LOG_FAC_MAIL = 16,
  LOG_FAC_DAEMON = 24,
  LOG_FAC_AUTH = 32,
  LOG_FAC_SYSLOG = 40,
  LOG_FAC_PRINTER = 48,
  LOG_FAC_NEWS = 56,
  LOG_FAC_UUCP = 64,
  LOG_FAC_CRON = 72,
  LOG_FAC_AUTHPRIV = 80,
  LOG_FAC_FTP = 88,
  LOG_FAC_NTP = 96,
  LOG_FAC_AUDIT = 104,
  LOG_FAC_ALERT = 112,
  LOG_FAC_SCHED = 120,
  LOG_FAC_PNET = 128,
  LOG_FAC_TANK = 136,
  LOG_FAC_SENSOR = 144,
  LOG_FAC_LLD = 152,
  LOG_FAC_VORN = 160,
  LOG_FAC_IO = 168,
  LOG_FAC_POS = 176,
  LOG_FAC_PUMP = 184,
  LOG_FAC_IFSF = 192,
  LOG_FAC_DIAG = 200,
  LOG_FAC_PUSH = 208,
};

// Priorities.
enum LogPriority : int {
  LOG_PRI_ALERT = 1,
  LOG_PRI_CRIT = 2,
  LOG_PRI_ERR = 3,
  LOG_PRI_WARNING = 4,
  LOG_PRI_NOTICE = 5,
  LOG_PRI_INFO = 6,
  LOG_PRI_DEBUG = 7,
};

// C names, so that a program can look the calls up by name (dlsym).
extern "C" {
void logOpen(const char* identity, int options, int facility);
void logWOpen(const char* identity, int options, int facility);
void logMessage(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logWMessage(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void debugMessage(int mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
void debugWMessage(int mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logClose();
}


namespace zem::log {

// The path of the "LOG" queue of the current root.
std::string QueuePath();

// Longest wait for room in the queue before a record is dropped.
inline constexpr int kQueueWaitMs = 100;

// Writes one queue message (records each ended by NUL, then an empty record) as it
// stands, waiting at most waitMs for room (not at all while the process drops records
// after a time-out); false when it was dropped.
bool SendToQueue(std::string_view message, int waitMs);

// For a process that starts before its log server (the supervisor): from this call on,
// a record that finds no server on the queue (none bound yet, or it went away) goes to
// standard error instead of being lost. Records dropped on a full queue are not mirrored.
void MirrorUnheardToStderr(bool on);

// Builds one record exactly as it is sent (without its NUL), cut to 1022 bytes so that
// the message with both NULs fits 1024.
std::string FormatRecord(int pri, const std::string& identity, const std::string& text);

}  // namespace zem::log
