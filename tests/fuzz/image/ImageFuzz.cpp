#include "fuzz/support/FuzzTarget.h"
#include "support/ImageFixtures.h"

#include "qel_common/image/PluginImageFile.h"


// The bytes as a texture or capture-background file: checked, then decoded when they pass. A
// decoded image must have the size the check read and stay within the limits.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Smaller sides than the product's keep each input fast; the checks are the same.
    PluginImageLimits limits;
    limits.maxSide = 1024;
    PluginImageInfo info;
    const bool passed = inspectImageData(data, size, limits, info).wasOk();
    juce::String error;
    const auto image = decodeImageData(data, size, limits, error);
    qelFuzz::check(!image.isValid() || (passed && image.getWidth() == info.width && image.getHeight() == info.height));
    qelFuzz::check(image.isValid() || error.isNotEmpty());
    return 0;
}

qelFuzz::Inputs qelFuzz::inputs()
{
    using namespace imageFixtures;
    const auto asInput = [](const char* name, const Bytes& bytes) {
        return Input{name, std::string(bytes.begin(), bytes.end())};
    };
    const unsigned char orange[4] = {0, 150, 255, 0};
    Inputs made;
    made.seeds = {
        asInput("noise-alpha.png", encoded(juce::PNGImageFormat(), noisePicture(16, 12))),
        asInput("noise-rgb.png",
                encoded(juce::PNGImageFormat(), noisePicture(9, 7).convertedToFormat(juce::Image::RGB))),
        asInput("noise.jpg", encoded(juce::JPEGImageFormat(), noisePicture(16, 16))),
        asInput("cmyk.jpg", cmykJpeg(8, 8, JpegInk::cmyk, orange)),
        asInput("adobe-cmyk.jpg", cmykJpeg(8, 8, JpegInk::adobeCmyk, orange)),
        asInput("adobe-ycck.jpg", cmykJpeg(8, 8, JpegInk::adobeYcck, orange)),
        asInput("one-pixel.gif", gifDeclaring(1, 1)),
    };
    int index = 0;
    for (const auto& damaged : damagedImages())
        made.regressions.push_back(
            Input{"damaged-" + std::to_string(index++), std::string(damaged.bytes.begin(), damaged.bytes.end())});
    return made;
}
