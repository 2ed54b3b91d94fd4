#include "progress_bar.h"

#include <unistd.h>

progress_bar::progress_bar(long long total_, bool wanted)
    : total(total_), enabled(wanted && total_ > 0 && isatty(STDERR_FILENO) == 1) {}

progress_bar::~progress_bar() {
    if (enabled && last_percent >= 0) std::fputs("\n", stderr);
}

void progress_bar::update(long long done) {
    if (!enabled) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == last_percent) return;
    last_percent = percent;
    constexpr int k_width = 40;
    const int filled = percent * k_width / 100;
    std::fprintf(stderr, "\r[");
    for (int i = 0; i < k_width; ++i) std::fputc(i < filled ? '#' : '.', stderr);
    std::fprintf(stderr, "] %3d%%", percent);
    std::fflush(stderr);
}
