#pragma once

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <memory>

// The fifteen OpenGL programs of the display, built from a shader-set document: one vertex
// shader shared by all programs and fifteen fragment shaders, GLSL 1.x text that JUCE's version
// translation turns into GLSL 1.50 on a 3.2 core context.
//
// Document (the value under "shaders"): "vertexShader" (string), "deltaShaders" (6 strings),
// "nodeltaShader", "nullShader", "thresholdShader", "overlayShader", "panelShader" (strings) and
// "rasterShaders" (4 strings). A missing key or a short array gives empty sources, and a slot
// whose source is empty or does not compile or link stays empty: every pass that needs it then
// draws nothing.
namespace LoudnessProgram
{
enum Index : int
{
    deltaFirst = 0, // 0-5: background with the delta field, by int "deltaFieldType"
    nodelta = 6,    // background without it
    null = 7,       // copies unit 0; built and released only
    threshold = 8,
    overlay = 9,
    panel = 10,
    rasterFirst = 11, // 11-14: ROTATE/FLIP variants; quads use 13 + rotate
    count = 15
};
constexpr int rasterProgram(bool rotate) noexcept
{
    return rasterFirst + 2 + (rotate ? 1 : 0);
}
} // namespace LoudnessProgram

// What one raster draw fixes in its copy of the raster programs.
struct LoudnessRasterDrawKind
{
    static constexpr int widestBucketReach = 3; // the embedded shader's own "bucketReach"

    bool fillOnly = false;
    bool bars = false;
    int bucketReach = widestBucketReach; // 1 to widestBucketReach
    bool bottomLines = true;

    // A dense number for each kind: fill-only draws ignore the last two fields.
    static constexpr int count = 2 + 2 * 2 * widestBucketReach;
    int index() const noexcept
    {
        return fillOnly ? (bars ? 1 : 0) : 2 + (bars ? 1 : 0) + (bottomLines ? 2 : 0) + 4 * (bucketReach - 1);
    }
};

// The sources of one document. [any thread]
struct LoudnessShaderSources
{
    juce::String vertex;
    std::array<juce::String, LoudnessProgram::count> fragments;

    // Reads a document given as JSON text; an outer object that only wraps the set under
    // "shaders" is unwrapped. Text that is not a JSON object gives empty sources.
    static LoudnessShaderSources parse(const juce::String& json);

    // The two raster programs the frame draws with (LoudnessProgram::rasterProgram), with the
    // uniforms that one kind of raster draw sets to fixed values declared as those constants:
    // "traceParam" (1, 0, 0, 0) for the fill-only draws else 0, "themeParam" (1024, 576, 1 in bar
    // mode else 0, 0). A source that does not declare one of them exactly once as
    // "uniform vec4 <name>;" keeps it a uniform. The constants "const int bucketReach = 3;" and
    // "const bool bottomLines = true;", where a source declares them so exactly once, take the
    // kind's values. Every other slot is empty.
    static LoudnessShaderSources forRasterDraw(const LoudnessShaderSources& sources,
                                               const LoudnessRasterDrawKind& kind);
};

// Uniform handles of one program, each present only when the linked program has that uniform.
struct LoudnessShaderUniforms
{
    enum Id : int
    {
        resolution,
        hud,
        center,
        rectOverscan,
        rectInner,
        rectOuter,
        background,
        foreground,
        sourceTexture,
        panelTexture,
        meterTexture,
        themeParam,
        mousePos,
        bandBounds,
        bandColor,
        traceParam,
        deltaFieldWeight,
        deltaFieldParam,
        shaderParam,
        panelParam,
        count
    };
    static constexpr const char* names[count] = {
        "resolution", "hud",           "center",           "rectOverscan",    "rectInner",   "rectOuter", "background",
        "foreground", "sourceTexture", "panelTexture",     "meterTexture",    "themeParam",  "mousePos",  "bandBounds",
        "bandColor",  "traceParam",    "deltaFieldWeight", "deltaFieldParam", "shaderParam", "panelParam"};

    explicit LoudnessShaderUniforms(const juce::OpenGLShaderProgram& program);
    juce::OpenGLShaderProgram::Uniform* operator[](Id id) const noexcept { return handles[(size_t) id].get(); }

private:
    std::array<std::unique_ptr<juce::OpenGLShaderProgram::Uniform>, count> handles;
};

// Attribute handles of one program in vertex-record order (PluginQuadBatch::attributes), each
// present only when the linked program has an active attribute of that name.
struct LoudnessShaderAttributes
{
    static constexpr int count = 7;
    explicit LoudnessShaderAttributes(const juce::OpenGLShaderProgram& program);
    const juce::OpenGLShaderProgram::Attribute* get(int i) const noexcept { return handles[(size_t) i].get(); }

private:
    std::array<std::unique_ptr<juce::OpenGLShaderProgram::Attribute>, count> handles;
};

// The programs of one context. [render thread, with the context active]
class LoudnessShaderSet
{
public:
    struct Slot
    {
        std::unique_ptr<juce::OpenGLShaderProgram> program;
        std::unique_ptr<LoudnessShaderUniforms> uniforms;
        std::unique_ptr<LoudnessShaderAttributes> attributes;
        juce::String error; // the driver's compile or link message of a failed slot
    };

    // Builds every slot from the sources, replacing and freeing the previous programs. Sources
    // are translated for the context's version first (unchanged below OpenGL 3.2). Returns the
    // number of slots that hold a program.
    int build(juce::OpenGLContext& context, const LoudnessShaderSources& sources);
    void release() noexcept;

    const Slot& operator[](int index) const noexcept { return slots[(size_t) index]; }
    bool has(int index) const noexcept
    {
        return index >= 0 && index < LoudnessProgram::count && slots[(size_t) index].program != nullptr;
    }
    // "slot n: message" lines of every failed slot that had a source.
    juce::String describeFailures() const;

private:
    std::array<Slot, LoudnessProgram::count> slots;
};
