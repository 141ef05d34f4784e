// The Setup dialog on a private X server, driven by a scripted pointer and keyboard from
// another thread: what OK stores, and that Escape stores nothing.
//
// The run leaves the dialog's picture in <build>/screenshots/setup-dialog.png (the one in
// docs/screenshots/standalone comes from it).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/gui/CFrame.h"
#include "platform/gui/CMenu.h"
#include "platform/os/RegistryConfig.h"
#include "standalone/DialogControls.h"
#include "standalone/SetupDialog.h"
#include "tests/gui/XvfbServer.h"
#include "tests/standalone/ScriptedPointer.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

// Fixed lists passed to every run, so the entries the script picks by index are the same on each
// run.
const SetupDeviceLists kLists{{"Default ALSA device", "HDA Intel PCH, ALC892 Analog", "JACK server"},
                              {"Midi Through: Midi Through Port-0", "JACK: keyboard:out"},
                              {"Midi Through: Midi Through Port-0", "JACK: expander:in"}};

// Every test starts with the settings folder removed, so stored() sees only what the dialog wrote,
// and it skips when no X server can be started.
class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb.available()) GTEST_SKIP() << "no X server";
    std::filesystem::remove_all(RegistryConfig::settingsFolder());
    settings.load();
  }
  // Reads back through a fresh key; nullopt means the name was never written.
  std::optional<std::string> stored(const char* name) {
    RegistryConfig key;
    key.openDefault();
    return key.getString(name);
  }
  // The centre of a control of the dialog shown at `at`.
  static std::pair<int, int> centre(const test::ScreenRect& at, int id) {
    const CRect r = SetupDialog::controlRect(id);
    // controlRect is relative to the dialog window, so the window's screen origin is added to it.
    return {at.x + (r.left + r.right) / 2, at.y + (r.top + r.bottom) / 2};
  }
  // Opens the list and picks its entry `index` from the menu that drops below it.
  static bool choose(test::ScriptedPointer& user, const test::ScreenRect& at, int id, int index) {
    const auto [x, y] = centre(at, id);
    user.click(x, y);
    const unsigned long menu = user.waitForPopup();
    const test::ScreenRect m = user.geometry(menu);
    // Clicks 12 pixels in from the menu's left edge, halfway down row index: with rows h pixels
    // high, index 2 lands at m.y + 2.5h.
    user.click(m.x + 12, m.y + index * kMenuItemHeight + kMenuItemHeight / 2);
    // Waiting for the menu to close keeps the next click from landing on it.
    user.waitUntilGone(menu);
    return true;
  }

  test::XvfbServer xvfb;
  StandaloneSettings settings;
};

TEST_F(Dialog, OkStoresWhatThePointerChose) {
  std::atomic<bool> shotWanted{false};
  std::atomic<bool> shotTaken{false};
  std::atomic<bool> scriptOk{false};
  // The script runs on its own thread with its own X connection while SetupDialog::run keeps this
  // thread in the dialog's loop; the atomics carry the screenshot handshake and the script's
  // result across.
  std::thread script([&] {
    test::ScriptedPointer user;
    if (!user.ok()) return;
    const unsigned long window = user.waitForWindow("Setup");
    test::pause(200);
    const test::ScreenRect at = user.geometry(window);
    bool ok = choose(user, at, SetupDialog::kSampleRate, 1);      // 48000
    ok = ok && choose(user, at, SetupDialog::kInputChannel, 3);   // "3"
    ok = ok && choose(user, at, SetupDialog::kOutputChannel, 0);  // "none"
    ok = ok && choose(user, at, SetupDialog::kAudioDevice, 2);    // JACK
    const auto [lx, ly] = centre(at, SetupDialog::kLatency);
    user.click(lx, ly);
    // Two BackSpaces clear the opening "50", and the stored "80" then shows that the typed x was
    // refused.
    user.key("BackSpace");
    user.key("BackSpace");
    user.type("8x0");  // the letter is refused
    const auto [tx, ty] = centre(at, SetupDialog::kTempo);
    user.click(tx, ty);
    for (int i = 0; i < 6; ++i) user.key("BackSpace");
    user.type("98.5.");  // one decimal point only
    const CRect check = SetupDialog::controlRect(SetupDialog::kPrimary);
    // Clicks 6 pixels inside the check box's left edge rather than at the centre of its rect.
    user.click(at.x + check.left + 6, at.y + (check.top + check.bottom) / 2);
    test::pause(150);
    // The picture is taken on the dialog's thread through onPass; the script waits for it before
    // OK, so it shows the edited controls and not a closed window.
    shotWanted = true;
    test::waitUntil("the screenshot", [&] { return shotTaken.load(); });
    const auto [ox, oy] = centre(at, SetupDialog::kOk);
    user.click(ox, oy);
    scriptOk = ok;
  });
  SetupDialogHooks hooks;
  const char* build = std::getenv("MORVO_BINARY_DIR");
  const std::filesystem::path shots = std::filesystem::path(build ? build : ".") / "screenshots";
  hooks.onPass = [&](CFrame& frame) {
    // Acts once, and only after the script has asked.
    if (!shotWanted || shotTaken) return;
    frame.idle();
    std::filesystem::create_directories(shots);
    frame.writePng(shots / "setup-dialog.png");
    shotTaken = true;
  };
  const int result = SetupDialog::run(settings, kLists, nullptr, hooks);
  script.join();
  ASSERT_TRUE(scriptOk) << "a list did not open or close as expected";
  EXPECT_TRUE(shotTaken);
  // OK gives 1, and Escape gives 0 in the next test.
  EXPECT_EQ(1, result);
  EXPECT_EQ("48000", stored("sampleRate").value_or("-"));
  // Entry 3 of the input list is channel "3", which is stored zero-based as "2"; entry 0 of the
  // output list is "none", which is stored as "-1".
  EXPECT_EQ("2", stored("inputChannel").value_or("-"));
  EXPECT_EQ("-1", stored("outputChannel").value_or("-"));
  EXPECT_EQ("2", stored("audioDevice").value_or("-"));
  EXPECT_EQ("80", stored("latency").value_or("-"));
  EXPECT_EQ("98.5", stored("tempo").value_or("-"));
  EXPECT_EQ("Yes", stored("primary").value_or("-"));
  EXPECT_EQ("0", stored("midiInDevice").value_or("-"));
  EXPECT_EQ(48000, settings.sampleRate);
}

TEST_F(Dialog, EscapeStoresNothing) {
  std::thread script([&] {
    test::ScriptedPointer user;
    if (!user.ok()) return;
    const unsigned long window = user.waitForWindow("Setup");
    test::pause(200);
    const test::ScreenRect at = user.geometry(window);
    const auto [lx, ly] = centre(at, SetupDialog::kLatency);
    user.click(lx, ly);
    user.type("999");
    user.key("Escape");
  });
  // The typed "999" is followed by Escape, so the dialog returns 0, writes no latency, and
  // settings keep the default 50.
  const int result = SetupDialog::run(settings, kLists, nullptr);
  script.join();
  EXPECT_EQ(0, result);
  EXPECT_FALSE(stored("latency"));
  EXPECT_EQ(50, settings.latency);
}

}  // namespace
}  // namespace morvo
