// The terminal pane's context menu with its actions, and the font choice. All
// of it works on the pane's text and look only: nothing here reaches the port,
// RxBuffer, AnswerFlag or the traffic log.

#include "uMain.h"

#include "AppError.h"
#include "Deferred.h"
#include "EditTarget.h"
#include "ProgramFolder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

namespace {

struct EditActionRow {
    QAction* TfmMain::*action;
    const char* name;
    const char* caption;
    const char* hint; // short and long text joined by "|"
    TEditCommand command;
};

const EditActionRow kEditActions[] = {
    {&TfmMain::EditSelectAll1, "EditSelectAll1", "Select &All",
     "Select All|Selects the entire document", TEditCommand::SelectAll},
    {&TfmMain::EditCopy1, "EditCopy1", "&Copy",
     "Copy|Copies the selection and puts it on the Clipboard", TEditCommand::Copy},
    {&TfmMain::EditCut1, "EditCut1", "Cu&t", "Cut|Cuts the selection and puts it on the Clipboard",
     TEditCommand::Cut},
    {&TfmMain::EditPaste1, "EditPaste1", "&Paste", "Paste|Inserts Clipboard contents",
     TEditCommand::Paste},
    {&TfmMain::EditDelete1, "EditDelete1", "&Delete", "Delete|Erases the selection",
     TEditCommand::Delete},
};

void UpdateEditActions(TfmMain& fm) {
    const EditTarget target = EditTarget::Focused();
    for (const EditActionRow& row : kEditActions)
        (fm.*row.action)->setEnabled(target.IsEnabled(row.command));
}

QAction* CreateAction(QObject* list, const char* name, const char* caption) {
    auto* action = new QAction(QString::fromLatin1(caption), list);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// A menu item bound to an action: it shows the action's caption and enabled
// state and runs the action when picked.
void AddMenuItem(QMenu* menu, const char* name, QAction* action) {
    auto* item = new QAction(menu);
    item->setObjectName(QString::fromLatin1(name));
    const auto follow = [item, action] {
        item->setText(action->text());
        item->setEnabled(action->isEnabled());
    };
    follow();
    QObject::connect(action, &QAction::changed, item, follow);
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    menu->addAction(item);
}

// The pane's text as 8-bit text, one line per line of the pane. Taken raw:
// the plain-text conversion would turn a received 0xA0 byte into a space.
QByteArray PaneBytes(const QPlainTextEdit* pane) {
    QString text = pane->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.toLatin1();
}

} // namespace

void TfmMain::CreateActions() {
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    for (const EditActionRow& row : kEditActions) {
        QAction* action = CreateAction(ActionList1, row.name, row.caption);
        action->setStatusTip(QString::fromLatin1(row.hint));
        action->setToolTip(QString::fromLatin1(row.hint));
        const TEditCommand command = row.command;
        ConnectDeferred(action, &QAction::triggered, this, [this, action, command] {
            UpdateEditActions(*this);
            if (action->isEnabled())
                EditTarget::Focused().Run(command);
        });
        this->*row.action = action;
    }
    UpdateEditActions(*this);
    acClear = CreateAction(ActionList1, "acClear", "C&lear");
    ConnectDeferred(acClear, &QAction::triggered, this, [this] { acClearExecute(acClear); });
    acSaveToFile = CreateAction(ActionList1, "acSaveToFile", "&Save To File");
    ConnectDeferred(acSaveToFile, &QAction::triggered, this,
                    [this] { acSaveToFileExecute(acSaveToFile); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    AddMenuItem(PopupMenu1, "SelectAll1", EditSelectAll1);
    AddMenuItem(PopupMenu1, "Copy1", EditCopy1);
    AddMenuItem(PopupMenu1, "Cut1", EditCut1);
    AddMenuItem(PopupMenu1, "Paste1", EditPaste1);
    AddMenuItem(PopupMenu1, "Delete1", EditDelete1);
    AddMenuItem(PopupMenu1, "Clear1", acClear);
    AddMenuItem(PopupMenu1, "SaveToFile1", acSaveToFile);
    CreateCommandsMenu();
    CreateSessionItem();
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { UpdateEditActions(*this); });

    // A right-click focuses the pane first, so that the menu's commands act on it.
    reTerm->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(reTerm, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        reTerm->setFocus(Qt::MouseFocusReason);
        PopupMenu1->popup(reTerm->viewport()->mapToGlobal(pos));
    });

    FontDialog1 = new QFontDialog(this);
    FontDialog1->setObjectName(QStringLiteral("FontDialog1"));
    FontDialog1->setOption(QFontDialog::DontUseNativeDialog);

    ConnectDeferred(btFont, &QPushButton::clicked, this, [this] { btFontClick(btFont); });
}

void TfmMain::acClearExecute(QObject*) {
    FlushPane();
    reTerm->clear();
}

QFileDialog& TfmMain::SaveDialog() {
    if (sdSave)
        return *sdSave;
    sdSave = new QFileDialog(this, QString(), ProgramFolder());
    sdSave->setObjectName(QStringLiteral("sdSave"));
    // Qt's own dialog: the same on every system, and it runs offscreen.
    sdSave->setOption(QFileDialog::DontUseNativeDialog);
    sdSave->setAcceptMode(QFileDialog::AcceptSave);
    sdSave->setFileMode(QFileDialog::AnyFile);
    sdSave->setSizeGripEnabled(true);
    return *sdSave;
}

void TfmMain::acSaveToFileExecute(QObject*) {
    QFileDialog& dialog = SaveDialog();
    dialog.setDirectory(ProgramFolder());
    dialog.selectFile(QStringLiteral("Log.txt"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.selectedFiles().value(0);
    // The text of the moment the dialog closed: the pane may have grown meanwhile.
    FlushPane();
    const QByteArray bytes = PaneBytes(reTerm);
    // Text mode gives the system's line ends (CR LF on Windows).
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw AppError(QStringLiteral("Cannot create file \"%1\". %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw AppError(QStringLiteral("Failed to Save Stream"));
}

void TfmMain::btFontClick(QObject*) {
    const QFont paneFont = reTerm->font();
    // The dialog lists the faces that exist: offer the face and style the
    // pane really shows (where "Courier New" is missing, its substitute), in
    // points. A style name the face lacks would make the dialog pick another.
    const QFontInfo shown(paneFont);
    QFont offered = paneFont;
    offered.setFamily(shown.family());
    offered.setStyleName(shown.styleName());
    offered.setPointSize(shown.pointSize());
    FontDialog1->setCurrentFont(offered);
    if (FontDialog1->exec() != QDialog::Accepted)
        return;
    const QFont chosen = FontDialog1->selectedFont();
    // What the user left alone stays as it was: the face's name and the
    // height in pixels, which the round trip through points could shift.
    QFont font = paneFont;
    if (chosen.family() != offered.family())
        font.setFamily(chosen.family());
    if (chosen.pointSize() != offered.pointSize())
        font.setPixelSize(qMax(1, qRound(chosen.pointSizeF() * reTerm->logicalDpiY() / 72.0)));
    font.setBold(chosen.weight() > QFont::Normal);
    font.setItalic(chosen.italic());
    font.setUnderline(chosen.underline());
    font.setStrikeOut(chosen.strikeOut());
    reTerm->setFont(font);
}
