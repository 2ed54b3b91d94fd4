#include "voice/rnnoise/pitch_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rnnoise {

namespace {

constexpr int lpc_order = 4;

float inner_prod(const float* a, const float* b, int n) {
    float s = 0.f;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

void lpc_from_autocorr(float* a, const float* r) {
    for (int i = 0; i < lpc_order; ++i) a[i] = 0.f;
    float err = r[0];
    if (r[0] == 0.f) return;
    for (int i = 0; i < lpc_order; ++i) {
        float acc = r[i + 1];
        for (int j = 0; j < i; ++j) acc += a[j] * r[i - j];
        const float k = -acc / err;
        a[i] = k;
        for (int j = 0; j < (i + 1) >> 1; ++j) {
            const float lo = a[j];
            const float hi = a[i - 1 - j];
            a[j] = lo + k * hi;
            a[i - 1 - j] = hi + k * lo;
        }
        err -= k * k * err;
        // 30 dB of prediction gain is plenty for whitening.
        if (err < 0.001f * r[0]) return;
    }
}

// Keeps the two lags with the largest normalised correlation c^2 / energy.
void find_best_pitch(const float* xcorr, const float* y, int len, int max_pitch, int* best_pitch) {
    float syy = 1.f;
    for (int j = 0; j < len; ++j) syy += y[j] * y[j];
    float best_num[2] = {-1.f, -1.f};
    float best_den[2] = {0.f, 0.f};
    best_pitch[0] = 0;
    best_pitch[1] = 1;
    for (int i = 0; i < max_pitch; ++i) {
        if (xcorr[i] > 0.f) {
            const float num = xcorr[i] * xcorr[i];
            if (num * best_den[1] > best_num[1] * syy) {
                if (num * best_den[0] > best_num[0] * syy) {
                    best_num[1] = best_num[0];
                    best_den[1] = best_den[0];
                    best_pitch[1] = best_pitch[0];
                    best_num[0] = num;
                    best_den[0] = syy;
                    best_pitch[0] = i;
                } else {
                    best_num[1] = num;
                    best_den[1] = syy;
                    best_pitch[1] = i;
                }
            }
        }
        syy += y[i + len] * y[i + len] - y[i] * y[i];
        syy = std::max(1.f, syy);
    }
}

float pitch_gain(float xy, float xx, float yy) { return xy / std::sqrt(1.f + xx * yy); }

int parabolic_offset(float a, float b, float c) {
    if ((c - a) > 0.7f * (b - a)) return 1;
    if ((a - c) > 0.7f * (b - c)) return -1;
    return 0;
}

}  // namespace

void pitch_downsample(float* d, const float* p) {
    d[0] = 0.5f * (0.5f * p[1] + p[0]);
    for (int i = 1; i < decimated_size; ++i) d[i] = 0.5f * (0.5f * (p[2 * i - 1] + p[2 * i + 1]) + p[2 * i]);

    float r[lpc_order + 1];
    for (int k = 0; k <= lpc_order; ++k) r[k] = inner_prod(d + k, d, decimated_size - k);
    r[0] *= 1.0001f;
    for (int k = 1; k <= lpc_order; ++k) r[k] -= r[k] * (0.008f * k) * (0.008f * k);

    float a[lpc_order];
    lpc_from_autocorr(a, r);
    float bw = 1.f;
    for (int k = 0; k < lpc_order; ++k) {
        bw *= 0.9f;
        a[k] *= bw;
    }
    constexpr float zero = 0.8f;
    const float c[5] = {a[0] + zero, a[1] + zero * a[0], a[2] + zero * a[1], a[3] + zero * a[2], zero * a[3]};

    // The filter restarts from zero memory on every frame because the whole
    // history is re-analysed each time.
    float mem[5] = {0.f, 0.f, 0.f, 0.f, 0.f};
    for (int n = 0; n < decimated_size; ++n) {
        const float x = d[n];
        d[n] = x + c[0] * mem[0] + c[1] * mem[1] + c[2] * mem[2] + c[3] * mem[3] + c[4] * mem[4];
        mem[4] = mem[3];
        mem[3] = mem[2];
        mem[2] = mem[1];
        mem[1] = mem[0];
        mem[0] = x;
    }
}

int pitch_search(const float* d) {
    constexpr int len = pitch_frame_size;
    constexpr int max_pitch = pitch_max_period - 3 * pitch_min_period;
    constexpr int lag = len + max_pitch;
    const float* x = d + (pitch_max_period >> 1);
    const float* y = d;

    float x4[len >> 2];
    float y4[lag >> 2];
    for (int j = 0; j < (len >> 2); ++j) x4[j] = x[2 * j];
    for (int j = 0; j < (lag >> 2); ++j) y4[j] = y[2 * j];

    float xcorr[max_pitch >> 1];
    for (int i = 0; i < (max_pitch >> 2); ++i) xcorr[i] = inner_prod(x4, y4 + i, len >> 2);
    int best[2];
    find_best_pitch(xcorr, y4, len >> 2, max_pitch >> 2, best);

    for (int i = 0; i < (max_pitch >> 1); ++i) {
        xcorr[i] = 0.f;
        if (std::abs(i - 2 * best[0]) > 2 && std::abs(i - 2 * best[1]) > 2) continue;
        xcorr[i] = std::max(-1.f, inner_prod(x, y + i, len >> 1));
    }
    find_best_pitch(xcorr, y, len >> 1, max_pitch >> 1, best);

    int offset = 0;
    if (best[0] > 0 && best[0] < (max_pitch >> 1) - 1)
        offset = parabolic_offset(xcorr[best[0] - 1], xcorr[best[0]], xcorr[best[0] + 1]);
    return pitch_max_period - (2 * best[0] - offset);
}

pitch_estimate remove_doubling(const float* d, int initial_period, int prev_period, float prev_gain) {
    // Everything here runs at the decimated rate.
    constexpr int maxperiod = pitch_max_period / 2;
    constexpr int minperiod = pitch_min_period / 2;
    constexpr int n = pitch_frame_size / 2;
    static constexpr int second_check[16] = {0, 0, 3, 2, 3, 2, 5, 2, 3, 2, 3, 2, 5, 2, 3, 2};
    const float* x = d + maxperiod;

    int t0 = initial_period / 2;
    if (t0 >= maxperiod) t0 = maxperiod - 1;
    const int prev = prev_period / 2;

    const float xx = inner_prod(x, x, n);
    const float xy0 = inner_prod(x, x - t0, n);
    float yy_lookup[maxperiod + 1];
    yy_lookup[0] = xx;
    float yy = xx;
    for (int i = 1; i <= maxperiod; ++i) {
        yy = yy + x[-i] * x[-i] - x[n - i] * x[n - i];
        yy_lookup[i] = std::max(0.f, yy);
    }
    float best_xy = xy0;
    float best_yy = yy_lookup[t0];
    const float g0 = pitch_gain(xy0, xx, best_yy);
    float g = g0;
    int t = t0;

    for (int k = 2; k <= 15; ++k) {
        const int t1 = (2 * t0 + k) / (2 * k);
        if (t1 < minperiod) break;
        int t1b;
        if (k == 2)
            t1b = (t1 + t0 > maxperiod) ? t0 : t0 + t1;
        else
            t1b = (2 * second_check[k] * t0 + k) / (2 * k);
        const float xy = 0.5f * (inner_prod(x, x - t1, n) + inner_prod(x, x - t1b, n));
        const float yy1 = 0.5f * (yy_lookup[t1] + yy_lookup[t1b]);
        const float g1 = pitch_gain(xy, xx, yy1);
        float cont = 0.f;
        if (std::abs(t1 - prev) <= 1)
            cont = prev_gain;
        else if (std::abs(t1 - prev) <= 2 && 5 * k * k < t0)
            cont = 0.5f * prev_gain;
        // Short periods need more evidence: their multiples are easy to mistake.
        float thresh = std::max(0.3f, 0.7f * g0 - cont);
        if (t1 < 3 * minperiod) thresh = std::max(0.4f, 0.85f * g0 - cont);
        if (g1 > thresh) {
            best_xy = xy;
            best_yy = yy1;
            t = t1;
            g = g1;
        }
    }

    best_xy = std::max(0.f, best_xy);
    float pg = (best_yy <= best_xy) ? 1.f : best_xy / (best_yy + 1.f);
    float xc[3];
    for (int m = 0; m < 3; ++m) xc[m] = inner_prod(x, x - (t + m - 1), n);
    const int offset = parabolic_offset(xc[0], xc[1], xc[2]);
    pg = std::min(pg, g);
    int period = 2 * t + offset;
    if (period < pitch_min_period) period = pitch_min_period;
    return {period, pg};
}

pitch_estimate estimate_pitch(const float* pitch_buf, int prev_period, float prev_gain) {
    float d[decimated_size];
    pitch_downsample(d, pitch_buf);
    const int initial = pitch_search(d);
    return remove_doubling(d, initial, prev_period, prev_gain);
}

}  // namespace rnnoise
