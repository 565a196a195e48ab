#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_common/update/PluginWebAddresses.h"
#include "qel_loudness/pages/LoudnessGuiTab.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/tests/LoudnessTestDriving.h"

#include <memory>

// A tab whose update table has one column and two rows of "Download" links, and the case that
// replaces and destroys that table while one of its cells holds the accessibility focus. A
// table's rows and cell components must go before the list box and its model, or an
// accessibility call reaches a row that is already gone.

// A tab with no interface manager, only its processor pointer set, whose update table shows two
// rows of one "Download" column; nothing is painted.
class LoudnessTest::AccessibilityTable : public LoudnessGuiTab
{
public:
    explicit AccessibilityTable(LoudnessAudioProcessor* owner);

    // A new table (one column, 300 x 140, visible, rows and cells made) replaces the tab's
    // current one, which is deleted.
    void createTable();

    int getNumRows() override { return 2; }
    void paintRowBackground(juce::Graphics&, int, int, int, bool) override {}
    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}
    // Every cell: the component it already has, else a new "Download" link to the maker's site.
    juce::Component* refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;
};

LoudnessTest::AccessibilityTable::AccessibilityTable(LoudnessAudioProcessor* owner)
{
    processor = owner;
    createTable();
}

void LoudnessTest::AccessibilityTable::createTable()
{
    auto* table = setUpdateTable(std::make_unique<UpdateTable>());
    table->setModel(this);
    table->getHeader().addColumn("Download", 1, 240, 30, -1, juce::TableHeaderComponent::defaultFlags);
    table->setBounds(0, 0, 300, 140);
    table->setVisible(true);
    table->updateContent();
}

juce::Component* LoudnessTest::AccessibilityTable::refreshComponentForCell(int, int, bool, juce::Component* existing)
{
    if (existing != nullptr)
        return existing;
    // A constant address on the maker's placeholder domain; nothing from outside reaches it.
    return new juce::HyperlinkButton("Download", juce::URL(PluginWebAddresses::website));
}

void LoudnessTest::runTableAccessibilityTeardownTest()
{
    int focusedTables = 0;
    LoudnessTestDriving::onMessageThread([&focusedTables] {
        // Destroyed in reverse: tab, parent, processor (also when a step throws).
        LoudnessAudioProcessor testProcessor("QELTest");
        juce::Component parent;
        parent.setSize(300, 140);
        // Only components under a desktop window create accessibility handlers.
        parent.addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                            | juce::ComponentPeer::windowIgnoresKeyPresses);
        auto tab = std::make_unique<AccessibilityTable>(&testProcessor);

        for (int pass = 0; pass < 2; ++pass)
        {
            auto* table = tab->getUpdateTable();
            parent.addAndMakeVisible(table, -1);
            auto& header = table->getHeader();
            for (int i = 0; i < header.getNumChildComponents(); ++i)
                header.getChildComponent(i)->getAccessibilityHandler();
            auto* cell = table->getCellComponent(1, 1);
            if (cell == nullptr)
                break;
            auto* handler = cell->getAccessibilityHandler();
            if (handler == nullptr)
                break;
            handler->grabFocus();
            if (handler->hasFocus(false))
                ++focusedTables;
            if (pass == 0)
                tab->createTable(); // deletes the first table while its cell holds the focus
        }
        tab.reset(); // deletes the second table while its cell holds the focus
    });
    LOUDNESS_EXPECT(focusedTables == 2);
}
