// The plain Qt forms of the dialog services.
#include <QAction>
#include <QColorDialog>
#include <QCommandLinkButton>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/dialogs.h"

namespace platform {

namespace {

// The length is passed explicitly, so the text need not end in a zero unit and an empty string
// gives an empty QString.
QString q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// The window manager draws a box's title in the frame beside the frame's buttons, and shortens it
// where the box is narrower: a box with a short message ("3 captions imported.") showed its title
// as "Impo… tions". Qt widens a message box only to its title's width plus 50 pixels, too little
// for the buttons. The row of the box's own buttons is held at least as wide as the title in bold
// (frames draw titles bold) and eight line heights for the frame's buttons and the title's margins.
void roomForTitle(QMessageBox& box) {
  QFont bold = box.font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  // The width is only a floor: a row that needs more keeps its own. A title 120 pixels wide with a
  // line height of 20 gives 120 + 8 * 20 = 280. The title is read from the box here, so it must be
  // set before this runs.
  if (auto* buttons = box.findChild<QDialogButtonBox*>())
    buttons->setMinimumWidth(metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height());
}

// Builds the single filter string Qt's file dialogs take: description "Images" with pattern
// "*.png;*.jpg" becomes "Images (*.png *.jpg)", and several filters are joined by ";;". The
// semicolons inside a pattern must become spaces, because Qt separates the patterns of one filter
// by spaces. An empty list gives an empty string.
QString filterText(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const FileFilter& f : filters) {
    QString patterns = q(f.pattern);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    parts << q(f.description) + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return parts.join(QStringLiteral(";;"));
}

QMessageBox::Icon iconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    // Information leaves the switch and shares the last return with values outside the enum.
    case MessageIcon::Information: break;
  }
  return QMessageBox::Information;
}

// The command-link dialog: the instruction, the content, one button per link (its first line the
// title, the rest the description), the details behind a collapsed expander, and Cancel.
int runChoiceDialog(const ChoiceRequest& r) {
  QDialog dialog(static_cast<QWidget*>(r.owner));
  dialog.setWindowTitle(q(r.title));
  dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 60);
  // The widgets below are made without a parent. Adding them to this layout makes them children of
  // the dialog, which destroys them when it goes out of scope.
  auto* layout = new QVBoxLayout(&dialog);
  auto* instruction = new QLabel(q(r.instruction));
  QFont bigger = instruction->font();
  bigger.setPointSizeF(bigger.pointSizeF() * 1.25);
  instruction->setFont(bigger);
  instruction->setWordWrap(true);
  layout->addWidget(instruction);
  auto* content = new QLabel(q(r.content));
  content->setWordWrap(true);
  layout->addWidget(content);
  // Stays 0 unless a link is clicked, so Cancel, Escape and closing the window all return 0. That
  // is why links are numbered from 1.
  int answer = 0;
  for (std::size_t i = 0; i < r.links.size(); ++i) {
    const QString text = q(r.links[i]);
    // For "Open\nLoad it" the break is at 4: the title is "Open" and the description "Load it".
    // Further line breaks stay in the description, and a text without a break becomes the title
    // alone.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    auto* link = new QCommandLinkButton(lineEnd < 0 ? text : text.left(lineEnd),
                                        lineEnd < 0 ? QString() : text.mid(lineEnd + 1));
    // Captured by value, because the loop's index is gone by the time the button is clicked.
    const int number = static_cast<int>(i) + 1;
    QObject::connect(link, &QCommandLinkButton::clicked, &dialog, [&dialog, &answer, number] {
      answer = number;
      dialog.accept();
    });
    layout->addWidget(link);
  }
  if (!r.details.empty()) {
    auto* expander = new QToolButton;
    expander->setText(q(r.expander));
    expander->setCheckable(true);
    expander->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expander->setArrowType(Qt::RightArrow);
    auto* details = new QLabel(q(r.details));
    details->setWordWrap(true);
    details->setVisible(false);
    // The label is the connection's context object, so the connection ends with it. Both pointers
    // are copied into the lambda, as the local variables end with this block while the widgets
    // live on.
    QObject::connect(expander, &QToolButton::toggled, details, [expander, details](bool open) {
      details->setVisible(open);
      expander->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    layout->addWidget(expander);
    layout->addWidget(details);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // Blocks until the dialog closes, which keeps the reference to `answer` in the click handlers
  // valid for as long as they can run.
  dialog.exec();
  return answer;
}

// Goes through UTF-8 bytes, which a POSIX path stores as they are, so the result doesn't depend on
// the locale.
std::filesystem::path toPath(const QString& s) {
  const QByteArray utf8 = s.toUtf8();
  return std::filesystem::path(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace

// Fills the table that dialogServices() hands out by reference. None of the lambdas captures
// anything; owners arrive as void* and must really point to a QWidget or be null, since the static
// casts can't check it.
void installQtDialogs() {
  DialogServices& s = dialogServices();
  s.messageBox = [](void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon) {
    QMessageBox box(iconOf(icon), q(caption), q(withIsolatedRun(text, shownMessagePathRun())), QMessageBox::Ok,
                    static_cast<QWidget*>(owner));
    roomForTitle(box);
    box.exec();
  };
  s.question = [](void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon,
                  bool withCancel, bool defaultNo) {
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) buttons |= QMessageBox::Cancel;
    QMessageBox box(iconOf(icon), q(caption), q(text), buttons, static_cast<QWidget*>(owner));
    roomForTitle(box);
    // Has to follow the constructor, which creates the No button. Without this call Qt picks the
    // default button itself.
    if (defaultNo) box.setDefaultButton(QMessageBox::No);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes) return kAnswerYes;
    if (answer == QMessageBox::No) return kAnswerNo;
    // A result other than Yes or No counts as cancel only where the caller offered Cancel;
    // otherwise the caller, who expects two answers, gets No.
    return withCancel ? kAnswerCancel : kAnswerNo;
  };
  s.okCancel = [](void* owner, const std::u16string& text, const std::u16string& caption, MessageIcon icon) {
    QMessageBox box(iconOf(icon), q(caption), q(text), QMessageBox::Ok | QMessageBox::Cancel,
                    static_cast<QWidget*>(owner));
    roomForTitle(box);
    return box.exec() == QMessageBox::Ok ? kAnswerOk : kAnswerCancel;
  };
  s.choice = [](const ChoiceRequest& request) { return runChoiceDialog(request); };
  // Shows the menu at a point in screen coordinates and returns the chosen item's id, or 0 when it
  // is dismissed. An item that must be told apart from a dismissal therefore needs an id other
  // than 0.
  s.popupMenu = [](void* owner, const std::vector<MenuItem>& items, int screenX, int screenY) {
    QMenu menu(static_cast<QWidget*>(owner));
    for (const MenuItem& item : items) {
      if (item.id == 0 && item.text.empty()) {
        menu.addSeparator();
        continue;
      }
      // The text after a tab is the shortcut shown at the right, as a menu item writes it.
      QAction* action = menu.addAction(q(item.text));
      // The id travels with the action and is read back after exec, so no table from actions to
      // items is needed.
      action->setData(item.id);
      action->setEnabled(!item.greyed);
      // Must come before setChecked, which has no effect on an action that isn't checkable.
      action->setCheckable(item.checked);
      action->setChecked(item.checked);
    }
    QAction* chosen = menu.exec(QPoint(screenX, screenY));
    return chosen ? chosen->data().toInt() : 0;
  };
  // Cancelling gives an empty list in both branches. The initial name is used only when a single
  // file is asked for.
  s.openFiles = [](const FileDialogRequest& r) {
    std::vector<std::filesystem::path> out;
    QWidget* owner = static_cast<QWidget*>(r.owner);
    if (r.multiple) {
      for (const QString& f : QFileDialog::getOpenFileNames(owner, q(r.title), QString(), filterText(r.filters)))
        out.push_back(toPath(f));
    } else {
      const QString f = QFileDialog::getOpenFileName(owner, q(r.title), q(r.initialName), filterText(r.filters));
      if (!f.isEmpty()) out.push_back(toPath(f));
    }
    return out;
  };
  // Returns an empty path when the dialog is cancelled. The dialog is built by hand rather than
  // through a static call so that the default suffix can be set, which Qt adds to a typed name
  // that has none.
  s.saveFile = [](const FileDialogRequest& r) {
    QFileDialog dialog(static_cast<QWidget*>(r.owner), q(r.title), QString(), filterText(r.filters));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(q(r.initialName));
    if (!r.defaultExtension.empty()) dialog.setDefaultSuffix(q(r.defaultExtension));
    if (!r.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The second test guards first(), which must not be called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::filesystem::path();
    return toPath(dialog.selectedFiles().first());
  };
  // The start folder's bytes are read as UTF-8, the reverse of toPath, and cancelling gives an
  // empty path.
  s.pickFolder = [](void* owner, const std::u16string& title, const std::filesystem::path& start) {
    const std::string startText = start.string();
    const QString chosen = QFileDialog::getExistingDirectory(
        static_cast<QWidget*>(owner), q(title),
        QString::fromUtf8(startText.data(), static_cast<qsizetype>(startText.size())));
    return chosen.isEmpty() ? std::filesystem::path() : toPath(chosen);
  };
  s.chooseColour = [](void* owner, std::uint32_t& colour, std::array<std::uint32_t, 16>& custom) {
    // Colours are packed with red in the lowest byte: 0x00FF8000 is red 0x00, green 0x80, blue
    // 0xFF. The top byte is ignored here and written as 0 on the way back.
    auto toQ = [](std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
    // Qt keeps the custom colours for the whole application, not per dialog, so the caller's
    // sixteen are loaded before the dialog is built and read back after it closes.
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, toQ(custom[static_cast<size_t>(i)]));
    QColorDialog dialog(toQ(colour), static_cast<QWidget*>(owner));
    const bool chosen = dialog.exec() == QDialog::Accepted;
    for (int i = 0; i < 16; ++i) {
      const QColor c = QColorDialog::customColor(i);
      custom[static_cast<size_t>(i)] = static_cast<std::uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
    }
    // By now the custom colours have been stored even on Cancel; `colour` itself changes only when
    // the dialog was accepted.
    if (!chosen) return false;
    const QColor c = dialog.currentColor();
    colour = static_cast<std::uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
    return true;
  };
  // True means that the system accepted the request, not that the page loaded.
  s.openWebPage = [](const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))));
  };
  // The program's plain answers: texts and titles pass unobserved, programs start, requests go out.
  s.textDrawn = [](QPainter&, const Rect&, std::u16string_view, std::uint32_t) {};
  s.windowTextSet = [](void*, const std::u16string&) {};
  s.mayStartProgram = [](const std::vector<std::string>&) { return true; };
  s.mayRequestUrl = [](const std::string&) { return true; };
}

}  // namespace platform
