/*
 * Creates, fills and frees the OpenGL objects behind a frame, and copies or reads back the
 * finished picture. A build starts by releasing the old set, so an instance holds one set at a
 * time and can be built again for another size. Drawing then goes in steps: choose a target,
 * upload a quad batch and draw it, and blit one framebuffer onto another or onto the screen. The
 * caller must have its shader program in use before the draw, since nothing here selects one.
 */
#include "qel_loudness/visualization/LoudnessFrameBuffers.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

using namespace juce::gl;

// The list is filled afresh on each call, so it reflects the pointers as they are loaded now.
// Functions of OpenGL 1.1 itself, such as glGenTextures and glDrawElements, are left out; any
// newer function the frame starts to call belongs in it.
bool LoudnessFrameBuffers::hasEntryPoints()
{
    const void* required[] = {
        (const void*) glBindBuffer,
        (const void*) glUseProgram,
        (const void*) glActiveTexture,
        (const void*) glBindFramebuffer,
        (const void*) glGenFramebuffers,
        (const void*) glFramebufferTexture2D,
        (const void*) glDeleteFramebuffers,
        (const void*) glDeleteBuffers,
        (const void*) glVertexAttribPointer,
        (const void*) glDisableVertexAttribArray,
        (const void*) glBufferData,
        (const void*) glBufferSubData,
        (const void*) glEnableVertexAttribArray,
        (const void*) glGenBuffers,
        (const void*) glGenVertexArrays,
        (const void*) glBindVertexArray,
        (const void*) glDeleteVertexArrays,
        (const void*) glTexBuffer,
        (const void*) glBlitFramebuffer,
        (const void*) glCheckFramebufferStatus,
        (const void*) glGetUniformLocation,
        (const void*) glGetAttribLocation,
    };
    return std::all_of(std::begin(required), std::end(required), [](const void* p) { return p != nullptr; });
}

int LoudnessFrameBuffers::build(int width, int height, int bits, int rasterRows, juce::Colour clearColour)
{
    release();
    // Set before anything is created, so that release() also frees the vertex array and buffers
    // when the framebuffers fail and 0 is returned.
    built = true;
    // Keeps the depth asked for, not the one achieved. After a fallback to 8 bits, isBuiltFor()
    // still matches the same request and the caller is not told to rebuild on every frame.
    requestedBits = bits;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glGenBuffers(1, &indexBuffer);

    int depth = bits;
    if (!buildFramebuffers(width, height, depth, clearColour))
    {
        depth = 8;
        // When 8 bits were asked for, the first attempt was already the fallback and is not
        // repeated.
        if (bits == 8 || !buildFramebuffers(width, height, depth, clearColour))
            return 0;
    }
    builtWidth = width;
    builtHeight = height;

    glGenBuffers(1, &rasterBuffer);
    glBindBuffer(GL_TEXTURE_BUFFER, rasterBuffer);
    // One RGBA float texel takes 16 bytes, so 1000 texels by 8 rows reserve 128000 bytes. The cast
    // comes first so that the product is computed in the wider type. The null pointer reserves the
    // storage without filling it.
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(width) * rasterRows * 16, nullptr, GL_DYNAMIC_DRAW);
    glGenTextures(1, &rasterTexture);
    glBindTexture(GL_TEXTURE_BUFFER, rasterTexture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, rasterBuffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    return depth;
}

bool LoudnessFrameBuffers::buildFramebuffers(int width, int height, int depth, juce::Colour clearColour)
{
    const GLint internalFormat = depth == 16 ? (GLint) GL_RGB16F : depth == 32 ? (GLint) GL_RGB32F : (GLint) GL_RGB8;
    const auto type = static_cast<GLenum>(depth == 8 ? GL_UNSIGNED_BYTE : GL_FLOAT);
    glGenTextures(3, framebufferTextures);
    glGenFramebuffers(3, framebuffers);
    bool complete = true;
    for (int i = 0; i < 3; ++i)
    {
        glBindTexture(GL_TEXTURE_2D, framebufferTextures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGB, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, framebufferTextures[i], 0);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // The clear acts on the framebuffer bound just above, so it has to happen inside the loop.
        // Without it the textures would start with undefined contents, as they were allocated
        // without data.
        glClearColor(clearColour.getFloatRed(), clearColour.getFloatGreen(), clearColour.getFloatBlue(), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!complete)
    {
        glDeleteFramebuffers(3, framebuffers);
        glDeleteTextures(3, framebufferTextures);
        // Zeroed names keep a later release() from deleting them a second time, when the driver
        // may have given them to other objects.
        std::fill(std::begin(framebuffers), std::end(framebuffers), 0u);
        std::fill(std::begin(framebufferTextures), std::end(framebufferTextures), 0u);
    }
    return complete;
}

// Names that are still 0 are ignored by the delete calls, so a partly finished build can be
// released too. The final assignment resets the sizes and upload capacities along with the names,
// which makes a second call return at once.
void LoudnessFrameBuffers::release()
{
    if (!built)
        return;
    glDeleteFramebuffers(3, framebuffers);
    glDeleteTextures(3, framebufferTextures);
    glDeleteTextures(1, &rasterTexture);
    glDeleteBuffers(1, &rasterBuffer);
    glDeleteBuffers(1, &vertexBuffer);
    glDeleteBuffers(1, &indexBuffer);
    glDeleteVertexArrays(1, &vertexArray);
    *this = {};
}

void LoudnessFrameBuffers::bindForDrawing(int index) const
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, getFramebuffer(index));
}

void LoudnessFrameBuffers::blit(int source, int target, int width, int height) const
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[source]);
    bindForDrawing(target);
    glBlitFramebuffer(0, 0, builtWidth, builtHeight, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // For the screen, bindForDrawing() has already left framebuffer 0 bound.
    if (target >= 0)
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void LoudnessFrameBuffers::uploadAndDraw(const PluginQuadBatch& batch, const LoudnessShaderAttributes& attributes)
{
    if (batch.isEmpty())
        return;
    // Bound before the uploads because the vertex array records the index buffer binding and the
    // attribute pointers set below.
    glBindVertexArray(vertexArray);
    // Buffers only grow: a larger batch reallocates, a smaller one overwrites the start.
    const auto upload = [](GLenum kind, GLuint buffer, const void* data, GLsizeiptr bytes, std::ptrdiff_t& allocated) {
        glBindBuffer(kind, buffer);
        // A capacity of 0 makes the first batch allocate. After a batch of 6000 bytes, one of 4000
        // rewrites only the start; the draw takes its index count from the batch, so the old tail
        // is not drawn.
        if (bytes > allocated)
        {
            glBufferData(kind, bytes, data, GL_DYNAMIC_DRAW);
            allocated = bytes;
        }
        else
        {
            glBufferSubData(kind, 0, bytes, data);
        }
    };
    upload(GL_ARRAY_BUFFER, vertexBuffer, batch.vertices.data(),
           static_cast<GLsizeiptr>(batch.vertices.size() * sizeof(float)), vertexBytes);
    upload(GL_ELEMENT_ARRAY_BUFFER, indexBuffer, batch.indices.data(),
           static_cast<GLsizeiptr>(batch.indices.size() * sizeof(std::uint32_t)), indexBytes);
    for (int i = 0; i < LoudnessShaderAttributes::count; ++i)
        if (const auto* attribute = attributes.get(i))
        {
            const auto& layout = PluginQuadBatch::attributes[i];
            // The last argument is a byte offset into the bound array buffer, passed as a pointer.
            // The vertex buffer must therefore still be bound to GL_ARRAY_BUFFER here.
            glVertexAttribPointer(attribute->attributeID, layout.components, GL_FLOAT, GL_FALSE,
                                  PluginQuadBatch::strideBytes,
                                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(layout.offsetBytes)));
            glEnableVertexAttribArray(attribute->attributeID);
        }
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.indices.size()), GL_UNSIGNED_INT, nullptr);
    // Disabled again so that a following program with other attributes does not inherit enabled
    // arrays from this one.
    for (int i = 0; i < LoudnessShaderAttributes::count; ++i)
        if (const auto* attribute = attributes.get(i))
            glDisableVertexAttribArray(attribute->attributeID);
}

juce::Image LoudnessFrameBuffers::readScreen(int width, int height)
{
    std::vector<juce::uint8> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glReadBuffer(GL_BACK);

    juce::Image image(juce::Image::ARGB, width, height, false);
    {
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            // OpenGL rows run bottom-up.
            const auto* source = pixels.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
            for (int x = 0; x < width; ++x, source += 4)
                data.setPixelColour(x, y, juce::Colour(source[0], source[1], source[2], (juce::uint8) 255));
        }
    }
    return image;
}
