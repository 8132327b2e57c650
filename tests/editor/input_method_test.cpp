// Typing through an input method into the running program's main window: the input method's events
// go to the window as the window system delivers them (Qt's input-method events), and what they
// leave is read back from the text, its caret, the undo history, the painted field and the saved
// project.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <filesystem>
#include <string>

#include "editor/inspector.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "state/project_save.h"
#include "state/editor_state.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/editor/main_window_fixture.h"
#include "tests/media/media_fixtures.h"

using editorfx::centreOf;

namespace {

const bool kAutomation = [] {
  ::setenv("KD_CUT_EDITORTEST", "1", 1);
  return true;
}();

class InputMethod : public editorfx::MainWindowTest {
 protected:
  void SetUp() override {
    openWith({editorfx::tenSecondVideo()});
    if (HasFatalFailure()) return;
    TextItem text;
    text.text = u"ab";
    st->texts = {text};
    st->undoStack.clear();
    paint();
  }
  QWidget* widget() const {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (static_cast<void*>(top) == w) return top;
    return nullptr;
  }
  // Starts typing into the text as a double click on its bar does, the caret after `caret` units.
  void startTyping(int caret) {
    ASSERT_EQ(st->textBarRects.size(), 1u);
    send(wm::kLButtonDblClk, centreOf(st->textBarRects[0]), kMkLButton);
    ASSERT_TRUE(st->textEditing);
    st->textCaret = caret;
    paint();
  }
  void inputMethod(const QString& composing, const QString& commit) {
    QInputMethodEvent event(composing, {});
    event.setCommitString(commit);
    QApplication::sendEvent(widget(), &event);
  }
  void key(int qtKey, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    QApplication::sendEvent(widget(), &press);
  }
  bool inputMethodOn() const { return widget()->inputMethodQuery(Qt::ImEnabled).toBool(); }
  QImage textBox() const {
    const Rect& r = st->textEditRect;
    return widget()->grab(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)).toImage();
  }
};

TEST_F(InputMethod, IsOnOnlyWhileAFieldHasTheKeyboardWithItsCandidatesAtTheCaret) {
  EXPECT_FALSE(inputMethodOn());  // shortcuts stay plain keys
  startTyping(1);
  EXPECT_TRUE(inputMethodOn());
  const QRect caret = widget()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  EXPECT_EQ(caret, QRect(st->typingCaretRect.left, st->typingCaretRect.top,
                         st->typingCaretRect.right - st->typingCaretRect.left,
                         st->typingCaretRect.bottom - st->typingCaretRect.top));
  EXPECT_TRUE(rectContains(st->textEditRect, Point{caret.left(), caret.center().y()}));
  // The caret moves and the candidates follow it.
  key(Qt::Key_End, {});
  paint();
  EXPECT_GT(widget()->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), caret.left());
  key(Qt::Key_Return, "\r");
  paint();
  EXPECT_FALSE(inputMethodOn());

  // The clip inspector's number field, and the home page's search box.
  st->selectedText = -1;
  st->selectedClip = 0;
  st->inspectorTab = kPageSpeed;
  paint();
  ASSERT_EQ(st->paramFieldRects.size(), 4u);
  ASSERT_FALSE(rectIsEmpty(st->paramFieldRects[0]));
  click(centreOf(st->paramFieldRects[0]));
  paint();
  ASSERT_EQ(st->numberEditMode, 1);
  EXPECT_TRUE(inputMethodOn());
  EXPECT_TRUE(rectContains(st->paramFieldRects[0], Point{st->typingCaretRect.left, st->typingCaretRect.top}));
  key(Qt::Key_Escape, QString(QChar(27)));
  paint();
  EXPECT_FALSE(inputMethodOn());
  st->page = 1;
  st->homeSearchFocused = 1;
  paint();
  EXPECT_TRUE(inputMethodOn());
  EXPECT_TRUE(rectContains(st->searchBoxRect, Point{st->typingCaretRect.left, st->typingCaretRect.top}));
  key(Qt::Key_Escape, QString(QChar(27)));
  paint();
  EXPECT_FALSE(inputMethodOn());
  st->page = 2;
}

TEST_F(InputMethod, ACommittedStringTypesOneCharacterPerUnit) {
  st->texts[0].text.clear();
  startTyping(0);
  inputMethod({}, QString::fromUtf8("안녕하세요"));
  EXPECT_EQ(st->texts[0].text, u"안녕하세요");
  EXPECT_EQ(st->textCaret, 5);
  EXPECT_EQ(st->undoStack.size(), 5u);  // one step per character, as for typed letters
  // A character outside the first plane is two units, one character: one undo step takes it back.
  inputMethod({}, QString::fromUtf8("😀"));
  EXPECT_EQ(st->texts[0].text, u"안녕하세요😀");
  EXPECT_EQ(st->textCaret, 7);
  // What was typed, and nothing else, is what a save writes, still while typing.
  const std::filesystem::path saved = fixtures::folder() / "typed.kdcut";
  ASSERT_TRUE(saveProjectFile(*st, saved));
  const std::vector<uint8_t> bytes = fixtures::readFile(saved);
  const std::string file(bytes.begin(), bytes.end());
  EXPECT_NE(file.find("\t안녕하세요😀\r\n"), std::string::npos) << file;
  key(Qt::Key_Backspace, QString(QChar(8)));
  EXPECT_EQ(st->texts[0].text, u"안녕하세요");
  // Nothing invisible rides along in a commit; the text's limit holds as for keys.
  inputMethod({}, QString::fromStdU16String(u"\u0085x\u007F"));
  EXPECT_EQ(st->texts[0].text, u"안녕하세요x");
  st->texts[0].text = std::u16string(199, u'x');
  st->textCaret = 199;
  inputMethod({}, QString::fromUtf8("가나"));
  EXPECT_EQ(st->texts[0].text, std::u16string(199, u'x') + u"가");
}

TEST_F(InputMethod, TheCompositionShowsUnderlinedAtTheCaretUntilCommittedOrCancelled) {
  startTyping(1);  // a|b
  const QImage plain = textBox();
  const int caretBefore = st->typingCaretRect.left;
  const size_t steps = st->undoStack.size();

  inputMethod(QString::fromUtf8("한"), {});
  paint();
  EXPECT_EQ(window::composingText(w), u"한");
  EXPECT_EQ(st->texts[0].text, u"ab");  // shown, not typed
  EXPECT_EQ(st->undoStack.size(), steps);
  EXPECT_GT(st->typingCaretRect.left, caretBefore);  // the caret (and the candidates) after it
  EXPECT_EQ(widget()->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), st->typingCaretRect.left);
  const QImage composing = textBox();
  EXPECT_NE(composing, plain);
  // The underline: one row of the text's ink (the caret bar's) all along the composed syllable.
  const QImage box = composing.convertToFormat(QImage::Format_RGB32);
  const int x0 = caretBefore - st->textEditRect.left + 1, x1 = st->typingCaretRect.left - st->textEditRect.left - 1;
  const QRgb ink = box.pixel(st->typingCaretRect.left - st->textEditRect.left, box.height() / 2);
  int longest = 0;
  for (int y = 0; y < box.height(); ++y) {
    int run = 0;
    for (int x = x0; x < x1; ++x) run += box.pixel(x, y) == ink ? 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_EQ(longest, x1 - x0);

  inputMethod({}, QString::fromUtf8("한"));
  paint();
  EXPECT_TRUE(window::composingText(w).empty());
  EXPECT_EQ(st->texts[0].text, u"a한b");
  EXPECT_EQ(st->textCaret, 2);
  EXPECT_EQ(st->undoStack.size(), steps + 1);
  const QImage committed = textBox();

  // A cancelled composition leaves no trace: the field is drawn as before it.
  inputMethod(QString::fromUtf8("ㄱ"), {});
  paint();
  EXPECT_NE(textBox(), committed);
  inputMethod({}, {});
  paint();
  EXPECT_TRUE(window::composingText(w).empty());
  EXPECT_EQ(st->texts[0].text, u"a한b");
  EXPECT_EQ(st->undoStack.size(), steps + 1);
  EXPECT_EQ(textBox(), committed);

  // A press types the composition first; the engine's own commit of it after the reset that follows
  // (ibus-hangul sends one) is not typed twice, and a later commit of the same text is typed again.
  inputMethod(QString::fromUtf8("글"), {});
  const Rect& field = st->textEditRect;
  const QPointF inside(field.right - 4, (field.top + field.bottom) / 2);
  QMouseEvent press(QEvent::MouseButtonPress, inside, widget()->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget(), &press);
  EXPECT_EQ(st->texts[0].text, u"a한글b");
  EXPECT_TRUE(window::composingText(w).empty());
  inputMethod({}, {});
  inputMethod({}, QString::fromUtf8("글"));
  EXPECT_EQ(st->texts[0].text, u"a한글b");
  inputMethod({}, QString::fromUtf8("글"));
  EXPECT_EQ(st->texts[0].text, u"a한글글b");
  st->texts[0].text = u"a한b";
  st->textCaret = 2;

  // A field that closes under a composition drops it.
  inputMethod(QString::fromUtf8("ㄴ"), {});
  window::sendWindowMessage(w, wm::kChar, 27, 0);
  paint();
  EXPECT_FALSE(st->textEditing);
  EXPECT_TRUE(window::composingText(w).empty());
  EXPECT_EQ(st->texts[0].text, u"a한b");
}

}  // namespace
