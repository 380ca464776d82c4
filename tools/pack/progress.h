// Bytes packed out of the total, for a person watching a terminal.
#pragma once

#include <cstdint>

namespace pack {

// Shown only on a terminal, only when the wait is noticeable (more than
// 16 MiB to pack) and not under -q; redrawn at most a few times a second.
class Progress {
public:
    explicit Progress(int64_t total);

    void Advance(int64_t bytes);
    void Finish();

private:
    int64_t total_;
    int64_t done_ = 0;
    bool enabled_;
    bool drawn_ = false;
    double lastDraw_ = 0;
};

}  // namespace pack
