#include <gtest/gtest.h>

#include <string>

#include "editor/SkinLabel.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::FakeEditor;
using test::kSpareTag;
using test::SkinFixture;

// SkinLabel is a base, not a registered view; tests register it, with its looks reachable.
class TestSkinLabel : public SkinLabel {
 public:
  using SkinLabel::setLook;
  using SkinLabel::SkinLabel;
};

template <class T, class Fixture>
T* first(Fixture& f, int32_t tag) {
  return f.editor()->template findControlAs<T>(tag);
}

class SkinLabelTest : public ::testing::Test {
 protected:
  void SetUp() override { ViewFactory::instance().add<TestSkinLabel>("TestSkinLabel"); }
};

TEST_F(SkinLabelTest, LooksLabelsAndUpperCase) {
  SkinFixture skin = test::viewSkin("skin_label", 72, 36);
  skin.ini("Plain: @=Label, x=4, y=4, label=Hello 42")
      .ini("Shouting: @=Label, x=4, y=14, uppercase=1, label=mixed Case")
      .ini("Dim: @=Label, x=4, y=24, label=Off 0.5")
      .layout("TestSkinLabel Plain(" + std::to_string(kSpareTag) + ")")
      .layout("TestSkinLabel Shouting(" + std::to_string(kSpareTag + 1) + ")")
      .layout("TestSkinLabel Dim(" + std::to_string(kSpareTag + 2) + ")");
  FakeEditor f(skin);
  EXPECT_EQ(first<SkinLabel>(f, kSpareTag)->getLabel(), "Hello 42");
  EXPECT_EQ(first<SkinLabel>(f, kSpareTag + 1)->getLabel(), "MIXED CASE");
  EXPECT_EQ(first<SkinLabel>(f, kSpareTag)->getViewSize(), CRect(4, 4, 68, 13));
  first<TestSkinLabel>(f, kSpareTag + 2)->setLook(kLookDisabled);
  EXPECT_TRUE(f.matchesGolden("skin_label_looks"));

  // Later labels go through the same upper-casing; bytes other than a..z stay.
  first<SkinLabel>(f, kSpareTag + 1)->setLabel("a\xe4z-1");
  EXPECT_EQ(first<SkinLabel>(f, kSpareTag + 1)->getLabel(), "A\xe4Z-1");
}

TEST_F(SkinLabelTest, ParameterNameWhenTheSkinGivesNoLabel) {
  const struct {
    std::string tag;
    const char* keys;
    const char* label;
  } cases[] = {
      {"2", "hasLabel=1", "Freq.Coarse"},
      {"Coarse1", "hasLabel=1, uppercase=1", "FREQ.COARSE"},
      {"Coarse1", "hasLabel=1, label=Pitch", "Pitch"},
      {"Coarse1", "hasLabel=0", ""},
      {std::to_string(kSpareTag), "hasLabel=1", ""},  // a command has no parameter name
      {"OSC1_ENV", "hasLabel=1", ""},
  };
  for (const auto& c : cases) {
    SkinFixture skin = test::viewSkin("label_names", 72, 16);
    skin.ini(std::string("Named: @=Label, ") + c.keys)
        .layout(std::string("TestSkinLabel Named(") + c.tag + ")");
    FakeEditor f(skin);
    auto views = f.frame()->children();
    ASSERT_EQ(views.size(), 1u) << c.tag;
    EXPECT_EQ(dynamic_cast<SkinLabel*>(views[0])->getLabel(), c.label) << c.tag << " " << c.keys;
  }
}

// Bound to kTagPresetName a label is the current program's name: on opening, after a program change
// and after a rename of the current program (and not of another), as the synthesizer tells it.
TEST_F(SkinLabelTest, NameDisplayFollowsTheCurrentProgram) {
  SkinFixture skin = test::viewSkin("label_program", 72, 16);
  skin.ini("Name: @=Label").layout("TestSkinLabel Name(" + std::to_string(kTagPresetName) + ")");
  EditorFixture f(skin, {.window = false, .open = false});
  f.synth().setProgramNameAt(3, "Glass Bells");
  f.synth().setProgram(3);
  ASSERT_TRUE(f.open());
  auto* name = first<SkinLabel>(f, kTagPresetName);
  EXPECT_EQ(name->getLabel(), "Glass Bells");
  f.synth().setProgramNameAt(4, "Other");
  EXPECT_EQ(name->getLabel(), "Glass Bells");
  f.synth().setProgramNameAt(3, "Bells 2");
  EXPECT_EQ(name->getLabel(), "Bells 2");
  f.synth().setProgram(4);
  f.idle();
  EXPECT_EQ(name->getLabel(), "Other");
}

}  // namespace
}  // namespace morvo
