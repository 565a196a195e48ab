// Developer-only driver of the built-in test runner: a windowless JUCE application that starts a
// run the way the standalone application does (options from the recorded process arguments, a
// registry, auto-close) with sample cases that pass, fail through testExpect, throw, and - when
// QEL_HARNESS_DRIVER_CRASH asks for it - crash. check_driver.py runs it under ctest and checks
// the log, the JUnit file and the exit status. Not shipped.
//
//   harness_driver --unit-tests --test-auto-close [--null-unit-tests] [--test-substr=TEXT]
//                  [--test-thread-count=N] [--test-junit-path=PATH]
//   QEL_HARNESS_DRIVER_CRASH=worker   one more case, which dereferences an invalid pointer
//   QEL_HARNESS_DRIVER_CRASH=message  a fault on the message thread before any test is queued
//   QEL_HARNESS_DRIVER_CASES=framework the framework's own cases in place of the samples

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/tests/PluginTest.h"
#include "qel_common/tests/PluginTestExpect.h"
#include "qel_common/tests/PluginTests.h"
#include "qel_common/tests/PluginUnitTestRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace
{
std::string environmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string crashRequest()
{
    return environmentText("QEL_HARNESS_DRIVER_CRASH");
}

[[noreturn]] void dereferenceInvalidPointer()
{
    // An address in the never-mapped first page: a genuine SIGSEGV, not a raise(). Read through
    // a volatile so the compiler neither sees the constant nor drops the store.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
    std::abort();
}

void queueSampleTests(PluginTests* runner)
{
    runner->queueTest("Null test", "Null", [] { QEL_TEST_EXPECT(true); });
    if (hasCommandLineOption("--null-unit-tests"))
        return;

    // Queued in an order unlike the report's byte-wise order on purpose.
    runner->queueTest("Samples", "passes slowly", [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        QEL_TEST_EXPECT(2 + 2 == 4);
    });
    runner->queueTest("Samples", "fails through testExpect", [] {
        const int answer = 42;
        QEL_TEST_EXPECT(answer < 0 && "a \"quoted\" <note>");
    });
    runner->queueTest("Samples", "throws runtime error",
                      [] { throw std::runtime_error("colour \x1b[31mred\x1b[0m & <bold> 'text'"); });
    runner->queueTest("A&B <group>", "passes", [] { QEL_TEST_EXPECT(true); });
    runner->queueTest("A&B <group>", "also passes", [] { QEL_TEST_EXPECT(true); });

    if (crashRequest() == "worker")
        runner->queueTest("Samples", "crashes", [] { dereferenceInvalidPointer(); });
}

class HarnessDriverApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "QEL harness driver"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        if (!isUnitTestMode() || !hasCommandLineOption("--test-auto-close"))
        {
            std::fputs("usage: harness_driver --unit-tests --test-auto-close [test options]\n", stderr);
            setApplicationReturnValue(2);
            quit();
            return;
        }

        runner = std::make_unique<PluginTests>();
        if (crashRequest() == "message")
            dereferenceInvalidPointer();

        PluginUnitTestRegistry registry;
        if (environmentText("QEL_HARNESS_DRIVER_CASES") == "framework")
            registry.add(&PluginTest::queueCommonTests);
        else
        {
            registry.add(&queueSampleTests);
            registry.add(&queueSampleTests); // a second registration of the same function is ignored
        }
        registry.startAllTests(runner.get());
    }

    void shutdown() override
    {
        if (runner != nullptr)
            runner->stopJobs();
        runner.reset();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted(const juce::String&) override {}

private:
    std::unique_ptr<PluginTests> runner;
};

juce::JUCEApplicationBase* createHarnessDriver()
{
    return new HarnessDriverApp();
}
} // namespace

// The product's compile definitions make START_JUCE_APPLICATION refuse plug-in builds, so the
// driver starts JUCE's application shell itself, which records argv for the run-mode queries.
int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createHarnessDriver;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
