// encode: images, in the order given, as the frames of a video.
#include "tools/commands/ExportFlow.h"
#include "tools/inputs/FileSequence.h"
#include "tools/inputs/Images.h"
#include "tools/system/Interrupt.h"
#include "tools/words/Words.h"

namespace tool::command {

namespace {

// Why image `file` cannot be a frame of a video of `size`, from its header
// alone; empty when it can be.
std::string ImageProblem(const std::string& file, const FrameSize& size) {
    int width = 0, height = 0;
    std::string reason;
    if (!images::Size(file, width, height, reason)) return words::CannotRead(file, reason);
    if (width != size.width || height != size.height)
        return file + " is " + std::to_string(width) + "x" + std::to_string(height) + ", the video is " +
               std::to_string(size.width) + "x" + std::to_string(size.height);
    return {};
}

// The images, each decoded as the export takes it.
class CImageSource final : public CFrameSource {
public:
    CImageSource(std::vector<std::string> files, COutcome& outcome) : m_files(std::move(files)), m_outcome(outcome) {}

    const std::vector<std::string>& Inputs() const override { return m_files; }
    int Frames() const override { return static_cast<int>(m_files.size()); }
    // The first image's size is the video's.
    int Measure(FrameSize& size) override {
        std::string error;
        m_outcome.At(Stage::Checks, m_files.front());
        if (!images::Size(m_files.front(), size.width, size.height, error))
            return Fail(words::CannotRead(m_files.front(), error));
        m_outcome.At(Stage::Checks);
        return 0;
    }
    // Every image is read up to its size before anything is written, so
    // that a missing or mistyped one never costs an output.
    int Check(const FrameSize& size) override {
        for (const std::string& file : m_files) {
            m_outcome.At(Stage::Checks, file);
            if (const std::string problem = ImageProblem(file, size); !problem.empty()) return Fail(problem);
            if (CInterruptWatch::Requested()) return Fail("interrupted before the export began: nothing written");
        }
        m_outcome.At(Stage::Checks);
        return 0;
    }
    FramePipeline::Prepare Render(const FrameSize& size) override {
        return [this, size](int k, std::uint32_t* pixels, std::string& why) {
            const std::string& file = m_files[static_cast<std::size_t>(k)];
            // The size again from the header, before anything is decoded: the
            // file may have changed since it was checked.
            if (why = ImageProblem(file, size); !why.empty()) return false;
            std::string reason;
            images::Image image;
            if (!images::Load(file, image, reason)) return why = words::CannotRead(file, reason), false;
            images::ToColourMap(image, pixels);
            return true;
        };
    }
    void RenderFailed(int k) override { m_outcome.At(Stage::Frames, m_files[static_cast<std::size_t>(k)]); }
    std::string Holds(int exported) const override {
        const auto next = static_cast<std::size_t>(exported);
        return "the first " + std::to_string(next) + " of " + std::to_string(m_files.size()) + " images (to " +
               m_files[next - 1] + "), a whole video";
    }
    std::string Rest(int exported) const override {
        return "encode the rest from " + m_files[static_cast<std::size_t>(exported)] + " on";
    }

private:
    const std::vector<std::string> m_files;
    COutcome& m_outcome;
};

}  // namespace

int Encode(const Common& common, const std::vector<std::string>& arguments, const SequenceOptions& sequences) {
    CInterruptWatch interrupts;
    COutcome outcome(common.Progress(), common.output);
    int status = 0;
    std::optional<std::vector<std::string>> taken = TakeFiles(arguments, FileKind::Image, sequences, status);
    if (!taken) return status;
    float fps = 0.0f;
    if (const int refused = TakeRate(common, fps)) return refused;
    CImageSource images(std::move(*taken), outcome);
    return ExportFrames(common, fps, images, outcome);
}

}  // namespace tool::command
