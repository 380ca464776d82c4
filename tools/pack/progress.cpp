/*
 * Counts packed bytes and redraws one status line in place on standard error, if the constructor
 * found that worthwhile.
 */
#include "progress.h"

#include "messages.h"
#include "platform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace pack {

namespace {

constexpr int64_t ProgressThreshold = int64_t{16} << 20;
constexpr double RedrawInterval = 0.2;  // seconds

double MonotonicSeconds() {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Progress::Progress(int64_t total)
    : total_(total),
      enabled_(!IsQuiet() && total > ProgressThreshold && IsTerminal(Stream::Error)) {}

void Progress::Advance(int64_t bytes) {
    done_ += bytes;
    if (!enabled_) return;
    double now = MonotonicSeconds();
    // The first draw and any call that reaches the total skip the interval, so a fast finish still
    // shows 100%.
    if (drawn_ && now - lastDraw_ < RedrawInterval && done_ < total_) return;
    lastDraw_ = now;
    drawn_ = true;
    // Files may grow after the walk measured them; the total follows.
    int64_t total = std::max(total_, done_);
    // Cannot pass 100, since total is at least done_; 15 of 20 MiB gives 75, and truncation keeps
    // 99.9 at 99.
    int percent = static_cast<int>(done_ * 100 / std::max<int64_t>(total, 1));
    fprintf(stderr, "\rravczip-pack: %lld of %lld bytes (%d%%)", static_cast<long long>(done_),
            static_cast<long long>(total), percent);
    fflush(stderr);
    MarkLineOpen();
}

void Progress::Finish() { EndOpenLine(); }

}  // namespace pack
