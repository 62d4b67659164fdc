// Frames prepared ahead by worker threads: in order, bounded, and stopped at
// the first frame that cannot be prepared.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/export/FramePipeline.h"

using tool::FramePipeline;

namespace {

constexpr int kPixels = 64;

// A ring of buffers for the pipeline, and a record of what was prepared.
struct Ring {
    explicit Ring(int workers) : storage(FramePipeline::BuffersFor(workers), std::vector<std::uint32_t>(kPixels)) {
        for (auto& buffer : storage) buffers.push_back(buffer.data());
    }
    std::vector<std::vector<std::uint32_t>> storage;
    std::vector<std::uint32_t*> buffers;

    std::mutex mutex;
    std::set<int> prepared;
    std::atomic<int> inHand{0}, mostInHand{0};  // prepared and not yet done with
};

// Frame k's pixels: k in every word, after a pause that varies with k, so
// that workers finish out of order.
FramePipeline::Prepare Filling(Ring& ring, int failAt = -1) {
    return [&ring, failAt](int frame, std::uint32_t* pixels, std::string& error) {
        std::this_thread::sleep_for(std::chrono::microseconds((frame * 7919) % 5 * 300));
        {
            std::lock_guard lock(ring.mutex);
            ring.prepared.insert(frame);
        }
        if (frame == failAt) return error = "frame " + std::to_string(frame) + " is unreadable", false;
        std::fill(pixels, pixels + kPixels, static_cast<std::uint32_t>(frame));
        const int now = ++ring.inHand;
        for (int most = ring.mostInHand; now > most && !ring.mostInHand.compare_exchange_weak(most, now);) {
        }
        return true;
    };
}

bool Holds(const std::uint32_t* pixels, int frame) {
    return std::all_of(pixels, pixels + kPixels, [frame](std::uint32_t p) { return p == static_cast<std::uint32_t>(frame); });
}

class FramePipelineTest : public ::testing::TestWithParam<int> {};

TEST_P(FramePipelineTest, GivesEveryFrameInOrderWithAtMostItsBuffersInHand) {
    const int workers = GetParam();
    Ring ring(workers);
    FramePipeline pipeline(ring.buffers, 40, workers, Filling(ring));
    for (int k = 0; k < 40; ++k) {
        std::string error;
        const int buffer = pipeline.Take(k, error);
        ASSERT_GE(buffer, 0) << error;
        EXPECT_TRUE(Holds(ring.buffers[static_cast<std::size_t>(buffer)], k)) << "frame " << k;
        --ring.inHand;
        pipeline.Done(k);
    }
    EXPECT_EQ(ring.prepared.size(), 40u);
    EXPECT_LE(ring.mostInHand, FramePipeline::BuffersFor(workers));
}

// The frames before the failed one come whole; the failure comes with its
// reason; frames after it that no worker had started are never prepared.
TEST_P(FramePipelineTest, StopsAtTheFirstFrameThatCannotBePrepared) {
    const int workers = GetParam();
    Ring ring(workers);
    constexpr int kFailAt = 9;
    FramePipeline pipeline(ring.buffers, 40, workers, Filling(ring, kFailAt));
    std::string error;
    for (int k = 0; k < kFailAt; ++k) {
        const int buffer = pipeline.Take(k, error);
        ASSERT_GE(buffer, 0) << error;
        EXPECT_TRUE(Holds(ring.buffers[static_cast<std::size_t>(buffer)], k));
        pipeline.Done(k);
    }
    EXPECT_EQ(pipeline.Take(kFailAt, error), -1);
    EXPECT_EQ(error, "frame 9 is unreadable");
    std::lock_guard lock(ring.mutex);
    EXPECT_LT(*ring.prepared.rbegin(), kFailAt + FramePipeline::BuffersFor(workers));
}

TEST_P(FramePipelineTest, WhatPreparingThrowsTheExportThreadCatches) {
    const int workers = GetParam();
    Ring ring(workers);
    FramePipeline pipeline(ring.buffers, 5, workers, [](int frame, std::uint32_t*, std::string&) -> bool {
        if (frame == 2) throw std::bad_alloc();
        return true;
    });
    std::string error;
    for (int k = 0; k < 2; ++k) {
        ASSERT_GE(pipeline.Take(k, error), 0);
        pipeline.Done(k);
    }
    EXPECT_THROW(pipeline.Take(2, error), std::bad_alloc);
}

// An export that ends early leaves workers waiting for buffers: ending the
// pipeline ends them.
TEST_P(FramePipelineTest, EndsWhileWorkersWait) {
    const int workers = GetParam();
    Ring ring(workers);
    {
        FramePipeline pipeline(ring.buffers, 1000, workers, Filling(ring));
        std::string error;
        ASSERT_GE(pipeline.Take(0, error), 0);
    }
    EXPECT_LE(ring.prepared.size(), static_cast<std::size_t>(FramePipeline::BuffersFor(workers)));
}

INSTANTIATE_TEST_SUITE_P(Workers, FramePipelineTest, ::testing::Values(0, 1, 3, 8),
                         [](const auto& info) { return "Workers" + std::to_string(info.param); });

TEST(FramePipeline, WithoutWorkersPreparesOnTheCallingThread) {
    Ring ring(0);
    std::thread::id preparedOn;
    FramePipeline pipeline(ring.buffers, 1, 0, [&](int, std::uint32_t*, std::string&) {
        preparedOn = std::this_thread::get_id();
        return true;
    });
    std::string error;
    ASSERT_EQ(pipeline.Take(0, error), 0);
    EXPECT_EQ(preparedOn, std::this_thread::get_id());
}

}  // namespace
