// demo: the fly-over of our own terrain, all of it or a range of its frames.
#include <optional>
#include <stdexcept>

#include "tools/commands/ExportFlow.h"
#include "tools/flyover/Terrain.h"
#include "tools/system/Interrupt.h"

namespace tool::command {

namespace {

// "640x480" -> 640, 480.
std::string ParseSize(const std::string& text, FrameSize& size) {
    // Only the first x separates the numbers, so "640x480x2" leaves "480x2" for the height and is
    // refused below.
    const auto x = text.find_first_of("xX");
    try {
        std::size_t used = 0;
        if (x == std::string::npos) throw std::invalid_argument(text);
        // `used` is how many characters stoi took; it stops quietly at the first non-digit, so
        // "64a0x480" gives 64 with `used` 2 against an `x` of 4. An empty side or a number too
        // large for an int throws, and the catch answers both alike.
        size.width = std::stoi(text.substr(0, x), &used);
        if (used != x) throw std::invalid_argument(text);
        size.height = std::stoi(text.substr(x + 1), &used);
        if (used != text.size() - x - 1) throw std::invalid_argument(text);
    } catch (const std::exception&) {
        return "expected WIDTHxHEIGHT, for example 640x480";
    }
    if (size.width <= 0 || size.height <= 0) return "width and height must be positive";
    return {};
}

// Besides checking, this replaces kToTheEnd in `range` with the real count, so it has to run
// before the range is copied into a source. With 250 frames and a first of 100, the count becomes
// 150.
std::string RangeProblem(FrameRange& range) {
    if (range.frames <= 0) return "--frames must be positive";
    if (range.first < 0 || range.first >= range.frames)
        return "--first must be from 0 to " + std::to_string(range.frames - 1) + " (--frames less one)";
    if (range.count == FrameRange::kToTheEnd) range.count = range.frames - range.first;
    // Comparing with the difference, which is at least 1 here, avoids the int overflow that first
    // + count could reach.
    if (range.count < 1 || range.count > range.frames - range.first)
        return "--count must be from 1 to " + std::to_string(range.frames - range.first) + " (--frames less --first)";
    return {};
}

// The frames of `range` of the fly-over, rendered as the export takes them.
class CFlyoverSource final : public CFrameSource {
public:
    CFlyoverSource(const FrameSize& size, const FrameRange& range) : m_size(size), m_range(range) {}

    const std::vector<std::string>& Inputs() const override { return m_inputs; }
    int Frames() const override { return m_range.count; }
    int Measure(FrameSize& size) override { return size = m_size, 0; }
    FramePipeline::Prepare Render(const FrameSize& size) override {
        // Built for the whole fly-over's frame count, not the range's, so that a part shows the
        // same frames as a full run. The function returned holds `this`, so the source must
        // outlive it.
        m_flyover.emplace(size.width, size.height, m_range.frames);
        return [this](int k, std::uint32_t* pixels, std::string&) {
            m_flyover->Render(m_range.first + k, pixels);
            return true;
        };
    }
    // Needs `exported` above 0: 40 frames from 100 on read "frames 100 to 139".
    std::string Holds(int exported) const override {
        return "frames " + std::to_string(m_range.first) + " to " + std::to_string(m_range.first + exported - 1) +
               " of " + std::to_string(m_range.frames) + ", a whole video";
    }
    std::string Rest(int exported) const override {
        // A range that reaches the end needs no --count, as that is the default; otherwise first
        // 100, count 50 and 20 exported give "--first 120 --count 30".
        const bool toTheEnd = m_range.first + m_range.count == m_range.frames;
        return "continue with --first " + std::to_string(m_range.first + exported) +
               (toTheEnd ? std::string() : " --count " + std::to_string(m_range.count - exported));
    }
    std::string SummaryMore() const override {
        // A checked range with the full count can only start at 0.
        if (m_range.count == m_range.frames) return {};
        return ", frames " + std::to_string(m_range.first) + " to " +
               std::to_string(m_range.first + m_range.count - 1) + " of " + std::to_string(m_range.frames);
    }

private:
    const FrameSize m_size;
    const FrameRange m_range;
    const std::vector<std::string> m_inputs;  // none: the frames are made, not read
    std::optional<demo::TerrainFlyover> m_flyover;
};

}  // namespace

int Demo(const Common& common, const std::string& sizeText, FrameRange range) {
    CInterruptWatch interrupts;
    // Stands before the checks so that their failures, too, reach the outcome through Fail.
    COutcome outcome(common.Progress(), common.output);
    FrameSize size;
    float fps = 0.0f;
    if (const std::string problem = ParseSize(sizeText, size); !problem.empty())
        return Fail("bad --size '" + sizeText + "': " + problem, kUsage);
    if (const int refused = TakeRate(common, fps)) return refused;
    if (const std::string problem = RangeProblem(range); !problem.empty()) return Fail(problem, kUsage);
    CFlyoverSource flyover(size, range);
    return ExportFrames(common, fps, flyover, outcome);
}

}  // namespace tool::command
