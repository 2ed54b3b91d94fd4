#include "core/radix4_fft.h"

#include <cmath>

namespace {

int twiddle_floats(int size) {
    int count = 0;
    for (int len = size; len >= 8; len /= 4) count += 6 * (len / 4);
    return count;
}

// Bin r*k' + q of a block of `len` points whose first stage has radix r lands
// in sub-block q, at the position the rest of the stages give bin k' there.
void fill_positions(std::vector<int>& position, int len, bool final_radix2) {
    if (len == 1) {
        position.assign(1, 0);
        return;
    }
    const int radix = (len == 2 && final_radix2) ? 2 : 4;
    const int sub = len / radix;
    std::vector<int> inner;
    fill_positions(inner, sub, final_radix2);
    position.assign(len, 0);
    for (int k = 0; k < sub; ++k) {
        for (int q = 0; q < radix; ++q) position[radix * k + q] = q * sub + inner[k];
    }
}

// One block of 4L points: a[k], b[k], c[k], d[k] at k, k + L, k + 2L, k + 3L
// become the radix-4 butterfly outputs, the last three turned by w^k, w^2k
// and w^3k. The inverse uses the conjugate twiddles and turns by +i instead of
// -i. Every array is its own restrict parameter: that is what lets the
// compiler vectorise the loop.
template <bool Inverse>
void radix4_butterflies(float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                        float* __restrict cr, float* __restrict ci, float* __restrict dr, float* __restrict di,
                        const float* __restrict w1r, const float* __restrict w1i, const float* __restrict w2r,
                        const float* __restrict w2i, const float* __restrict w3r, const float* __restrict w3i,
                        int L) {
    constexpr float s = Inverse ? -1.0f : 1.0f;
    for (int k = 0; k < L; ++k) {
        const float apc_r = ar[k] + cr[k], apc_i = ai[k] + ci[k];
        const float amc_r = ar[k] - cr[k], amc_i = ai[k] - ci[k];
        const float bpd_r = br[k] + dr[k], bpd_i = bi[k] + di[k];
        const float rot_r = s * (bi[k] - di[k]), rot_i = -s * (br[k] - dr[k]);
        const float y1r = amc_r + rot_r, y1i = amc_i + rot_i;
        const float y2r = apc_r - bpd_r, y2i = apc_i - bpd_i;
        const float y3r = amc_r - rot_r, y3i = amc_i - rot_i;
        const float t1i = s * w1i[k], t2i = s * w2i[k], t3i = s * w3i[k];
        ar[k] = apc_r + bpd_r;
        ai[k] = apc_i + bpd_i;
        br[k] = y1r * w1r[k] - y1i * t1i;
        bi[k] = y1r * t1i + y1i * w1r[k];
        cr[k] = y2r * w2r[k] - y2i * t2i;
        ci[k] = y2r * t2i + y2i * w2r[k];
        dr[k] = y3r * w3r[k] - y3i * t3i;
        di[k] = y3r * t3i + y3i * w3r[k];
    }
}

}  // namespace

radix4_fft::radix4_fft(int size)
    : n(size), final_radix2(false), twiddles(twiddle_floats(size)), re(size), im(size) {
    int log2n = 0;
    while ((1 << log2n) < n) ++log2n;
    final_radix2 = (log2n % 2) != 0;
    float* w = twiddles.data();
    for (int len = n; len >= 8; len /= 4) {
        const int quarter = len / 4;
        for (int power = 1; power <= 3; ++power) {
            float* w_re = w;
            float* w_im = w + quarter;
            for (int k = 0; k < quarter; ++k) {
                const double phase = -2.0 * M_PI * static_cast<double>(power * k) / len;
                w_re[k] = static_cast<float>(std::cos(phase));
                w_im[k] = static_cast<float>(std::sin(phase));
            }
            w += 2 * quarter;
        }
    }
    fill_positions(position, n, final_radix2);
}

void radix4_fft::forward(const Ipp32fc* in, Ipp32fc* out) {
    transform<false>(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out));
}

void radix4_fft::inverse(const Ipp32fc* in, Ipp32fc* out) {
    transform<true>(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out));
}

void radix4_fft::forward(const float* in, Ipp32fc* out) {
    transform<false>(in, reinterpret_cast<float*>(out));
}

void radix4_fft::inverse(const Ipp32fc* in, float* out) {
    transform<true>(reinterpret_cast<const float*>(in), out);
}

template <bool Inverse>
void radix4_fft::transform(const float* in, float* out) {
    float* const xr = re.data();
    float* const xi = im.data();
    for (int i = 0; i < n; ++i) {
        xr[i] = in[2 * i];
        xi[i] = in[2 * i + 1];
    }
    const float* w = twiddles.data();
    int len = n;
    for (; len >= 8; len /= 4) {
        const int L = len / 4;
        for (int j = 0; j < n; j += len) {
            float* r = xr + j;
            float* i = xi + j;
            radix4_butterflies<Inverse>(r, i, r + L, i + L, r + 2 * L, i + 2 * L, r + 3 * L, i + 3 * L, w, w + L,
                                        w + 2 * L, w + 3 * L, w + 4 * L, w + 5 * L, L);
        }
        w += 6 * L;
    }
    if (len == 4) {
        // The last radix-4 stage has unit twiddles: plain 4-point transforms.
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
    if (final_radix2) {
        for (int j = 0; j < n; j += 2) {
            const float ar = xr[j], ai = xi[j], br = xr[j + 1], bi = xi[j + 1];
            xr[j] = ar + br;
            xi[j] = ai + bi;
            xr[j + 1] = ar - br;
            xi[j + 1] = ai - bi;
        }
    }
    const int* pos = position.data();
    for (int k = 0; k < n; ++k) {
        out[2 * k] = xr[pos[k]];
        out[2 * k + 1] = xi[pos[k]];
    }
}
