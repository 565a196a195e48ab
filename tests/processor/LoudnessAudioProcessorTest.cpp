#include <gtest/gtest.h>

#include "qel_loudness/processor/LoudnessAudioProcessor.h"

TEST(LoudnessAudioProcessor, HasTheProductBuses)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    ASSERT_EQ(processor.getBusCount(true), 2);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(true, 1)->getName(), "Sidechain");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_TRUE(processor.getBus(true, 0)->isEnabled());
    EXPECT_TRUE(processor.getBus(true, 1)->isEnabled());
    EXPECT_EQ(processor.getName(), "QELPrismeter");
}
