#ifndef VELORA_BENCH_SIDEBYSIDE_H
#define VELORA_BENCH_SIDEBYSIDE_H

#include <benchmark/benchmark.h>

#include <chrono>

// Times the library's step and the floor's in turn, the first of them swapped each time so that
// neither always runs on what the other left warm; the benchmark's own time is the library's.
class SideBySide {
 public:
  explicit SideBySide(benchmark::State& state) : state_(state) {}
  ~SideBySide() {
    const double n = static_cast<double>(state_.iterations());
    if (n == 0 || floor_ == 0) return;
    state_.counters["floor_us"] = benchmark::Counter(floor_ * 1e6 / n);
    state_.counters["ratio"] = benchmark::Counter(library_ / floor_);
  }
  template <typename Library, typename Floor>
  void run(Library library, Floor floor) {
    double lib = 0;
    double flo = 0;
    if (libraryFirst_) {
      lib = timed(library, "library step failed");
      flo = timed(floor, "floor step failed");
    } else {
      flo = timed(floor, "floor step failed");
      lib = timed(library, "library step failed");
    }
    libraryFirst_ = !libraryFirst_;
    state_.SetIterationTime(lib);
    library_ += lib;
    floor_ += flo;
  }

 private:
  template <typename Step>
  double timed(Step step, const char* failure) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!step()) state_.SkipWithError(failure);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  benchmark::State& state_;
  bool libraryFirst_ = true;
  double library_ = 0;
  double floor_ = 0;
};

#endif
