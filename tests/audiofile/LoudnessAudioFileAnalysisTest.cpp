#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "qel_common/fft/PluginSpectrumFft.h"
#include "qel_common/fft/PluginWindowPool.h"
#include "qel_loudness/params/LoudnessTimeQuantities.h"
#include "qel_loudness/spectrum/LoudnessHistory.h"
#include "support/Signals.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace audiofilefixtures;

namespace fileanalysis
{
namespace
{
// A processor whose analysis hop is a time (30 ms), so that the hop in samples follows the rate
// the engine runs at: 1323 at 44.1 kHz, 1440 at 48 kHz, 5760 at 192 kHz.
struct TimedHopProcessor
{
    TimedHopProcessor(double hostRate, int hostBlockSize)
    {
        engine().setInt(I::blockSizeUnits, 1, false);
        engine().setFloat(F::blockSizeMs, 30.0f, false);
        processor.setHostDetails(hostRate, hostBlockSize);
        processor.prepareToPlay(hostRate, hostBlockSize);
        processor.setFileJobUi(&ui);
    }
    ~TimedHopProcessor() { processor.setFileJobUi(nullptr); }

    Loudness& engine() { return processor.getEngine(); }

    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    PluginInlineFileJobUi ui;
};

struct SourceSpectra
{
    std::vector<std::vector<float>> sums;
    std::vector<float> counts;
};

SourceSpectra sourceSpectraOf(const Loudness& engine, int channels)
{
    return engine.readHistory([channels](const LoudnessHistory& history) {
        SourceSpectra s;
        const int bins = history.getSpectrumFft(0, 0, false)->getBinCount();
        for (int c = 0; c < channels; ++c)
        {
            const float* sum = history.getSpectrumSum(c, 0, false);
            s.sums.emplace_back(sum, sum + bins);
            s.counts.push_back(history.getSpectrumCount(c, 0));
        }
        return s;
    });
}

// The Source spectra of the file's own frames as the live analysis takes them: a window sliding
// hop by hop over the frames, the last hop completed with silence, one spectrum per hop that
// holds a frame of the file.
SourceSpectra slidingSpectraOf(const std::vector<std::vector<float>>& channels, int hop, int fftSize, int windowType,
                               float kaiserBeta)
{
    PluginSpectrumFft fft;
    fft.configure(fftSize, windowType, kaiserBeta);
    PluginWindowPool pool;
    pool.configure(fft.getSize(), hop, 2, 1);
    SourceSpectra s;
    for (const auto& frames : channels)
    {
        const int length = static_cast<int>(frames.size());
        std::vector<float> padded(frames);
        padded.resize(static_cast<std::size_t>((length + hop - 1) / hop * hop), 0.0f);
        std::vector<float> sum(static_cast<std::size_t>(fft.getBinCount()), 0.0f);
        pool.resetAll();
        int hops = 0;
        for (int index = 0; index < length; index += hop, ++hops)
        {
            pool.pushSamples(0, padded.data() + index, hop);
            float* window = pool.popAlignedWindow(0, true);
            fft.analyse(window);
            fft.addBins(sum.data(), window);
            pool.releaseWindow(0, window);
        }
        s.sums.push_back(std::move(sum));
        s.counts.push_back(static_cast<float>(hops));
    }
    return s;
}

// Level of the averaged spectrum (what the display shows: sum / count) against the reference's,
// in dB of the summed squared magnitudes of a channel.
double averageLevelDifferenceDb(const SourceSpectra& a, const SourceSpectra& reference, std::size_t channel)
{
    const auto power = [channel](const SourceSpectra& s) {
        double p = 0.0;
        for (float v : s.sums[channel])
            p += static_cast<double>(v) * v;
        return p / (static_cast<double>(s.counts[channel]) * s.counts[channel]);
    };
    return 10.0 * std::log10(power(a) / power(reference));
}

struct Before
{
    const char* what;
    double hostRate;
    int hostBlock;
    double earlierFileRate; // a file at this rate was loaded before; 0: none
};

struct Loaded
{
    const char* what;
    double rate;
    int frames;
};
} // namespace
} // namespace fileanalysis

using namespace fileanalysis;

// The whole-file analysis of a loaded file covers the file's own frames in hops of the engine at
// the file's rate: the same short file gives the same Source spectra, bit for bit, whatever rate
// the engine ran at before it was loaded (the host's, or an earlier file's), and those are the
// spectra a window sliding over the file's frames gives. The padding after the frames holds no
// audio of the file and adds no spectrum and no count.
TEST(LoudnessAudioFileAnalysis, aFileIsAnalysedOverItsOwnFramesWhateverRateTheEngineRanAtBefore)
{
    const Loaded files[] = {
        // 1 s: 33 1/3 hops at the file's rate, so the last hop is completed with silence.
        {"1 s at 48 kHz", 48000.0, 48000},
        {"1 s at 8 kHz", 8000.0, 8000},
        // Whole hops: nothing to complete.
        {"1.5 s at 48 kHz", 48000.0, 72000},
    };
    const Before befores[] = {
        {"host 48 kHz", 48000.0, 512, 0.0},
        {"host 44.1 kHz", 44100.0, 512, 0.0},
        {"host 96 kHz", 96000.0, 1024, 0.0},
        {"host 192 kHz", 192000.0, 256, 0.0},
        {"host 48 kHz, a 22.05 kHz file before", 48000.0, 512, 22050.0},
        {"host 48 kHz, an 8 kHz file before", 48000.0, 512, 8000.0},
    };
    for (const auto& file : files)
    {
        TempFolder temp;
        const auto path = temp.file("short.wav");
        const std::vector<std::vector<float>> content{
            signals::noise(17u, static_cast<std::size_t>(file.frames), 0.5),
            signals::sine(file.rate, 997.0, 0.25, static_cast<std::size_t>(file.frames), 0.0, 0.0)};
        ASSERT_TRUE(writeAudio(path, Format::wavFloat, file.rate, content)) << file.what;
        const auto earlier = temp.file("earlier.wav");

        for (const auto& before : befores)
        {
            std::ostringstream row;
            row << file.what << ", " << before.what;
            TimedHopProcessor p(before.hostRate, before.hostBlock);
            if (before.earlierFileRate > 0.0)
            {
                ASSERT_TRUE(writeAudio(earlier, Format::wavFloat, before.earlierFileRate,
                                       {signals::noise(5u, 30011, 0.5), signals::noise(6u, 30011, 0.5)}));
                ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(earlier.getFullPathName()))) << row.str();
            }
            ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName()))) << row.str();

            auto& engine = p.engine();
            const int fileHop = engine.getBlockSizeSamples();
            ASSERT_EQ(fileHop, static_cast<int>(std::ceil(file.rate * 0.03)))
                << row.str() << ": the hop at the file's rate";
            const auto analysed = sourceSpectraOf(engine, 2);
            const auto expected = slidingSpectraOf(content, fileHop, LoudnessTimeQuantities::fftSize(engine),
                                                   engine.getInt(I::fftWindowType), engine.getFloat(F::kaiserBeta));
            EXPECT_EQ(p.processor.getAudioFile().lengthInSamples, file.frames) << row.str();
            for (int c = 0; c < 2; ++c)
            {
                const auto ch = static_cast<std::size_t>(c);
                EXPECT_EQ(analysed.counts[ch], expected.counts[ch])
                    << row.str() << ", channel " << c << ": hops holding the file's frames";
                ASSERT_EQ(analysed.sums[ch].size(), expected.sums[ch].size()) << row.str();
                std::size_t differing = 0;
                for (std::size_t k = 0; k < expected.sums[ch].size(); ++k)
                    differing += analysed.sums[ch][k] != expected.sums[ch][k] ? 1 : 0;
                EXPECT_EQ(differing, 0u) << row.str() << ", channel " << c << ": bins whose sum differs; the "
                                         << "averaged spectrum is " << averageLevelDifferenceDb(analysed, expected, ch)
                                         << " dB off";
            }
        }
    }
}
