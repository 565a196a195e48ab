/*
 * Shows queued tests and their status in a table, and opens the window that starts them. Runner
 * calls may come from worker threads; they change the rows under a mutex and post one command
 * message, on which the message thread takes over the row count and repaints. A test id stays
 * fixed while its row moves: rowOfId maps ids to rows and is rebuilt with each sort.
 */
#include "qel_common/tests/PluginTestGui.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>

namespace
{
// Also the upper bound in the column range checks below, so a column added after it would be
// treated as unknown.
constexpr int statusColumn = 3;

// The table font: the embedded monospace face at 11 points.
juce::Font makeTableFont()
{
    const auto typeface = juce::Typeface::createSystemTypefaceFor(BinaryData::qel_ttf,
                                                                  (size_t) BinaryData::qel_ttfSize);
    return juce::Font(typeface).withPointHeight(11.0f);
}
} // namespace

PluginTestGuiStandard::PluginTestGuiStandard() : font(makeTableFont())
{
    initialise();
}

PluginTestGuiStandard::PluginTestGuiStandard(const PluginTestOptions& options)
    : PluginTests(options), font(makeTableFont())
{
    initialise();
}

void PluginTestGuiStandard::initialise()
{
    // Workers post command messages to this component; its weak-reference master is created here,
    // on the message thread, rather than lazily by the first worker that posts.
    const juce::WeakReference<juce::Component> self(this);
    juce::ignoreUnused(self);

    setSize(800, 420);
    addAndMakeVisible(table);
    table.setBounds(0, 0, 800, 420);
    table.toBack();
    table.setModel(this);

    table.setColour(juce::ListBox::outlineColourId, juce::Colour(0xff000000));
    table.setColour(juce::ListBox::textColourId, juce::Colour(0xff000000));
    table.setColour(juce::ListBox::backgroundColourId, juce::Colour(0xff000000));
    table.setOutlineThickness(1);

    auto& header = table.getHeader();
    const int columnFlags = juce::TableHeaderComponent::defaultFlags;
    // The ids 1 to 3 are the ones cellText switches on. They must not be 0, which JUCE reserves
    // for "no column".
    header.addColumn("Test", 1, 240, 50, -1, columnFlags);
    header.addColumn("Subtest", 2, 400, 50, -1, columnFlags);
    header.addColumn("Status", statusColumn, 100, 50, -1, columnFlags);
}

PluginTestGuiStandard::~PluginTestGuiStandard()
{
    // The jobs call testStarted and testFinished on this object: every one must have run to its
    // end before the rows and the table go. The runner posts its application quit without
    // waiting for it, so no job waits for the message thread that is blocked here.
    waitForAllJobs();
    // The table keeps a plain pointer to this object as its model, so it is detached before the
    // members are destroyed.
    table.setModel(nullptr);
}

void PluginTestGuiStandard::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(backgroundColour));
}

void PluginTestGuiStandard::resized()
{
    table.setBounds(getLocalBounds());
}

void PluginTestGuiStandard::handleCommandMessage(int commandId)
{
    // The flag is cleared before the rows are counted, so a change that arrives later posts a new
    // message instead of being lost. A message with nothing pending is dropped.
    if (commandId != 0 || !refreshPending.exchange(false))
        return;

    {
        std::lock_guard lock(mutex);
        // The lock ends with this block, before the table is updated, because table callbacks such
        // as paintCell take the same mutex.
        shownRowCount.store((int) rows.size());
    }
    table.updateContent();
    repaint(table.getBounds());
}

int PluginTestGuiStandard::getNumRows()
{
    // The count of the last refresh, not rows.size(), so the table sees no new rows between two
    // updates.
    return shownRowCount.load();
}

void PluginTestGuiStandard::paintRowBackground(juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    auto& theme = getLookAndFeel();
    const auto alternate = theme.findColour(juce::ListBox::backgroundColourId)
                               .interpolatedWith(theme.findColour(juce::ListBox::textColourId), 0.03f);
    if (rowIsSelected)
        g.fillAll(juce::Colours::lightblue);
    else if (rowNumber % 2 != 0)
        g.fillAll(alternate);
}

// Returns a reference into the row, so the caller must hold the mutex for as long as it uses the
// text; adding or sorting rows can move it. Unknown columns get a static empty string, which
// outlives the call.
const std::string& PluginTestGuiStandard::cellText(const TestRow& row, int columnId) const
{
    static const std::string none;
    switch (columnId)
    {
        case 1: return row.group;
        case 2: return row.name;
        case statusColumn: return row.status;
        default: return none;
    }
}

void PluginTestGuiStandard::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    auto& theme = getLookAndFeel();
    {
        std::lock_guard lock(mutex);
        // A row or column outside the data gets no text, but its separator is still drawn below.
        if (rowNumber >= 0 && (std::size_t) rowNumber < rows.size() && columnId >= 1 && columnId <= statusColumn)
        {
            const TestRow& row = rows[(std::size_t) rowNumber];
            auto colour = theme.findColour(juce::ListBox::textColourId);
            if (columnId == statusColumn)
            {
                // "Queued" and "Running..." contain neither word and keep the normal text colour.
                if (row.status.find("Success") != std::string::npos)
                    colour = juce::Colour(0, 255, 0);
                else if (row.status.find("Failure") != std::string::npos)
                    colour = juce::Colour(255, 0, 0);
            }
            g.setFont(font);
            g.setColour(colour);
            g.drawText(juce::String::fromUTF8(cellText(row, columnId).c_str()), 2, 0, width - 4, height,
                       juce::Justification::centredLeft, true);
        }
    }
    g.setColour(theme.findColour(juce::ListBox::backgroundColourId));
    g.fillRect(width - 1, 0, 1, height);
}

int PluginTestGuiStandard::getColumnAutoSizeWidth(int columnId)
{
    // The minimum text width; with the margin added at the end, an empty table gives 58, and a
    // text 120.3 wide gives 121 + 8 = 129.
    int width = 50;
    std::lock_guard lock(mutex);
    // Workers may have added rows since the last refresh; just those the table already shows are
    // measured.
    const auto count = std::min(rows.size(), (std::size_t) std::max(0, shownRowCount.load()));
    if (columnId >= 1 && columnId <= statusColumn)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText(font, juce::String::fromUTF8(cellText(rows[i], columnId).c_str()), 0.0f, 0.0f);
            const auto box = glyphs.getBoundingBox(0, -1, true);
            width = std::max(width, (int) std::ceil(box.getWidth()));
        }
    }
    return width + 8;
}

void PluginTestGuiStandard::sortOrderChanged(int newSortColumnId, bool)
{
    // Column 0 means that no column is sorted, so the rows stay as they are.
    if (newSortColumnId == 0)
        return;

    std::lock_guard lock(mutex);
    const auto key = [this, newSortColumnId](const TestRow& row) -> const std::string& {
        // An id out of range sorts by status rather than by the empty text cellText would give.
        return cellText(row, newSortColumnId < 1 || newSortColumnId > statusColumn ? statusColumn : newSortColumnId);
    };
    // Rows carry their id implicitly through rowOfId: sort indices, then rebuild both.
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(rows[a]) > key(rows[b]); });

    std::vector<TestRow> sorted;
    sorted.reserve(rows.size());
    std::vector<std::size_t> newIndexOfOld(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        // If order is {2, 0, 1}, old row 2 comes first, so newIndexOfOld becomes {1, 2, 0}, and an
        // id that pointed to row 2 now points to row 0.
        newIndexOfOld[order[i]] = i;
        // Each old index occurs once in order, so no row is moved from twice.
        sorted.push_back(std::move(rows[order[i]]));
    }
    rows = std::move(sorted);
    for (auto& index : rowOfId)
        index = newIndexOfOld[index];
}

int PluginTestGuiStandard::addTest(std::string group, std::string name)
{
    std::lock_guard lock(mutex);
    const int id = (int) rowOfId.size();
    // Has to precede the push_back: the present size is the index the new row will get. The id is
    // the position in rowOfId, so ids run 0, 1, 2 in order of adding, however the rows are sorted.
    rowOfId.push_back(rows.size());
    rows.push_back({std::move(group), std::move(name), "Queued"});
    requestRefresh();
    return id;
}

void PluginTestGuiStandard::testStarted(std::string group, std::string name, int id)
{
    // The base class runs before the mutex is taken, so its work does not hold up painting.
    PluginTests::testStarted(group, name, id);
    std::lock_guard lock(mutex);
    setStatus(id, "Running...");
}

void PluginTestGuiStandard::testFinished(std::string group, std::string name, int id, bool passed,
                                         std::int64_t elapsedMs, std::string message)
{
    PluginTests::testFinished(group, name, id, passed, elapsedMs, message);
    std::lock_guard lock(mutex);
    setStatus(id, passed ? "Success" : "Failure");
}

// The caller must hold the mutex. An id that addTest did not give out is ignored.
void PluginTestGuiStandard::setStatus(int id, const char* status)
{
    if (id < 0 || (std::size_t) id >= rowOfId.size())
        return;
    rows[rowOfId[(std::size_t) id]].status = status;
    requestRefresh();
}

void PluginTestGuiStandard::requestRefresh()
{
    // Just the first change since the last refresh posts a message; those that follow are picked
    // up by the same repaint.
    if (!refreshPending.exchange(true))
        postCommandMessage(0);
}

std::vector<PluginTestGuiStandard::TestRow> PluginTestGuiStandard::getRows() const
{
    // The rows are copied under the lock, so the caller can read the result while workers go on
    // changing the originals.
    std::lock_guard lock(mutex);
    return rows;
}

PluginTestGui::PluginTestGui()
{
    addAndMakeVisible(results);
    setSize(1280, 720);
}

PluginTestGui::PluginTestGui(const PluginTestOptions& options) : results(options)
{
    addAndMakeVisible(results);
    setSize(1280, 720);
}

void PluginTestGui::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(backgroundColour));
}

void PluginTestGui::resized()
{
    results.setBounds(getLocalBounds());
}

void PluginTestGui::handleCommandMessage(int commandId)
{
    results.handleCommandMessage(commandId);
}

PluginUnitTestWindow::PluginUnitTestWindow(PluginUnitTestRegistry::RegistrationFunction registration)
    : PluginToolWindow(JucePlugin_Name,
                       juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
                       &PluginToolWindow::quitApplication)
{
    auto* content = new PluginTestGui();
    // The window takes ownership of the content, and the second argument makes it fit the
    // content's 1280 by 720, the size that centreWithSize then reads.
    setContentOwned(content, true);
    setResizable(true, false);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);

    PluginUnitTestRegistry registry;
    registry.add(registration);
    // Started last, when the window is visible and the table is ready to receive rows.
    registry.startAllTests(&content->getResults());
}
