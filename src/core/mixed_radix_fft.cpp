#include "core/mixed_radix_fft.h"

#include <cmath>

#include "core/fft_size_check.h"
#include "core/unit_circle.h"

namespace {

// Every kernel below transforms one block of radix * L points in place: the
// radix elements k, k + L, k + 2L, ... become the butterfly outputs q = 0, 1,
// 2, ..., output q turned by w^(q k). The inverse uses the conjugate twiddles
// and turns by +i where the forward turns by -i. Each array is its own
// restrict parameter: that is what lets the compiler vectorise the loops.

// (re, im) = y turned by the twiddle (wr, wi).
inline void store_turned(float& re, float& im, float yr, float yi, float wr, float wi) {
    re = yr * wr - yi * wi;
    im = yr * wi + yi * wr;
}

template <bool Inverse>
void radix2_butterflies(float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                        const float* __restrict w1r, const float* __restrict w1i, int L) {
    constexpr float s = Inverse ? -1.0f : 1.0f;
    for (int k = 0; k < L; ++k) {
        const float dr = ar[k] - br[k], di = ai[k] - bi[k];
        const float t1i = s * w1i[k];
        ar[k] += br[k];
        ai[k] += bi[k];
        store_turned(br[k], bi[k], dr, di, w1r[k], t1i);
    }
}

template <bool Inverse>
void radix3_butterflies(float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                        float* __restrict cr, float* __restrict ci, const float* __restrict w1r,
                        const float* __restrict w1i, const float* __restrict w2r, const float* __restrict w2i, int L) {
    constexpr float s = Inverse ? -1.0f : 1.0f;
    const float sin60 = static_cast<float>(std::sqrt(3.0) / 2.0);
    for (int k = 0; k < L; ++k) {
        const float sum_r = br[k] + cr[k], sum_i = bi[k] + ci[k];
        const float mid_r = ar[k] - 0.5f * sum_r, mid_i = ai[k] - 0.5f * sum_i;
        // -i sin60 (b - c) forward
        const float rot_r = s * sin60 * (bi[k] - ci[k]), rot_i = -s * sin60 * (br[k] - cr[k]);
        const float y1r = mid_r + rot_r, y1i = mid_i + rot_i;
        const float y2r = mid_r - rot_r, y2i = mid_i - rot_i;
        const float t1i = s * w1i[k], t2i = s * w2i[k];
        ar[k] += sum_r;
        ai[k] += sum_i;
        store_turned(br[k], bi[k], y1r, y1i, w1r[k], t1i);
        store_turned(cr[k], ci[k], y2r, y2i, w2r[k], t2i);
    }
}

template <bool Inverse>
void radix4_butterflies(float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                        float* __restrict cr, float* __restrict ci, float* __restrict dr, float* __restrict di,
                        const float* __restrict w1r, const float* __restrict w1i, const float* __restrict w2r,
                        const float* __restrict w2i, const float* __restrict w3r, const float* __restrict w3i, int L) {
    constexpr float s = Inverse ? -1.0f : 1.0f;
    for (int k = 0; k < L; ++k) {
        const float apc_r = ar[k] + cr[k], apc_i = ai[k] + ci[k];
        const float amc_r = ar[k] - cr[k], amc_i = ai[k] - ci[k];
        const float bpd_r = br[k] + dr[k], bpd_i = bi[k] + di[k];
        // -i (b - d) forward
        const float rot_r = s * (bi[k] - di[k]), rot_i = -s * (br[k] - dr[k]);
        const float y1r = amc_r + rot_r, y1i = amc_i + rot_i;
        const float y2r = apc_r - bpd_r, y2i = apc_i - bpd_i;
        const float y3r = amc_r - rot_r, y3i = amc_i - rot_i;
        const float t1i = s * w1i[k], t2i = s * w2i[k], t3i = s * w3i[k];
        ar[k] = apc_r + bpd_r;
        ai[k] = apc_i + bpd_i;
        store_turned(br[k], bi[k], y1r, y1i, w1r[k], t1i);
        store_turned(cr[k], ci[k], y2r, y2i, w2r[k], t2i);
        store_turned(dr[k], di[k], y3r, y3i, w3r[k], t3i);
    }
}

struct radix5_constants {
    float c1, c2, s1, s2;  // cos and sin of 2 pi / 5 and 4 pi / 5
};

template <bool Inverse>
void radix5_butterflies(float* __restrict x0r, float* __restrict x0i, float* __restrict x1r, float* __restrict x1i,
                        float* __restrict x2r, float* __restrict x2i, float* __restrict x3r, float* __restrict x3i,
                        float* __restrict x4r, float* __restrict x4i, const float* __restrict w, int L,
                        radix5_constants c) {
    constexpr float s = Inverse ? -1.0f : 1.0f;
    const float* __restrict w1r = w;
    const float* __restrict w1i = w + L;
    const float* __restrict w2r = w + 2 * L;
    const float* __restrict w2i = w + 3 * L;
    const float* __restrict w3r = w + 4 * L;
    const float* __restrict w3i = w + 5 * L;
    const float* __restrict w4r = w + 6 * L;
    const float* __restrict w4i = w + 7 * L;
    for (int k = 0; k < L; ++k) {
        const float t1r = x1r[k] + x4r[k], t1i = x1i[k] + x4i[k];
        const float t2r = x2r[k] + x3r[k], t2i = x2i[k] + x3i[k];
        const float t3r = x1r[k] - x4r[k], t3i = x1i[k] - x4i[k];
        const float t4r = x2r[k] - x3r[k], t4i = x2i[k] - x3i[k];
        const float a1r = x0r[k] + c.c1 * t1r + c.c2 * t2r, a1i = x0i[k] + c.c1 * t1i + c.c2 * t2i;
        const float a2r = x0r[k] + c.c2 * t1r + c.c1 * t2r, a2i = x0i[k] + c.c2 * t1i + c.c1 * t2i;
        const float b1r = c.s1 * t3r + c.s2 * t4r, b1i = c.s1 * t3i + c.s2 * t4i;
        const float b2r = c.s2 * t3r - c.s1 * t4r, b2i = c.s2 * t3i - c.s1 * t4i;
        // y1 = a1 - i b1, y4 = a1 + i b1, y2 = a2 - i b2, y3 = a2 + i b2 forward
        const float y1r = a1r + s * b1i, y1i = a1i - s * b1r;
        const float y4r = a1r - s * b1i, y4i = a1i + s * b1r;
        const float y2r = a2r + s * b2i, y2i = a2i - s * b2r;
        const float y3r = a2r - s * b2i, y3i = a2i + s * b2r;
        const float u1 = s * w1i[k], u2 = s * w2i[k], u3 = s * w3i[k], u4 = s * w4i[k];
        x0r[k] += t1r + t2r;
        x0i[k] += t1i + t2i;
        store_turned(x1r[k], x1i[k], y1r, y1i, w1r[k], u1);
        store_turned(x2r[k], x2i[k], y2r, y2i, w2r[k], u2);
        store_turned(x3r[k], x3i[k], y3r, y3i, w3r[k], u3);
        store_turned(x4r[k], x4i[k], y4r, y4i, w4r[k], u4);
    }
}

// The last radix-4 stage of a power of four has unit twiddles: plain 4-point
// transforms of consecutive elements.
template <bool Inverse>
void radix4_final_stage(float* xr, float* xi, int n) {
    constexpr float s = Inverse ? -1.0f : 1.0f;
    for (int j = 0; j < n; j += 4) {
        float* r = xr + j;
        float* i = xi + j;
        const float apc_r = r[0] + r[2], apc_i = i[0] + i[2];
        const float amc_r = r[0] - r[2], amc_i = i[0] - i[2];
        const float bpd_r = r[1] + r[3], bpd_i = i[1] + i[3];
        const float rot_r = s * (i[1] - i[3]), rot_i = -s * (r[1] - r[3]);
        r[0] = apc_r + bpd_r;
        i[0] = apc_i + bpd_i;
        r[1] = amc_r + rot_r;
        i[1] = amc_i + rot_i;
        r[2] = apc_r - bpd_r;
        i[2] = apc_i - bpd_i;
        r[3] = amc_r - rot_r;
        i[3] = amc_i - rot_i;
    }
}

void radix2_final_stage(float* xr, float* xi, int n) {
    for (int j = 0; j < n; j += 2) {
        const float ar = xr[j], ai = xi[j], br = xr[j + 1], bi = xi[j + 1];
        xr[j] = ar + br;
        xi[j] = ai + bi;
        xr[j + 1] = ar - br;
        xi[j + 1] = ai - bi;
    }
}

// Radix 5 and 3 come first, where their runs are long enough to vectorise;
// the last stages are radix 4 and 2, which have unit-twiddle forms.
int next_radix(int remaining) {
    if (remaining % 5 == 0) return 5;
    if (remaining % 3 == 0) return 3;
    if (remaining % 4 == 0) return 4;
    return 2;
}

// Bin r k' + q of a block whose first stage has radix r lands in run q, at the
// position the remaining stages give bin k' there.
void fill_positions(std::vector<int>& position, int len) {
    if (len == 1) {
        position.assign(1, 0);
        return;
    }
    const int radix = next_radix(len);
    const int run = len / radix;
    std::vector<int> inner;
    fill_positions(inner, run);
    position.assign(len, 0);
    for (int k = 0; k < run; ++k) {
        for (int q = 0; q < radix; ++q) position[radix * k + q] = q * run + inner[k];
    }
}

int twiddle_floats(int size) {
    int count = 0;
    for (int len = size; len > 1; len /= next_radix(len)) {
        const int radix = next_radix(len);
        count += 2 * (radix - 1) * (len / radix);
    }
    return count;
}

}  // namespace

// Any other factor would get radix-2 stages that do not fit it, and a size
// below 1 a position table that never ends.
bool mixed_radix_fft::supports(int size) {
    if (size < 1 || size > max_size) return false;
    for (int p : {2, 3, 5}) {
        while (size % p == 0) size /= p;
    }
    return size == 1;
}

mixed_radix_fft::mixed_radix_fft(int size)
    : n(checked_fft_size("complex FFT", size, supports(size), false, max_size)),
      twiddles(twiddle_floats(size)),
      re(size),
      im(size) {
    float* w = twiddles.data();
    int offset = 0;
    for (int len = n; len > 1; len /= next_radix(len)) {
        const int radix = next_radix(len);
        const int run = len / radix;
        stages.push_back(stage{radix, run, offset});
        for (int q = 1; q < radix; ++q) {
            float* w_re = w + offset;
            float* w_im = w + offset + run;
            for_each_unit_circle_point(-2.0 * M_PI * q / len, run, [&](int k, float c, float s) {
                w_re[k] = c;
                w_im[k] = s;
            });
            offset += 2 * run;
        }
    }
    fill_positions(position, n);
}

void mixed_radix_fft::forward(const Ipp32fc* in, Ipp32fc* out) {
    transform<false>(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out));
}

void mixed_radix_fft::inverse(const Ipp32fc* in, Ipp32fc* out) {
    transform<true>(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out));
}

void mixed_radix_fft::forward(const float* in, Ipp32fc* out) { transform<false>(in, reinterpret_cast<float*>(out)); }

void mixed_radix_fft::inverse(const Ipp32fc* in, float* out) {
    transform<true>(reinterpret_cast<const float*>(in), out);
}

template <bool Inverse>
void mixed_radix_fft::transform(const float* in, float* out) {
    float* const xr = re.data();
    float* const xi = im.data();
    for (int i = 0; i < n; ++i) {
        xr[i] = in[2 * i];
        xi[i] = in[2 * i + 1];
    }
    const radix5_constants c5{
        static_cast<float>(std::cos(2.0 * M_PI / 5.0)), static_cast<float>(std::cos(4.0 * M_PI / 5.0)),
        static_cast<float>(std::sin(2.0 * M_PI / 5.0)), static_cast<float>(std::sin(4.0 * M_PI / 5.0))};
    for (const stage& st : stages) {
        const int L = st.run;
        const int len = st.radix * L;
        const float* w = twiddles.data() + st.twiddle_offset;
        if (L == 1 && st.radix == 4) {
            radix4_final_stage<Inverse>(xr, xi, n);
            continue;
        }
        if (L == 1 && st.radix == 2) {
            radix2_final_stage(xr, xi, n);
            continue;
        }
        for (int j = 0; j < n; j += len) {
            float* r = xr + j;
            float* i = xi + j;
            switch (st.radix) {
                case 4:
                    radix4_butterflies<Inverse>(r, i, r + L, i + L, r + 2 * L, i + 2 * L, r + 3 * L, i + 3 * L, w,
                                                w + L, w + 2 * L, w + 3 * L, w + 4 * L, w + 5 * L, L);
                    break;
                case 2:
                    radix2_butterflies<Inverse>(r, i, r + L, i + L, w, w + L, L);
                    break;
                case 3:
                    radix3_butterflies<Inverse>(r, i, r + L, i + L, r + 2 * L, i + 2 * L, w, w + L, w + 2 * L,
                                                w + 3 * L, L);
                    break;
                default:
                    radix5_butterflies<Inverse>(r, i, r + L, i + L, r + 2 * L, i + 2 * L, r + 3 * L, i + 3 * L,
                                                r + 4 * L, i + 4 * L, w, L, c5);
                    break;
            }
        }
    }
    const int* pos = position.data();
    for (int k = 0; k < n; ++k) {
        out[2 * k] = xr[pos[k]];
        out[2 * k + 1] = xi[pos[k]];
    }
}
