#include "voice/rnn/sonmora_rnn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/sonmora_exception.h"
#include "core/test_signals_for_tests.h"

namespace {

constexpr int frame = 480;

std::vector<float> noisy_tone(int frames, unsigned seed) {
    std::vector<float> x = sonmora_test::gaussian_noise(frames * frame, 0.f, 0.02f, seed);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 180.0 * i / 48000.0)) + x[i];
    return x;
}

bool have_model() {
    try {
        sonmora_rnn probe(frame, 1);
        return true;
    } catch (const sonmora_exception&) {
        return false;
    }
}

struct run_result {
    std::vector<float> out;
    std::vector<float> vad;
    std::vector<int> pitch;
};

run_result run(const std::vector<float>& x, int frame_size) {
    sonmora_rnn rnn(frame_size, 1);
    run_result r;
    r.out.resize(x.size());
    std::vector<float> in(frame_size);
    for (size_t f = 0; f + frame_size <= x.size(); f += frame_size) {
        std::copy(x.begin() + f, x.begin() + f + frame_size, in.begin());
        r.vad.push_back(rnn.process(in.data(), r.out.data() + f, nullptr));
        r.pitch.push_back(rnn.get_pitch());
    }
    return r;
}

}  // namespace

TEST(SonmoraRnn, PitchPeriodConversionTruncates) {
    const struct {
        int period;
        int hz;
    } cases[] = {{60, 800}, {96, 500}, {97, 494}, {100, 480}, {767, 62}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(pitch_period_to_hz(c.period), c.hz) << c.period;
}

TEST(SonmoraRnn, ConstructionFailsCleanlyWithoutAModel) {
    if (have_model()) GTEST_SKIP() << "a built-in model is present";
    EXPECT_THROW(sonmora_rnn(frame, 1), sonmora_exception);
}

TEST(SonmoraRnn, ProcessCopiesDryKeepsInputAndReturnsAProbability) {
    if (!have_model()) GTEST_SKIP() << "built without a trained model";
    const std::vector<float> x = noisy_tone(50, 1);
    const run_result ref = run(x, frame);
    sonmora_rnn rnn(frame, 1);
    EXPECT_EQ(rnn.get_pitch(), 0);
    std::vector<float> buf(frame), dry(frame);
    for (int f = 0; f < 50; ++f) {
        // In place, with a dry copy: the dry frame is the input as it was.
        std::copy(x.begin() + f * frame, x.begin() + (f + 1) * frame, buf.begin());
        const float p = rnn.process(buf.data(), buf.data(), dry.data());
        ASSERT_TRUE(p >= 0.f && p <= 1.f);
        EXPECT_EQ(p, ref.vad[f]);
        EXPECT_TRUE(std::equal(dry.begin(), dry.end(), x.begin() + f * frame));
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), ref.out.begin() + f * frame));
        EXPECT_GE(rnn.get_pitch(), 62);
        EXPECT_LE(rnn.get_pitch(), 800);
    }
    EXPECT_NEAR(rnn.get_pitch(), 180, 6);
}

TEST(SonmoraRnn, DoubleFrameMatchesTwoSingleFrames) {
    if (!have_model()) GTEST_SKIP() << "built without a trained model";
    const std::vector<float> x = noisy_tone(40, 2);
    const run_result single = run(x, frame);
    const run_result twice = run(x, 2 * frame);
    EXPECT_EQ(twice.out, single.out);
    for (size_t i = 0; i < twice.vad.size(); ++i)
        EXPECT_EQ(twice.vad[i], std::max(single.vad[2 * i], single.vad[2 * i + 1]));
}

TEST(SonmoraRnn, OtherFrameSizesAreReblockedWithoutLosingSamples) {
    if (!have_model()) GTEST_SKIP() << "built without a trained model";
    const std::vector<float> x = noisy_tone(64, 3);
    const run_result single = run(x, frame);
    for (int size : {512, 160}) {
        const run_result r = run(x, size);
        // The output starts with the first call after which a whole frame of
        // denoised samples is queued.
        int first_call = 0;
        while ((first_call + 1) * size / frame * frame < size) ++first_call;
        const size_t lag = static_cast<size_t>(first_call) * size;
        for (size_t i = lag; i < r.out.size() && i - lag < single.out.size(); ++i)
            ASSERT_EQ(r.out[i], single.out[i - lag]) << size << " " << i;
    }
}

TEST(SonmoraRnn, AnalysisAloneGivesTheSameProbabilityAndPitch) {
    if (!have_model()) GTEST_SKIP() << "built without a trained model";
    const std::vector<float> x = noisy_tone(40, 4);
    for (int size : {frame, 2 * frame, 512}) {
        const run_result full = run(x, size);
        sonmora_rnn rnn(size, 1);
        std::vector<float> in(size);
        for (size_t f = 0, call = 0; f + size <= x.size(); f += size, ++call) {
            std::copy(x.begin() + f, x.begin() + f + size, in.begin());
            const auto copy = in;
            ASSERT_EQ(rnn.analyse(in.data()), full.vad[call]) << size << " " << call;
            ASSERT_EQ(rnn.get_pitch(), full.pitch[call]) << size << " " << call;
            ASSERT_EQ(in, copy);
        }
    }
}

TEST(SonmoraRnn, TwoObjectsOnTwoThreadsAgreeWithOneAlone) {
    if (!have_model()) GTEST_SKIP() << "built without a trained model";
    const std::vector<float> x = noisy_tone(60, 4);
    const run_result alone = run(x, frame);
    run_result r[2];
    std::thread t0([&] { r[0] = run(x, frame); });
    std::thread t1([&] { r[1] = run(x, frame); });
    t0.join();
    t1.join();
    for (const auto& ri : r) {
        EXPECT_EQ(ri.out, alone.out);
        EXPECT_EQ(ri.vad, alone.vad);
        EXPECT_EQ(ri.pitch, alone.pitch);
    }
}
