#ifndef TIDEWELL_PROGRESS_BAR_H
#define TIDEWELL_PROGRESS_BAR_H

#include <cstdio>

// A one-line progress bar on standard error, drawn only on a terminal and
// only for inputs long enough to need one.
class progress_bar {
public:
    progress_bar(long long total, bool enabled);
    ~progress_bar();
    void update(long long done);

private:
    long long total;
    bool enabled;
    int last_percent = -1;
};

#endif
