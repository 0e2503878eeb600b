/*
 * Shows small windows that restore their stored placement on being shown, and checks both the
 * window and the INI file behind it. A case first takes a fresh program name, which decides the
 * store path, then may write values into that store, and only then shows a window, because the
 * restore runs inside the show event. Saving is asked for explicitly through the window's
 * placement member. The program name is state shared by the whole process, so it stays in force
 * until the next case sets another.
 */
#include "Application.h"
#include "TFormPlacement.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QWidget>

namespace {

// The position rows are built on this size: in "40,30,651,423" the right edge is 40 + 611 and the
// bottom 30 + 393.
constexpr QSize kWindowSize(611, 393);
// Doubles as the expected position wherever a restore must leave the window unmoved, so no row may
// store this point as its NormPos.
constexpr QPoint kCreatedAt(171, 111);

// A fixed-size window that restores its placement when shown, as the main
// window does.
class PlacedWindow : public QWidget {
public:
    PlacedWindow() : placement(this, QStringLiteral("TfmMain")) {
        setFixedSize(kWindowSize);
        // Must come before the window is shown: the restore in showEvent then either replaces this
        // position or visibly leaves it.
        move(kCreatedAt);
    }
    TFormPlacement placement;
    bool restored = false;

protected:
    void showEvent(QShowEvent* event) override {
        // The result is kept because show() returns nothing; a later show event would overwrite
        // it.
        restored = placement.RestoreFormPlacement();
        QWidget::showEvent(event);
    }
};

int CurrentDpi() {
    return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
}

// The leading space is part of the key: on a 1920 by 1080 screen the full name is "NormPos
// (1920x1080)".
QString ScreenSuffix() {
    const QSize size = QGuiApplication::primaryScreen()->size();
    return QStringLiteral(" (%1x%2)").arg(size.width()).arg(size.height());
}

QString StorePath(const QString& program) {
    return TestFolders::current().configFolder() + QLatin1Char('/') + program +
           QStringLiteral(".ini");
}

// Each case uses its own program name, so that its store starts absent.
QString FreshProgram() {
    // Counts across all cases and data rows of the run, so a row of restoreRules never meets the
    // store of the row before.
    static int n = 0;
    const QString name = QStringLiteral("marvoli-%1").arg(++n);
    TFormPlacement::SetProgramName(name);
    return name;
}

} // namespace

// Qt Test calls restoreRules once for each row that restoreRules_data adds.
class TestFormPlacement : public QObject {
    Q_OBJECT
private slots:
    void firstShowCreatesEmptyStore();
    void savesAndRestores();
    void restoreRules_data();
    void restoreRules();
    void renamedProgramUsesNewStore();
    void unusableStoreShowsError();
    void garbledStoreIsWrittenAnew();
};

void TestFormPlacement::firstShowCreatesEmptyStore() {
    const QString program = FreshProgram();
    PlacedWindow window;
    window.show();
    QVERIFY(!window.restored);
    // A save is due after the first show even though nothing was restored; the save below clears
    // it.
    QVERIFY(window.placement.SavePending());
    const QFileInfo store(StorePath(program));
    QVERIFY(store.isFile());
    QCOMPARE(store.size(), 0);
    window.placement.SaveFormPlacement(false);
    QVERIFY(!window.placement.SavePending());
}

void TestFormPlacement::savesAndRestores() {
    const QString program = FreshProgram();
    {
        PlacedWindow window;
        window.show();
        // Moved after show(), since the restore has run by then and cannot undo it.
        window.move(123, 45);
        window.placement.SaveFormPlacement(false);

        QSettings store(StorePath(program), QSettings::IniFormat);
        store.beginGroup(QStringLiteral("TfmMain"));
        const QRect frame = window.frameGeometry();
        // Right and bottom are left + width and top + height, not QRect's right() and bottom(),
        // which are one less. With a frame of 611 by 393 at 123,45 the text is "123,45,734,438".
        const QString normPos = QStringLiteral("%1,%2,%3,%4")
                                    .arg(frame.left())
                                    .arg(frame.top())
                                    .arg(frame.left() + frame.width())
                                    .arg(frame.top() + frame.height());
        QCOMPARE(frame.topLeft(), QPoint(123, 45));
        QCOMPARE(store.value("FormVersion").toString(), "0");
        QCOMPARE(store.value("Flags").toString(), "0");
        QCOMPARE(store.value("ShowCmd").toString(), "1");
        QCOMPARE(store.value("PixelsPerInch").toString(), QString::number(CurrentDpi()));
        QCOMPARE(store.value("MinMaxPos").toString(), "-1,-1,-1,-1");
        QCOMPARE(store.value("MinMaxPos" + ScreenSuffix()).toString(), "-1,-1,-1,-1");
        QCOMPARE(store.value("NormPos").toString(), normPos);
        QCOMPARE(store.value("NormPos" + ScreenSuffix()).toString(), normPos);
        QCOMPARE(store.value("Visible").toString(), "0");

        window.placement.SaveFormPlacement(true);
        // This store was opened before the second save, so it has to take in the changed file
        // before Visible is read again.
        store.sync();
        QCOMPARE(store.value("Visible").toString(), "1");
    }
    // The program name is unchanged, so this second window reads what the first one saved.
    PlacedWindow next;
    next.show();
    QVERIFY(next.restored);
    QCOMPARE(next.frameGeometry().topLeft(), QPoint(123, 45));
    QCOMPARE(next.size(), kWindowSize);
    QVERIFY(next.placement.SavePending());
}

// What a restore makes of the stored values. In the rows "@" stands for the
// screen-size suffix and "dpi" for the current pixel density.
void TestFormPlacement::restoreRules_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("minimized");

    QTest::newRow("plain NormPos")
        << QStringList{"NormPos=40,30,651,423"} << true << QPoint(40, 30) << false;
    QTest::newRow("screen size first")
        << QStringList{"NormPos=40,30,651,423", "NormPos@=60,70,671,463"} << true << QPoint(60, 70)
        << false;
    QTest::newRow("same density") << QStringList{"NormPos=40,30,651,423", "PixelsPerInch=dpi"}
                                  << true << QPoint(40, 30) << false;
    // A density that differs rejects the whole placement: the restore reports false and the window
    // stays where it was created.
    QTest::newRow("other density") << QStringList{"NormPos=40,30,651,423", "PixelsPerInch=dpi+24"}
                                   << false << kCreatedAt << false;
    QTest::newRow("density without position")
        << QStringList{"PixelsPerInch=dpi"} << false << kCreatedAt << false;
    // A position key is enough for the restore to count as applied, even if it moves nothing; the
    // row above shows that a density alone is not.
    QTest::newRow("only MinMaxPos keeps position")
        << QStringList{"MinMaxPos@=-1,-1,-1,-1"} << true << kCreatedAt << false;
    // The stored rectangle is 2000 by 1000, yet only its corner 10,20 is used.
    QTest::newRow("size is never taken")
        << QStringList{"NormPos=10,20,2010,1020"} << true << QPoint(10, 20) << false;
    QTest::newRow("garbled NormPos keeps position")
        << QStringList{"NormPos=10,x,20"} << true << kCreatedAt << false;
    QTest::newRow("minimised") << QStringList{"NormPos=40,30,651,423", "ShowCmd=2"} << true
                               << QPoint(40, 30) << true;
    QTest::newRow("minimised without activation")
        << QStringList{"NormPos=40,30,651,423", "ShowCmd=7"} << true << QPoint(40, 30) << true;
    QTest::newRow("maximised stays normal")
        << QStringList{"NormPos=40,30,651,423", "ShowCmd=3"} << true << QPoint(40, 30) << false;
    QTest::newRow("minimised at other density")
        << QStringList{"NormPos=40,30,651,423", "ShowCmd=2", "PixelsPerInch=dpi+24"} << false
        << kCreatedAt << false;
}

void TestFormPlacement::restoreRules() {
    QFETCH(QStringList, values);
    QFETCH(bool, applied);
    QFETCH(QPoint, position);
    QFETCH(bool, minimized);

    const QString program = FreshProgram();
    {
        // The inner block matters: the settings object writes its values out when destroyed,
        // before the window reads them.
        QSettings store(StorePath(program), QSettings::IniFormat);
        store.beginGroup(QStringLiteral("TfmMain"));
        for (const QString& entry : values) {
            QString name = entry.section(QLatin1Char('='), 0, 0);
            QString value = entry.section(QLatin1Char('='), 1);
            name.replace(QLatin1Char('@'), ScreenSuffix());
            if (value == "dpi")
                value = QString::number(CurrentDpi());
            else if (value == "dpi+24")
                value = QString::number(CurrentDpi() + 24);
            // QSettings quotes a string that holds commas, so "40,30,651,423" reads back as one
            // string and not as a list.
            store.setValue(name, value);
        }
    }
    PlacedWindow window;
    window.show();
    QCOMPARE(window.restored, applied);
    QCOMPARE(window.frameGeometry().topLeft(), position);
    QCOMPARE(window.size(), kWindowSize);
    // Minimising may take effect only after show() returns, hence the wait.
    if (minimized)
        QVERIFY(waitFor([&] { return window.isMinimized(); }));
    else
        QVERIFY(!window.isMinimized() && !window.isMaximized());
}

void TestFormPlacement::renamedProgramUsesNewStore() {
    const QString first = FreshProgram();
    {
        PlacedWindow window;
        window.show();
        window.move(200, 100);
        window.placement.SaveFormPlacement(false);
    }
    const QString renamed = FreshProgram();
    PlacedWindow window;
    window.show();
    QVERIFY(!window.restored);
    QCOMPARE(window.pos(), kCreatedAt);
    QCOMPARE(QFileInfo(StorePath(renamed)).size(), 0);
    // The earlier program's position is still in its own file, so the rename neither moves nor
    // clears it.
    QVERIFY(QSettings(StorePath(first), QSettings::IniFormat).contains("TfmMain/NormPos"));
}

// A folder where the store should be cannot be read or written, even by root.
void TestFormPlacement::unusableStoreShowsError() {
    const QString program = FreshProgram();
    const QString path = StorePath(program);
    QVERIFY(QDir().mkpath(path));

    // Set up before the window, because the first message already appears during show().
    ModalAnswerer answerer;
    PlacedWindow window;
    QVERIFY_THROWS_NO_EXCEPTION(window.show());
    QVERIFY(!window.restored);
    QCOMPARE(window.pos(), kCreatedAt);
    QVERIFY_THROWS_NO_EXCEPTION(window.placement.SaveFormPlacement(false));
    // A failed save also clears the pending state, so it is not left due.
    QVERIFY(!window.placement.SavePending());

    QCOMPARE(answerer.seen().size(), 2);
    for (const ModalAnswerer::Seen& seen : answerer.seen()) {
        QCOMPARE(seen.title, QString::fromLatin1(kAppTitle));
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }
    // The order follows the calls: the read fails in show(), the write in SaveFormPlacement.
    QCOMPARE(answerer.texts(),
             (QStringList{QStringLiteral("Failed to get data for '%1'").arg(path),
                          QStringLiteral("Failed to set data for '%1'").arg(path)}));
}

// A store that does not parse is reported once and healed by the next save.
void TestFormPlacement::garbledStoreIsWrittenAnew() {
    const QString program = FreshProgram();
    const QString path = StorePath(program);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is given because the text ends in two zero bytes, which a write up to the
        // terminator would drop. The section bracket and the quote are both left open.
        file.write("\x01\xFE[TfmMain\nNormPos=\"5,5\n\0\0", 26);
    }
    ModalAnswerer answerer;
    {
        PlacedWindow window;
        window.show();
        QVERIFY(!window.restored);
        window.move(80, 90);
        window.placement.SaveFormPlacement(false);
    }
    // One message only: the save over the garbled file reports nothing.
    QCOMPARE(answerer.texts(),
             QStringList{QStringLiteral("Failed to get data for '%1'").arg(path)});
    PlacedWindow window;
    window.show();
    QVERIFY(window.restored);
    QCOMPARE(window.pos(), QPoint(80, 90));
}

MARVOLI_TEST_MAIN(TestFormPlacement)
#include "tst_formplacement.moc"
