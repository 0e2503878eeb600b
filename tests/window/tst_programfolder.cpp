// Where the program's files go: beside the program while its folder can be
// written, else in the user's data folder, made when missing.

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

// A program folder and a data home, both temporary; the program folder is
// made read-only on request and writable again at the end.
class Folders {
public:
    explicit Folders(bool readOnly) {
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
        if (readOnly)
            QFile::setPermissions(m_program.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                        QFile::ReadGroup | QFile::ExeGroup);
        SetProgramFolder(m_program.path());
    }
    ~Folders() {
        // Writable again, so that the temporary folder can be removed.
        QFile::setPermissions(m_program.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString program() const { return m_program.path() + QLatin1Char('/'); }
    QString data() const { return m_data.path() + QStringLiteral("/marvoli-terminal/"); }
    QStringList besideProgram() const {
        return QDir(m_program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_program;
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
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("writable") << false;
    QTest::newRow("read-only") << true;
}

void TestProgramFolder::folderChosen() {
    QFETCH(bool, readOnly);
    Folders folders(readOnly);
    QVERIFY(!QFileInfo::exists(folders.data()));
    const QString expected = readOnly ? folders.data() : folders.program();
    QCOMPARE(ProgramFolder(), QDir::toNativeSeparators(expected));
    QCOMPARE(QFileInfo(folders.data()).isDir(), readOnly);
}

void TestProgramFolder::windowFilesFollowTheFolder_data() {
    folderChosen_data();
}

// The settings file, the traffic log, a dump and the save dialog's start all
// use the chosen folder; nothing is written beside a read-only program.
void TestProgramFolder::windowFilesFollowTheFolder() {
    QFETCH(bool, readOnly);
    Folders folders(readOnly);
    const QString files = readOnly ? folders.data() : folders.program();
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
    if (readOnly)
        QCOMPARE(folders.besideProgram(), QStringList());
}

MARVOLI_TEST_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
