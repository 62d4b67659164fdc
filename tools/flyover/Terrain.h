// A terrain fly-over of our own: a generated height field, coloured by
// altitude and shaded by a moving sun, seen from a camera that flies over it.
// Deterministic for the same size and frame count.
#pragma once

#include <cstdint>
#include <vector>

namespace demo {

class TerrainFlyover {
public:
    TerrainFlyover(int width, int height, int frames);

    // Renders frame k (0-based) as 32-bit pixels, red in the low byte, row 0
    // at the bottom of the picture. Several frames may render at once.
    void Render(int frame, std::uint32_t* pixels) const;

private:
    struct Colour {
        float r, g, b;
    };

    float CellHeight(int x, int y) const;    // of a cell, wrapping
    float HeightAt(float x, float y) const;  // bilinear, wrapping
    Colour GroundColour(int x, int y, float sunX, float sunY, float sunZ) const;

    int m_width, m_height, m_frames;
    static constexpr int kMapBits = 10;
    static constexpr int kMapSize = 1 << kMapBits;  // height field side, in cells
    std::vector<float> m_heights;                   // kMapSize × kMapSize, 0..1
    std::vector<float> m_normals;                   // three per cell
};

}  // namespace demo
