/*
 * Exercises three parts of the shared GUI kit on real JUCE components, without opening a window.
 * The GuiComponentManager tests ask for controls by strings: the first request makes a control,
 * and a later one with the same key returns it unchanged, so they compare pointers and then look
 * for traces of the second request. The combo box test starts from the parameter model and a
 * registered range and reads back the boxes made from them. The label tests draw into an image in
 * memory and judge the layout by which pixel rows carry text.
 */
#include "kit/KitTestSupport.h"

#include "qel_common/kit/GuiComponentManager.h"
#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginFonts.h"
#include "qel_common/kit/PluginGuiParameterComponents.h"
#include "qel_common/kit/PluginLookAndFeel.h"
#include "qel_common/params/PluginParams.h"
#include "qel_common/processor/PluginAudioParameterState.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// A container that records its styling hook.
struct RecordingManager : GuiComponentManager
{
    // One entry per call of the hook, in call order, so that both the number and the sequence of
    // stylings can be checked.
    std::vector<std::pair<juce::String, int>> styled;
    // Reads the name at the moment of the call: the names expected further down also show that a
    // control is named before it is styled.
    void styleComponent(juce::Component& control, int kind) override { styled.emplace_back(control.getName(), kind); }
};

TEST(GuiComponentManager, textButtonsAreKeyedByTextAndContext)
{
    RecordingManager m;
    auto* theme = m.getTextButton("<edit>", "theme");
    auto* preset = m.getTextButton("<edit>", "preset");
    ASSERT_NE(theme, preset) << "two contexts, two buttons";
    for (auto* b : {theme, preset})
    {
        // The bracketed token is replaced by a single private-use character, while the key and the
        // tooltip keep the token as written.
        EXPECT_EQ(b->getButtonText(), juce::String::charToString(0xE3C9));
        EXPECT_TRUE(PluginProps::get(*b, PluginProps::symbolic));
        EXPECT_TRUE(PluginProps::get(*b, PluginProps::themed));
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->getParentComponent(), &m);
    }
    EXPECT_EQ(theme->getTooltip(), "<edit>theme") << "the key is the tooltip until the caller sets one";
    EXPECT_EQ(m.getTextButton("<edit>", "theme"), theme);
    // Three requests, two buttons: the repeated text and context added nothing.
    EXPECT_EQ(m.getNumTextButtons(), 2u);
    EXPECT_TRUE(m.styled.empty()) << "buttons are not styled through the hook";
}

TEST(GuiComponentManager, buttonTextsAndSymbolicFlags)
{
    struct Case
    {
        const char* text;
        juce::String shown;
        bool symbolic;
    };
    // The opening "<" alone decides the symbolic flag, and a known token alone decides the
    // replacement. So "<close>" becomes a glyph, "<nothing known>" is flagged but keeps its text,
    // and "close" without brackets is an ordinary text. An empty text is accepted and stays plain.
    const Case cases[] = {
        {"<close>", juce::String::charToString(0xE5CD), true},
        {"<nothing known>", "<nothing known>", true}, // starts with "<": symbolic, shown as is
        {"Open", "Open", false},
        {"close", "close", false},
        {"", "", false},
    };
    RecordingManager m;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // All rows share one context, so the text is what keeps their keys apart.
        auto* b = m.getTextButton(c.text, "row");
        EXPECT_EQ(b->getButtonText(), c.shown);
        EXPECT_EQ(b->getName(), c.shown);
        EXPECT_EQ(PluginProps::get(*b, PluginProps::symbolic), c.symbolic);
    }
}

TEST(GuiComponentManager, iconButtonsShareAGlyphButNotAKey)
{
    GuiComponentManager m;
    // The first argument names the button and the second gives its face; only the first and the
    // last take part in finding it again.
    auto* up = m.getIconButton("moveUp", "<expand_more>", "list");
    auto* down = m.getIconButton("moveDown", "<expand_less>", "list");
    EXPECT_NE(up, down);
    EXPECT_EQ(up->getButtonText(), juce::String::charToString(0xE5CE));
    EXPECT_TRUE(PluginProps::get(*down, PluginProps::symbolic));
    EXPECT_EQ(m.getIconButton("moveUp", "<close>", "list"), up) << "the token is not part of the key";
    // The second request named another token, so this shows that an existing button is not given a
    // new face either.
    EXPECT_EQ(up->getButtonText(), juce::String::charToString(0xE5CE));
    // An existing plain button stays plain when asked for again as symbolic.
    auto* plain = m.getButton("key", "Plain", false);
    EXPECT_EQ(m.getButton("key", "Other", true), plain);
    EXPECT_FALSE(PluginProps::get(*plain, PluginProps::symbolic));
    EXPECT_EQ(plain->getButtonText(), "Plain");
}

// The two strings are joined without a mark between them: "Gain" + "Panel" and "Gai" + "nPanel"
// both give "GainPanel". Callers must choose pairs whose joined text is unique, or they share one
// label.
TEST(GuiComponentManager, labelsAreKeyedByConcatenatedBytes)
{
    GuiComponentManager m;
    auto* first = m.getLabel("Gain", "Panel");
    EXPECT_EQ(first->getText(), "Gain");
    EXPECT_EQ(first->getName(), "GainPanel");
    EXPECT_TRUE(PluginProps::get(*first, PluginProps::themed));
    EXPECT_EQ(first->getJustificationType().getFlags(), juce::Justification::left);
    EXPECT_FALSE(first->isEditableOnSingleClick());
    EXPECT_FALSE(first->isEditableOnDoubleClick());
    EXPECT_FLOAT_EQ(first->getFont().getHeight(), 11.0f);

    auto* split = m.getLabel("Gai", "nPanel");
    EXPECT_EQ(split, first) << "same bytes, same label";
    EXPECT_EQ(split->getText(), "Gain") << "showing the first request's text";

    first->setText("changed by the page", juce::dontSendNotification);
    // A repeated request does not write its text again; otherwise every lookup would undo what a
    // page had put into the label.
    EXPECT_EQ(m.getLabel("Gain", "Panel")->getText(), "changed by the page");
    first->setVisible(false);
    EXPECT_FALSE(m.getLabel("Gain", "Panel")->isVisible()) << "visibility is the caller's";
    // Four requests so far, two of them after the label was changed, and still one label.
    EXPECT_EQ(m.getNumLabels(), 1u);

    // The two bytes C2 B5 are one character in UTF-8. Reading them one by one would give two
    // characters, so this pins the decoding; the second string may be empty.
    auto* utf8 = m.getLabel("\xc2\xb5s", "");
    EXPECT_EQ(utf8->getText(), juce::String::fromUTF8("\xc2\xb5s"));
}

TEST(GuiComponentManager, nullTextsThrowBeforeAnythingIsMade)
{
    GuiComponentManager m;
    EXPECT_THROW(m.getLabel(nullptr, "x"), std::logic_error);
    EXPECT_THROW(m.getLabel("x", nullptr), std::logic_error);
    EXPECT_THROW(m.getTextButton(nullptr, "x"), std::logic_error);
    EXPECT_THROW(m.getTextEditor(nullptr, ""), std::logic_error);
    EXPECT_THROW(m.getHyperlink(nullptr, "https://example.org"), std::logic_error);
    // The null name is what must throw here; a null model is accepted, as the test of the styled
    // controls shows.
    EXPECT_THROW(m.getListBox(nullptr, nullptr), std::logic_error);
    // Counts children after all the failed calls: a throw must not leave a half-made control in
    // the container.
    EXPECT_EQ(m.getNumChildComponents(), 0);
}

TEST(GuiComponentManager, labelItemsMeasureOrTakeTheirWidth)
{
    GuiComponentManager m;
    auto* label = m.getLabel("Peak", "");
    // A width of 1 is far from the measured one, so a change is visible, and the odd position and
    // height show that only the width is touched.
    label->setBounds(3, 4, 1, 20);
    // A width of 0 asks for measuring: the text's width in the label's own font plus 4 pixels. The
    // same two strings as above lead to the same label.
    const auto measured = m.labelItem("Peak", "", 0.0f);
    const float expected = measureTextWidth(label->getFont(), "Peak") + 4.0f;
    EXPECT_FLOAT_EQ(measured.width, expected);
    // The layout item keeps the fraction, while the component's bounds are whole pixels and cut it
    // off; below, 37.5 gives an item of 37.5 and a label of 37.
    EXPECT_EQ(label->getWidth(), (int) expected);
    EXPECT_EQ(label->getPosition(), juce::Point<int>(3, 4));
    EXPECT_EQ(label->getHeight(), 20);
    EXPECT_EQ(measured.associatedComponent, label);

    const auto given = m.labelItem("Peak", "", 37.5f);
    EXPECT_FLOAT_EQ(given.width, 37.5f);
    EXPECT_EQ(label->getWidth(), 37);
    // A negative width does not fall back to measuring: the label ends up 0 wide.
    m.labelItem("Peak", "", -3.0f);
    EXPECT_EQ(label->getWidth(), 0);
}

TEST(GuiComponentManager, editorsGroupsLinksAndListsAreStyledOnce)
{
    RecordingManager m;
    auto* editor = m.getTextEditor("initial", "name");
    EXPECT_EQ(editor->getText(), "initial");
    EXPECT_EQ(editor->getName(), "initialname");
    EXPECT_EQ(editor->getJustificationType().getFlags(), juce::Justification::centred);
    auto* group = m.getGroup("Meter", "page");
    EXPECT_EQ(group->getText(), "Meter");
    EXPECT_EQ(group->getTextLabelPosition().getFlags(), juce::Justification::centred);
    auto* link = m.getHyperlink("Website", "https://qel.example/docs");
    EXPECT_NE(link, nullptr);
    juce::ListBoxModel* noModel = nullptr;
    auto* list = m.getListBox("items", noModel);

    for (int i = 0; i < 3; ++i)
    {
        // "init" + "ialname" joins to the same key as "initial" + "name", so this finds the first
        // editor; its text must still be "initial" at the end.
        EXPECT_EQ(m.getTextEditor("init", "ialname"), editor);
        EXPECT_EQ(m.getGroup("Meter", "page"), group);
        // A hyperlink is found by its text alone: another address under the same text gives back
        // the first link.
        EXPECT_EQ(m.getHyperlink("Website", "https://elsewhere.example"), link);
        EXPECT_EQ(m.getListBox("items", nullptr), list);
    }
    // Each of the four controls was requested four times, so a hook called on every lookup would
    // leave 16 entries instead of 4.
    ASSERT_EQ(m.styled.size(), 4u);
    EXPECT_EQ(m.styled[0], std::make_pair(juce::String("initialname"), (int) GuiComponentManager::textEditorStyle));
    EXPECT_EQ(m.styled[1], std::make_pair(juce::String("Meterpage"), (int) GuiComponentManager::groupStyle));
    EXPECT_EQ(m.styled[2].second, (int) GuiComponentManager::hyperlinkStyle);
    EXPECT_EQ(m.styled[3], std::make_pair(juce::String("items"), (int) GuiComponentManager::listBoxStyle));
    EXPECT_EQ(editor->getText(), "initial");
}

// The least a list model can be: JUCE declares just these two methods pure virtual.
struct CountingModel : juce::ListBoxModel
{
    int getNumRows() override { return 3; }
    void paintListBoxItem(int, juce::Graphics&, int, int, bool) override {}
};

TEST(GuiComponentManager, listModelsCanBeDetached)
{
    GuiComponentManager m;
    // Declared after the manager, the models are destroyed before it, while the list holds only a
    // raw pointer. Detaching clears that pointer while the model still exists, which is the order
    // an owner of a model has to keep.
    CountingModel model;
    auto* list = m.getListBox("rows", &model);
    EXPECT_EQ(list->getModel(), &model);
    CountingModel other;
    m.getListBox("rows", &other);
    EXPECT_EQ(list->getModel(), &model) << "an existing list keeps its model";
    m.detachListModels();
    EXPECT_EQ(list->getModel(), nullptr);
}

TEST(GuiComponentManager, onlySafeHttpsLinksOpen)
{
    struct Case
    {
        const char* url;
        bool safe;
    };
    const Case cases[] = {
        {"https://qel.example/update/latest.json", true},
        {"https://qel.example", true},
        {"https://qel.example/a?b=c&d=%20#top", true},
        {"http://qel.example", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https:///path", false},
        {"https://qel.example/\"$(touch /tmp/x)\"", false},
        {"https://qel.example/`id`", false},
        {"https://qel.example/$HOME", false},
        {"https://qel.example/a?b=$(id)", false},
        {"https://qel.example/a b", false},
        {"https://qel.example/\\", false},
        {"https://qel.example/'", false},
        {"https://qel.example/\n", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    GuiComponentManager m;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isSafeHttpsUrl(c.url), c.safe);
        // The address is made part of the link's text because links are found by text: with one
        // fixed text, every row after the first would get the first row's link and address.
        auto* link = dynamic_cast<PluginHyperlinkButton*>(
            m.getHyperlink((std::string("link ") + c.url).c_str(), c.url));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->hasSafeUrl(), c.safe);
        // Holds for the accepted addresses too: the base class's URL stays unusable, and the
        // verdict is asked of the derived class instead.
        EXPECT_FALSE(link->getURL().isWellFormed()) << "JUCE's own launcher never gets the address";
    }
    EXPECT_FALSE(launchSafeUrl("https://qel.example/\"; rm -rf ~\""));
}

//==============================================================================

int countSeparators(juce::ComboBox& box)
{
    int separators = 0;
    // ComboBox::getNumItems leaves separators out, so they are counted by walking the box's root
    // menu.
    for (juce::PopupMenu::MenuItemIterator it(*box.getRootMenu()); it.next();)
        separators += it.getItem().isSeparator ? 1 : 0;
    return separators;
}

TEST(PluginGuiParameterComponents, intComboBoxesFollowTheParameterModel)
{
    // The indices are looked up in the parameter model instead of being written down, so
    // reordering the parameters does not break the test. The first match is kept for choices and
    // placeholder, the last for the highlight.
    std::vector<int> withoutChoices;
    int withChoices = -1, highlighted = -1, withPlaceholder = -1;
    for (int d = 0; d < PluginParams::numInts; ++d)
    {
        const auto c = PluginParams::getIntChoices(d);
        if (c.choices.isEmpty())
            withoutChoices.push_back(d);
        else if (withChoices < 0)
            withChoices = d;
        if (c.highlight)
            highlighted = d;
        if (c.placeholder.isNotEmpty() && withPlaceholder < 0)
            withPlaceholder = d;
    }
    // Two are needed: the first is given a range below, the second stays without one to show the
    // empty box.
    ASSERT_GE(withoutChoices.size(), 2u);
    ASSERT_GE(withChoices, 0);
    ASSERT_GE(highlighted, 0);
    ASSERT_GE(withPlaceholder, 0);

    kittest::ParameterProcessor processor;
    PluginParams store;
    PluginAudioParameterState state(processor, PluginParams::numFloats, PluginParams::numInts, PluginParams::numBools);
    const int ranged = withoutChoices[0];
    const int bare = withoutChoices[1];
    // Both ends count, so 0 to 4 makes five items. Item i has the id i + 1 because JUCE keeps id 0
    // for "nothing selected".
    state.addIntParameter(store, ranged, 0, 4, true);

    juce::Component parent;
    PluginGuiParameterComponents controls;
    controls.createIntComboBoxes(state, &parent);
    // Every int parameter gets a box, although only one was registered with the state.
    EXPECT_EQ(parent.getNumChildComponents(), PluginParams::numInts);

    auto* box = controls.getComboBox(ranged);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getNumItems(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(box->getItemText(i), juce::String(i));
        EXPECT_EQ(box->getItemId(i), i + 1);
    }
    EXPECT_EQ(countSeparators(*box), 1) << "a closing separator";
    EXPECT_EQ(box->getTextWhenNothingSelected(), "default");
    EXPECT_EQ(box->getJustificationType().getFlags(), juce::Justification::centredLeft);
    EXPECT_FALSE(box->isTextEditable());
    EXPECT_EQ(box->getTooltip(), juce::String::fromUTF8(PluginParams::getIntDescription(ranged)));

    auto* empty = controls.getComboBox(bare);
    EXPECT_EQ(empty->getNumItems(), 0);
    EXPECT_EQ(empty->getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_EQ(countSeparators(*empty), 0) << "no separator without choices";

    const auto choices = PluginParams::getIntChoices(withChoices);
    EXPECT_EQ(controls.getComboBox(withChoices)->getItemText(0), choices.choices[0]);
    EXPECT_EQ(controls.getComboBox(withPlaceholder)->getTextWhenNothingSelected(),
              PluginParams::getIntChoices(withPlaceholder).placeholder);
    EXPECT_TRUE(PluginProps::get(*controls.getComboBox(highlighted), PluginProps::highlight));
    EXPECT_FALSE(PluginProps::get(*box, PluginProps::highlight));

    // A new box for an index replaces (and destroys) the old one.
    juce::Component::SafePointer<juce::ComboBox> old(box);
    controls.setComboBox(ranged, std::make_unique<juce::ComboBox>("new"), nullptr);
    EXPECT_EQ(old.getComponent(), nullptr);
    EXPECT_EQ(controls.getComboBox(ranged)->getName(), "new");
}

//==============================================================================
// Rows of an image that hold text pixels (anything brighter than black).
std::vector<int> inkedRows(const juce::Image& image)
{
    std::vector<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.3f)
            {
                // One bright pixel is enough, so a row is listed once. Rows come in rising order,
                // which lets callers take front() and back() as the top and bottom of the text.
                rows.push_back(y);
                break;
            }
    return rows;
}

juce::Image drawLabel(juce::Label& label, juce::Rectangle<int> area, int imageHeight)
{
    // The last argument clears the image to black, so that whatever the white text leaves behind
    // counts as ink.
    juce::Image image(juce::Image::RGB, 200, imageHeight, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(createTextFont(13.0f));
    PluginLookAndFeel::drawLabelText(g, label, area);
    return image;
}

TEST(PluginLookAndFeelLabelText, lineFeedsSplitTheAreaIntoEqualRows)
{
    juce::Label label;
    label.setJustificationType(juce::Justification::centredLeft);
    label.setText("Top\nBottom", juce::dontSendNotification);
    // Each line gets 30 of the 60 rows. At a font height of 13 the lines lie at about rows 8 to 22
    // and 38 to 52, which leaves rows 24 to 35 black.
    const auto rows = inkedRows(drawLabel(label, {0, 0, 200, 60}, 60));
    ASSERT_FALSE(rows.empty());
    const bool top = std::any_of(rows.begin(), rows.end(), [](int y) { return y < 30; });
    const bool bottom = std::any_of(rows.begin(), rows.end(), [](int y) { return y >= 30; });
    EXPECT_TRUE(top && bottom) << "two lines, one in each half";
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](int y) { return y >= 24 && y < 36; }))
        << "each line centred in its own half";

    juce::Label single;
    single.setJustificationType(juce::Justification::centredLeft);
    single.setText("One line", juce::dontSendNotification);
    const auto oneRows = inkedRows(drawLabel(single, {0, 0, 200, 60}, 60));
    ASSERT_FALSE(oneRows.empty());
    EXPECT_TRUE(oneRows.front() >= 20 && oneRows.back() < 40) << "a single line sits in the middle";
}

TEST(PluginLookAndFeelLabelText, wordWrapDrawsAtLeastOneLine)
{
    juce::Label label;
    label.getProperties().set(PluginProps::wordWrap, true);
    label.setText("a long text that would need several lines", juce::dontSendNotification);
    // Six rows divided by a line height of 13 make no full line, so the count has to be raised to
    // one. The image is taller than the area, so text reaching below it is seen as well.
    const auto rows = inkedRows(drawLabel(label, {0, 0, 60, 6}, 20));
    EXPECT_FALSE(rows.empty()) << "an area lower than one line still gets one line";
}
} // namespace
