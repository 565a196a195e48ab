/*
 * Collects the rows of one raster pass in a single texel array, uploads them together and draws
 * them with programs specialised by kind of draw. A pass runs begin, then add for its items, then
 * drawQueued; the width given to begin sets the row stride for both the copy and the upload, so it
 * must hold until the draw. A row's number ties its place in the array to the number its quads
 * carry. Specialised programs are built lazily from the sources given to setSources and kept until
 * release.
 */
#include "qel_loudness/visualization/LoudnessRasterBatch.h"

#include "qel_loudness/visualization/LoudnessFrameGeometry.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

void LoudnessRasterBatch::setSources(const LoudnessShaderSources& newSources)
{
    // The copies built from the old sources must go first: slotFor rebuilds a kind only after
    // release has reset its built flag.
    release();
    sources = newSources;
}

void LoudnessRasterBatch::release()
{
    for (auto& set : kindPrograms)
        set.release();
    kindBuilt = {};
    queued.clear();
}

void LoudnessRasterBatch::begin(int rowWidth) noexcept
{
    width = rowWidth;
    rowCount = 0;
}

// The pointer holds only until add next grows the array, so it is fetched anew where it is needed.
float* LoudnessRasterBatch::rowTexels(int row) noexcept
{
    return texels.data() + (size_t) row * (size_t) width * 4;
}

void LoudnessRasterBatch::add(const LoudnessRasterDrawItem& item)
{
    if (item.rowData == nullptr)
        return;
    // The number is taken before the limit and bucket checks, so getRowCount also counts rows that
    // are dropped later. A row with no buckets leaves a gap in the numbering.
    const int row = rowCount++;
    if (row >= rowLimit)
        return;
    // A row holds at most one texel per framebuffer column; more would run into the next row.
    const int buckets = std::clamp(static_cast<int>(item.bucketCount), 0, width);
    if (buckets == 0)
        return;
    // The texels go up with every value that is not finite replaced by -1e30, and a bottom that
    // is not finite marked absent, so the shader compares instead of classifying floats.
    const auto rowsSize = (size_t) (row + 1) * (size_t) width * 4;
    if (texels.size() < rowsSize)
        texels.resize(rowsSize);
    float* const rowData = rowTexels(row);
    std::copy(item.rowData, item.rowData + 4 * buckets, rowData);
    for (int b = 0; b < buckets; ++b)
    {
        float* texel = rowData + 4 * b;
        // A gap texel (0, -inf, -inf, 1) from LoudnessRasterRows::rowTexels becomes (0, -1e30,
        // -1e30, 0) here.
        if (!std::isfinite(texel[1]))
            texel[1] = -1.0e30f;
        if (!std::isfinite(texel[2]))
        {
            texel[2] = -1.0e30f;
            texel[3] = 0.0f;
        }
    }
    auto copy = item;
    // The caller owns the source texels and need not keep them until the draw, so the queued copy
    // drops the pointer.
    copy.rowData = nullptr;
    queued.push_back({copy, row, buckets});
}

bool LoudnessRasterBatch::drawQueued(juce::OpenGLContext& context, LoudnessFrameDrawing& drawing, const Target& target)
{
    builtOne = false;
    if (queued.empty())
        return false;
    // Rows are queued in rising number, so the last one bounds the upload, gaps included. At 16
    // bytes per texel (four floats), 3 rows of 1000 texels take 48000 bytes; the buffer must
    // already be that large, since glBufferSubData does not allocate.
    const int rows = queued.back().row + 1;
    glBindBuffer(GL_TEXTURE_BUFFER, target.buffer);
    glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(rows) * width * 16, texels.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    for (const auto& row : queued)
        drawRow(context, drawing, target, row);
    queued.clear();
    return builtOne;
}

const LoudnessShaderSet::Slot* LoudnessRasterBatch::slotFor(juce::OpenGLContext& context, bool rotate,
                                                            const LoudnessRasterDrawKind& kind,
                                                            const LoudnessShaderSet& fallback)
{
    const auto index = (size_t) kind.index();
    auto& special = kindPrograms[index];
    if (!kindBuilt[index])
    {
        // Marked before the build, so a kind that fails to build is not tried again for later
        // rows, only after release.
        kindBuilt[index] = true;
        builtOne = true;
        special.build(context, LoudnessShaderSources::forRasterDraw(sources, kind));
    }
    const int program = LoudnessProgram::rasterProgram(rotate);
    if (special.has(program))
        return &special[program];
    return fallback.has(program) ? &fallback[program] : nullptr;
}

void LoudnessRasterBatch::drawRow(juce::OpenGLContext& context, LoudnessFrameDrawing& drawing, const Target& target,
                                  const QueuedRow& queuedRow)
{
    const auto& item = queuedRow.item;
    const int buckets = queuedRow.buckets;
    const float traceReach = LoudnessFrameGeometry::traceReach(target.width, target.height, target.edgeBorder);
    LoudnessRasterDrawKind kind;
    kind.bars = target.bars;
    // Buckets run along the height of a rotated quad, else along its width: 300 pixels with 100
    // buckets give 3 pixels each. add queues no row without buckets, so the divisor is at least 1.
    const float bucketSize = (item.rotate ? item.overscanRect.getHeight() : item.overscanRect.getWidth())
                             / (float) buckets;
    kind.bucketReach = LoudnessFrameGeometry::bucketReach(kind.bucketReach, bucketSize, traceReach);
    const auto outer = item.outerRect.getWidth() > 0.0f && item.outerRect.getHeight() > 0.0f ? item.outerRect
                                                                                             : item.innerRect;
    LoudnessFrameGeometry::RasterRow row;
    row.overscan = item.overscanRect;
    row.inner = item.innerRect;
    row.outer = item.outerRect;
    row.rotate = item.rotate;
    row.buckets = buckets;
    row.texels = rowTexels(queuedRow.row);
    row.reach = traceReach + 2.0f; // the shader's reach with a margin
    auto& batch = drawing.getQuadBatch();
    // Three draws: the strips inside the fill (fill only), then those the trace can reach, with
    // and without the bottom lines. The strips do not overlap, so their order does not matter.
    using Strips = LoudnessFrameGeometry::RasterStrips;
    for (const auto which : {Strips::fill, Strips::traceNearBottoms, Strips::traceAwayFromBottoms})
    {
        kind.fillOnly = which == Strips::fill;
        kind.bottomLines = which != Strips::traceAwayFromBottoms;
        const auto* slot = slotFor(context, item.rotate, kind, *target.set);
        // Neither a copy nor a fallback exists for this orientation, so the row's remaining strips
        // are left out.
        if (slot == nullptr)
            return;
        strips.clear();
        LoudnessFrameGeometry::rasterStrips(row, which, strips);
        if (strips.empty())
            continue;
        batch.clear();
        for (const auto& strip : strips)
            batch.addQuad(strip, item.colour, static_cast<float>(queuedRow.row), static_cast<float>(buckets), 0.0f);
        // The program has to be in use before its uniforms are set, since they go to the current
        // program.
        slot->program->use();
        drawing.setCommonUniforms(*slot->uniforms, target.width, target.height, item.noFill, kind.bars ? 1.0f : 0.0f);
        const auto& u = *slot->uniforms;
        LoudnessFrameDrawing::setUniform(u, LoudnessShaderUniforms::rectOverscan, item.overscanRect);
        LoudnessFrameDrawing::setUniform(u, LoudnessShaderUniforms::rectInner, item.innerRect);
        LoudnessFrameDrawing::setUniform(u, LoudnessShaderUniforms::rectOuter, outer);
        // A program keeps its uniform values between uses, so the band is zeroed explicitly for
        // this draw.
        LoudnessFrameDrawing::setUniform(u, LoudnessShaderUniforms::bandBounds, 0.0f, 0.0f, 0.0f, 0.0f);
        LoudnessFrameDrawing::setUniform(u, LoudnessShaderUniforms::bandColor, 0.0f, 0.0f, 0.0f, 0.0f);
        LoudnessFrameDrawing::setUniform(u, LoudnessShaderUniforms::traceParam, kind.fillOnly ? 1.0f : 0.0f, 0.0f, 0.0f,
                                         0.0f);
        drawing.uploadAndDraw(*slot->attributes);
    }
}
