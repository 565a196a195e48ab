/*
 * Turns a JSON shader document into linked OpenGL programs. parse fills a table of source texts by
 * program index, forRasterDraw can derive a reduced table whose raster sources have constants in
 * place of uniforms, and build compiles either table into slots of the same indexes. Nothing here
 * reports a broken document as an error: absent text stays an empty string, which build skips,
 * while compile and link messages are kept per slot for describeFailures. Building and releasing
 * call OpenGL, so they need the context active; parsing and forRasterDraw work on strings alone.
 */
#include "qel_loudness/visualization/LoudnessShaderSet.h"

#include "qel_common/kit/PluginQuadBatch.h"

using namespace juce::gl;

namespace
{
// A number, object or missing value becomes an empty string instead of its text form, so it can't
// reach the compiler as a source.
juce::String textAt(const juce::var& value)
{
    return value.isString() ? value.toString() : juce::String();
}

juce::String arrayElement(const juce::var& array, int index)
{
    // getArray gives null for a value that is not an array, so a missing key and a short array
    // both end in the empty result. The index has no lower check; the callers count up from 0.
    if (const auto* elements = array.getArray(); elements != nullptr && index < elements->size())
        return textAt(elements->getReference(index));
    return {};
}
} // namespace

LoudnessShaderSources LoudnessShaderSources::parse(const juce::String& json)
{
    LoudnessShaderSources sources;
    juce::var document;
    if (juce::JSON::parse(json, document).failed() || !document.isObject())
        return sources;
    // A set given without the wrapper has no "shaders" object and is read from the outer level as
    // it is.
    if (const auto inner = document.getProperty("shaders", {}); inner.isObject())
        document = inner;

    sources.vertex = textAt(document.getProperty("vertexShader", {}));
    const auto delta = document.getProperty("deltaShaders", {});
    for (int i = 0; i < 6; ++i)
        sources.fragments[(size_t) (LoudnessProgram::deltaFirst + i)] = arrayElement(delta, i);
    // The order must follow the enum from nodelta (6) to panel (10), because the loop below adds
    // the position to nodelta: "thresholdShader" at position 2 lands in slot 8.
    const char* single[] = {"nodeltaShader", "nullShader", "thresholdShader", "overlayShader", "panelShader"};
    for (int i = 0; i < 5; ++i)
        sources.fragments[(size_t) (LoudnessProgram::nodelta + i)] = textAt(document.getProperty(single[i], {}));
    const auto raster = document.getProperty("rasterShaders", {});
    for (int i = 0; i < 4; ++i)
        sources.fragments[(size_t) (LoudnessProgram::rasterFirst + i)] = arrayElement(raster, i);
    return sources;
}

LoudnessShaderUniforms::LoudnessShaderUniforms(const juce::OpenGLShaderProgram& program)
{
    // Asking for the location first keeps JUCE's debug assertion on unknown names quiet: every
    // program declares only the uniforms it reads.
    for (int i = 0; i < count; ++i)
        if (glGetUniformLocation(program.getProgramID(), names[i]) >= 0)
            handles[(size_t) i] = std::make_unique<juce::OpenGLShaderProgram::Uniform>(program, names[i]);
}

LoudnessShaderAttributes::LoudnessShaderAttributes(const juce::OpenGLShaderProgram& program)
{
    // A handle keeps its position in the vertex record even when earlier attributes are absent, so
    // the array can have null gaps that users of get() must test for. The attribute table needs at
    // least count entries.
    for (int i = 0; i < count; ++i)
    {
        const auto* name = PluginQuadBatch::attributes[i].name;
        if (glGetAttribLocation(program.getProgramID(), name) >= 0)
            handles[(size_t) i] = std::make_unique<juce::OpenGLShaderProgram::Attribute>(program, name);
    }
}

// The result can be passed to build like a parsed set; with all but two fragments empty, at most
// two programs are compiled.
LoudnessShaderSources LoudnessShaderSources::forRasterDraw(const LoudnessShaderSources& sources,
                                                           const LoudnessRasterDrawKind& kind)
{
    // Replaces a declaration that occurs exactly once. String::replace changes every occurrence,
    // so the first and last positions are compared beforehand; text without a match or with
    // repeats is returned as it came.
    const auto fix = [](const juce::String& source, const char* declaration, const juce::String& constant) {
        const int at = source.indexOf(declaration);
        if (at < 0 || at != source.lastIndexOf(declaration))
            return source;
        return source.replace(declaration, constant);
    };
    LoudnessShaderSources result;
    result.vertex = sources.vertex;
    for (const bool rotate : {false, true})
    {
        // Gives slot 13 without rotation and 14 with it, the same slots the full set uses, so a
        // lookup by rasterProgram works on either set.
        const auto index = (size_t) LoudnessProgram::rasterProgram(rotate);
        if (sources.fragments[index].isEmpty())
            continue;
        auto fragment = fix(sources.fragments[index], "uniform vec4 traceParam;",
                            juce::String("const vec4 traceParam = vec4(") + (kind.fillOnly ? "1.0" : "0.0")
                                + ", 0.0, 0.0, 0.0);");
        fragment = fix(fragment, "uniform vec4 themeParam;",
                       juce::String("const vec4 themeParam = vec4(1024.0, 576.0, ") + (kind.bars ? "1.0" : "0.0")
                           + ", 0.0);");
        // The searched text includes the number 3, so a source with another default does not match
        // and keeps its own reach.
        fragment = fix(fragment, "const int bucketReach = 3;",
                       "const int bucketReach = " + juce::String(kind.bucketReach) + ";");
        result.fragments[index] = fix(fragment, "const bool bottomLines = true;",
                                      juce::String("const bool bottomLines = ") + (kind.bottomLines ? "true" : "false")
                                          + ";");
    }
    return result;
}

int LoudnessShaderSet::build(juce::OpenGLContext& context, const LoudnessShaderSources& sources)
{
    // Frees everything first, so that a slot skipped below can't keep a program or an error from
    // the previous build.
    release();
    // The vertex shader is shared, so one translation before the loop serves all the programs.
    const auto vertex = juce::OpenGLHelpers::translateVertexShaderToV3(sources.vertex);
    int built = 0;
    for (int i = 0; i < LoudnessProgram::count; ++i)
    {
        auto& slot = slots[(size_t) i];
        const auto& fragment = sources.fragments[(size_t) i];
        // Skipped slots get no error text, which keeps them out of describeFailures.
        if (sources.vertex.isEmpty() || fragment.isEmpty())
            continue;
        auto program = std::make_unique<juce::OpenGLShaderProgram>(context);
        if (program->addVertexShader(vertex)
            && program->addFragmentShader(juce::OpenGLHelpers::translateFragmentShaderToV3(fragment))
            && program->link())
        {
            // The handles look up locations, which exist only once the program is linked, and they
            // need the local pointer before it is moved away below.
            slot.uniforms = std::make_unique<LoudnessShaderUniforms>(*program);
            slot.attributes = std::make_unique<LoudnessShaderAttributes>(*program);
            slot.program = std::move(program);
            ++built;
        }
        else
        {
            // The failed program is destroyed at the end of this pass, so its message is copied
            // out now. The slot's three pointers stay null, and has() returns false for it.
            slot.error = program->getLastError();
        }
    }
    return built;
}

void LoudnessShaderSet::release() noexcept
{
    // Handles before their program; each program deletes its GL object.
    for (auto& slot : slots)
    {
        slot.attributes.reset();
        slot.uniforms.reset();
        slot.program.reset();
        slot.error.clear();
    }
}

juce::String LoudnessShaderSet::describeFailures() const
{
    juce::String text;
    // trim drops the line breaks that drivers tend to put at the end of a message, so that each
    // entry ends with exactly one.
    for (int i = 0; i < LoudnessProgram::count; ++i)
        if (slots[(size_t) i].error.isNotEmpty())
            text << "slot " << i << ": " << slots[(size_t) i].error.trim() << "\n";
    return text;
}
