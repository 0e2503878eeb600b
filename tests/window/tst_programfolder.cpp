// Where the program's files go: beside the program while its folder can be
// written and is not an installed program's, else in the user's data folder,
// made when missing.

#include "Application.h"
#include "ProgramFolder.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class Layout { Writable, ReadOnly, Installed };

// A program folder and a data home, both temporary. The program folder is
// made read-only on request and writable again at the end, or laid out as an
// installed program's bin/ beside share/doc/marvoli-terminal/copyright.
class Folders {
public:
    explicit Folders(Layout layout) : m_layout(layout) {
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
        if (layout == Layout::ReadOnly)
            QFile::setPermissions(m_root.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                     QFile::ReadGroup | QFile::ExeGroup);
        if (layout == Layout::Installed) {
            QDir root(m_root.path());
            root.mkpath(QStringLiteral("bin"));
            root.mkpath(QStringLiteral("share/doc/marvoli-terminal"));
            QFile mark(root.filePath(QStringLiteral("share/doc/marvoli-terminal/copyright")));
            mark.open(QIODevice::WriteOnly);
        }
        SetProgramFolder(programPath());
    }
    ~Folders() {
        // Writable again, so that the temporary folder can be removed.
        QFile::setPermissions(m_root.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString program() const { return programPath() + QLatin1Char('/'); }
    QString data() const { return m_data.path() + QStringLiteral("/marvoli-terminal/"); }
    QStringList besideProgram() const {
        return QDir(programPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

private:
    QString programPath() const {
        return m_layout == Layout::Installed ? m_root.path() + QStringLiteral("/bin")
                                             : m_root.path();
    }

    Layout m_layout;
    QTemporaryDir m_root;
    QTemporaryDir m_data;
};

} // namespace

class TestProgramFolder : public QObject {
    Q_OBJECT

private slots:
    void init() { m_testProgramFolder = TestFolders::current().programFolder(); }
    void cleanup() { SetProgramFolder(m_testProgramFolder); }

    void folderChosen_data();
    void folderChosen();
    void windowFilesFollowTheFolder_data();
    void windowFilesFollowTheFolder();

private:
    QString m_testProgramFolder;
};

void TestProgramFolder::folderChosen_data() {
    QTest::addColumn<Layout>("layout");
    QTest::newRow("writable") << Layout::Writable;
    QTest::newRow("read-only") << Layout::ReadOnly;
    QTest::newRow("installed") << Layout::Installed;
}

void TestProgramFolder::folderChosen() {
    QFETCH(Layout, layout);
    Folders folders(layout);
    const bool beside = layout == Layout::Writable;
    QVERIFY(!QFileInfo::exists(folders.data()));
    const QString expected = beside ? folders.program() : folders.data();
    QCOMPARE(ProgramFolder(), QDir::toNativeSeparators(expected));
    QCOMPARE(QFileInfo(folders.data()).isDir(), !beside);
}

void TestProgramFolder::windowFilesFollowTheFolder_data() {
    folderChosen_data();
}

// The settings file, the traffic log, a dump and the save dialog's start all
// use the chosen folder; nothing is written beside a read-only program.
void TestProgramFolder::windowFilesFollowTheFolder() {
    QFETCH(Layout, layout);
    Folders folders(layout);
    const bool beside = layout == Layout::Writable;
    const QString files = beside ? folders.program() : folders.data();
    DriveSim sim;
    {
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        click(fm.cbToFile);
        QVERIFY(fm.cbToFile->isChecked());

        fm.edStart->setText(QStringLiteral("$0"));
        fm.edLen->setText(QStringLiteral("$100"));
        {
            ModalAnswerer boxes;
            click(fm.btRead);
            QVERIFY(waitFor([&] { return !boxes.seen().isEmpty(); }));
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Reading is complete")});
        }
        QString offered;
        {
            ModalAnswerer answerer([&](QDialog* dialog) {
                if (auto* save = qobject_cast<QFileDialog*>(dialog))
                    offered = save->directory().absolutePath() + QLatin1Char('/');
                dialog->reject();
            });
            fm.acSaveToFile->trigger();
            QVERIFY(waitFor([&] { return !answerer.seen().isEmpty(); }));
        }
        QCOMPARE(offered, files);
        click(fm.cbToFile);
        fm.close();
    }
    for (const char* name : {"Terminal.ini", "Logs.txt", "DF_00000000.bin"})
        QVERIFY2(QFile::exists(files + QLatin1String(name)), name);
    if (!beside)
        QCOMPARE(folders.besideProgram(), QStringList());
}

MARVOLI_TEST_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
