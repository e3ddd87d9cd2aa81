// A subscriber of _IPNetHostEvents for the stand-in's tests: keeps every event as
// "name pnetid status" (hex) with the thread it came on and its place among the events
// of every sink of the test (one counter shared by the sinks).
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/interfaces/Pnethub.h"
#include "platform/com/Object.h"

namespace zem::test {

struct SinkEvent {
  std::string text;
  std::thread::id thread;
  int order;
};

class PNetHostSink final : public zem::com::Object<PNetHostSink, _IPNetHostEvents> {
 public:
  explicit PNetHostSink(std::atomic<int>* counter) : counter_(counter) {}
  // Runs inside every event, on the firing thread (before it is recorded).
  std::function<void(const char* name, std::int32_t first, std::int32_t second)> onEvent;

  HRESULT onChange(std::int32_t a, std::int32_t b) override { return Note("onChange", a, b); }
  HRESULT onDataProbe(std::int32_t a, std::int32_t b) override { return Note("onDataProbe", a, b); }
  HRESULT onDataSensor(std::int32_t a, std::int32_t b) override { return Note("onDataSensor", a, b); }
  HRESULT onDataDensity(std::int32_t a, std::int32_t b) override { return Note("onDataDensity", a, b); }
  HRESULT onDataVLLD(std::int32_t a, std::int32_t b) override { return Note("onDataVLLD", a, b); }
  HRESULT onDataInput(std::int32_t a, std::int32_t b) override { return Note("onDataInput", a, b); }
  HRESULT onDataLIM(std::int32_t a, std::int32_t b) override { return Note("onDataLIM", a, b); }
  HRESULT onDataOutput(std::int32_t a, std::int32_t b) override { return Note("onDataOutput", a, b); }

  std::vector<SinkEvent> Events() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& e : Events()) texts.push_back(e.text);
    return texts;
  }

 private:
  HRESULT Note(const char* name, std::int32_t a, std::int32_t b) {
    if (onEvent) onEvent(name, a, b);
    char text[64];
    std::snprintf(text, sizeof text, "%s %X %X", name, static_cast<unsigned>(a), static_cast<unsigned>(b));
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back({text, std::this_thread::get_id(), counter_ ? (*counter_)++ : 0});
    return S_OK;
  }
  std::atomic<int>* counter_;
  std::mutex lock_;
  std::vector<SinkEvent> events_;
};

}  // namespace zem::test
