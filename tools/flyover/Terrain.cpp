#include "tools/flyover/Terrain.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace demo {

namespace {

constexpr float kPi = 3.14159265358979f;

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Sine and cosine from addition, multiplication and division alone, in
// double precision: the same bits on every platform, where the C libraries'
// own differ in their last bit and the fly-over must not.
struct SinCos {
    float sin, cos;
};

SinCos SineAndCosine(float angle) {
    constexpr double kHalfPi = 1.57079632679489661923;
    const double x = angle;
    const double quadrant = std::floor(x / kHalfPi + 0.5);
    const double r = x - quadrant * kHalfPi;  // |r| <= pi/4, where the series below are exact to double
    const double r2 = r * r;
    double s = 0.0, c = 0.0;
    for (int k = 10; k >= 1; --k) {  // Horner: x − x³/3! + ..., 1 − x²/2! + ...
        s = 1.0 - r2 / ((2.0 * k) * (2.0 * k + 1.0)) * s;
        c = 1.0 - r2 / ((2.0 * k - 1.0) * (2.0 * k)) * c;
    }
    s *= r;
    switch (static_cast<int>(quadrant - 4.0 * std::floor(quadrant / 4.0))) {
        case 0: return {static_cast<float>(s), static_cast<float>(c)};
        case 1: return {static_cast<float>(c), static_cast<float>(-s)};
        case 2: return {static_cast<float>(-s), static_cast<float>(-c)};
        default: return {static_cast<float>(-c), static_cast<float>(s)};
    }
}

float Sine(float angle) { return SineAndCosine(angle).sin; }
float Cosine(float angle) { return SineAndCosine(angle).cos; }

// Random values at the points of a square lattice of `period` points a side
// (a power of two), repeating: one hash per point, made once.
class Lattice {
public:
    Lattice(int period, std::uint32_t seed) : m_wrap(static_cast<std::uint32_t>(period - 1)), m_period(period) {
        m_values.reserve(static_cast<std::size_t>(period) * period);
        for (int v = 0; v < period; ++v)
            for (int u = 0; u < period; ++u)
                m_values.push_back(static_cast<float>(Hash(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v), seed) & 0xFFFF) / 65535.0f);
    }
    float At(int i, int j) const {  // i and j wrapped, negative ones too
        return m_values[(static_cast<std::uint32_t>(j) & m_wrap) * static_cast<std::uint32_t>(m_period) +
                        (static_cast<std::uint32_t>(i) & m_wrap)];
    }

private:
    std::uint32_t m_wrap;
    int m_period;
    std::vector<float> m_values;
};

// Value noise at x, y >= 0: the lattice's values, smoothly interpolated.
float ValueNoise(const Lattice& lattice, float x, float y) {
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);  // the floor, as both are >= 0
    const float fx = Smooth(x - x0), fy = Smooth(y - y0);
    const float a = lattice.At(x0, y0), b = lattice.At(x0 + 1, y0), c = lattice.At(x0, y0 + 1),
                d = lattice.At(x0 + 1, y0 + 1);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float Mix(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

TerrainFlyover::TerrainFlyover(int width, int height, int frames)
    : m_width(width), m_height(height), m_frames(std::max(frames, 1)),
      m_heights(static_cast<std::size_t>(kMapSize) * kMapSize),
      m_normals(static_cast<std::size_t>(kMapSize) * kMapSize * 3) {
    // Ridged fractal sum of six octaves: mountains, valleys and a sea level.
    constexpr int kOctaves = 6;
    std::vector<Lattice> lattices;
    for (int octave = 0; octave < kOctaves; ++octave)
        lattices.emplace_back(4 << octave, 7u + static_cast<std::uint32_t>(octave));
    for (int y = 0; y < kMapSize; ++y) {
        for (int x = 0; x < kMapSize; ++x) {
            float sum = 0.0f, amplitude = 0.55f, weight = 0.0f;
            for (int octave = 0; octave < kOctaves; ++octave) {
                const float scale = static_cast<float>(4 << octave) / kMapSize;
                float n = ValueNoise(lattices[static_cast<std::size_t>(octave)], x * scale, y * scale);
                if (octave < 3) n = 1.0f - std::fabs(2.0f * n - 1.0f);  // ridges
                sum += amplitude * n;
                weight += amplitude;
                amplitude *= 0.5f;
            }
            const float h = sum / weight;
            m_heights[static_cast<std::size_t>(y) * kMapSize + x] = h * h * 1.25f;
        }
    }
    for (int y = 0; y < kMapSize; ++y) {
        for (int x = 0; x < kMapSize; ++x) {
            const float dx = CellHeight(x + 1, y) - CellHeight(x - 1, y);
            const float dy = CellHeight(x, y + 1) - CellHeight(x, y - 1);
            const float sx = -dx * 90.0f, sy = -dy * 90.0f, sz = 1.0f;
            const float len = std::sqrt(sx * sx + sy * sy + sz * sz);
            float* n = &m_normals[(static_cast<std::size_t>(y) * kMapSize + x) * 3];
            n[0] = sx / len;
            n[1] = sy / len;
            n[2] = sz / len;
        }
    }
}

float TerrainFlyover::CellHeight(int x, int y) const {
    return m_heights[static_cast<std::size_t>(y & (kMapSize - 1)) * kMapSize + (x & (kMapSize - 1))];
}

float TerrainFlyover::HeightAt(float x, float y) const {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    return Mix(Mix(CellHeight(x0, y0), CellHeight(x0 + 1, y0), fx),
               Mix(CellHeight(x0, y0 + 1), CellHeight(x0 + 1, y0 + 1), fx), fy);
}

TerrainFlyover::Colour TerrainFlyover::GroundColour(int x, int y, float sunX, float sunY, float sunZ) const {
    const std::size_t cell = static_cast<std::size_t>(y & (kMapSize - 1)) * kMapSize + (x & (kMapSize - 1));
    const float h = m_heights[cell];
    const float* n = &m_normals[cell * 3];
    const float light = 0.25f + 0.75f * std::max(0.0f, n[0] * sunX + n[1] * sunY + n[2] * sunZ);
    constexpr float kSea = 0.16f;
    if (h < kSea) return {0.10f * light + 0.05f, 0.30f * light + 0.10f, 0.55f * light + 0.20f};
    // Bands by altitude: sand, grass, forest, rock, snow; steep slopes are rock.
    const float slope = 1.0f - n[2];
    Colour c;
    if (h < kSea + 0.02f) c = {0.76f, 0.70f, 0.50f};
    else if (h < 0.35f) c = {Mix(0.30f, 0.18f, (h - kSea) / 0.19f), Mix(0.55f, 0.42f, (h - kSea) / 0.19f), 0.20f};
    else if (h < 0.55f) c = {Mix(0.18f, 0.45f, (h - 0.35f) / 0.20f), Mix(0.42f, 0.40f, (h - 0.35f) / 0.20f), Mix(0.20f, 0.36f, (h - 0.35f) / 0.20f)};
    else if (h < 0.82f) c = {0.50f, 0.47f, 0.44f};
    else c = {0.95f, 0.95f, 0.97f};
    if (slope > 0.45f && h < 0.82f) c = {0.45f, 0.42f, 0.38f};
    return {c.r * light, c.g * light, c.b * light};
}

void TerrainFlyover::Render(int frame, std::uint32_t* pixels) const {
    if (m_width <= 0 || m_height <= 0) return;
    const float t = static_cast<float>(frame) / static_cast<float>(m_frames);
    // The camera flies a wide loop; the sun turns once over the whole video.
    const float loop = 2.0f * kPi * t;
    const float camX = 512.0f + 300.0f * Cosine(loop), camY = 512.0f + 300.0f * Sine(loop) + 400.0f * t;
    const float heading = loop + kPi / 2.0f + 0.35f * Sine(3.0f * loop);
    const float sunAngle = kPi * (0.15f + 0.7f * t);
    const float sunX = Cosine(sunAngle) * 0.8f, sunY = 0.35f, sunZ = Sine(sunAngle) * 0.8f + 0.2f;
    float ground = 0.0f;
    for (int k = 0; k < 16; ++k)  // stay above the ground just ahead
        ground = std::max(ground, HeightAt(camX + Cosine(heading) * k * 10.0f, camY + Sine(heading) * k * 10.0f));
    const float camZ = ground * 200.0f + 60.0f;
    const float horizon = m_height * 0.62f;
    const float focal = m_width * 0.75f;
    const float fogTint[3] = {0.72f, 0.80f, 0.90f};

    auto pack = [](float r, float g, float b) {
        auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        return byte(r) | byte(g) << 8 | byte(b) << 16;
    };
    // Sky: darker blue towards the top (row 0 is the bottom).
    for (int y = 0; y < m_height; ++y) {
        const float up = static_cast<float>(y) / m_height;
        const std::uint32_t sky = pack(Mix(fogTint[0], 0.25f, up), Mix(fogTint[1], 0.45f, up), Mix(fogTint[2], 0.85f, up));
        std::fill(pixels + static_cast<std::size_t>(y) * m_width, pixels + static_cast<std::size_t>(y + 1) * m_width, sky);
    }

    // Columns front to back: each sample paints the rows not yet covered.
    std::vector<float> top(static_cast<std::size_t>(m_width), 0.0f);  // rows covered so far, per column
    const float cosH = Cosine(heading), sinH = Sine(heading);
    const float farthest = 700.0f;
    for (float z = 1.0f, dz = 0.5f; z < farthest; z += dz, dz *= 1.008f) {
        const float fog = std::min(1.0f, z / farthest);
        const float fog2 = fog * fog;
        for (int col = 0; col < m_width; ++col) {
            const float side = (col - m_width * 0.5f) / focal;
            const float wx = camX + (cosH - sinH * side) * z, wy = camY + (sinH + cosH * side) * z;
            const float h = std::max(HeightAt(wx, wy), 0.16f) * 200.0f;
            const float screen = horizon + (h - camZ) / z * focal;  // rows up from the bottom
            const float rowTop = std::min(screen, static_cast<float>(m_height));
            if (rowTop <= top[col]) continue;
            const Colour c = GroundColour(static_cast<int>(wx), static_cast<int>(wy), sunX, sunY, sunZ);
            const std::uint32_t p = pack(Mix(c.r, fogTint[0], fog2), Mix(c.g, fogTint[1], fog2), Mix(c.b, fogTint[2], fog2));
            for (int row = static_cast<int>(top[col]); row < static_cast<int>(rowTop); ++row)
                pixels[static_cast<std::size_t>(row) * m_width + col] = p;
            top[col] = rowTop;
        }
    }
}

}  // namespace demo
