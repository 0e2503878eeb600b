// The log and dump files: locked for one writer, and emptied only once locked.

#include "AppError.h"
#include "Application.h"
#include "TFileStream.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>

class TestFileStream : public QObject {
    Q_OBJECT

private slots:
    void init() { TestFolders::current().clearProgramFolder(); }
    void secondWriterLeavesTheFirstsFile_data();
    void secondWriterLeavesTheFirstsFile();
    void appendGoesOnAtTheEnd();
};

void TestFileStream::secondWriterLeavesTheFirstsFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("earlier"); // left by an earlier run
    QTest::newRow("log") << QStringLiteral("Logs.txt") << QByteArray("an earlier run's log\r\n");
    QTest::newRow("dump, new file") << QStringLiteral("DF_00000000.bin") << QByteArray();
}

// The second open fails with its error while the first writer goes on at
// its offset: no bytes lost, no run of zeros.
void TestFileStream::secondWriterLeavesTheFirstsFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, earlier);
    const QString path = TestFolders::current().programFolder() + name;
    if (!earlier.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier + earlier);
    }

    TFileStream first(path);
    QCOMPARE(readFile(path), QByteArray());
    first.Write("written by the first\r\n");
    QString error;
    try {
        TFileStream second(path);
    } catch (const AppError& e) {
        error = e.message();
    }
    QVERIFY2(error.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(path)),
             qPrintable(error));
    QCOMPARE(readFile(path), QByteArray("written by the first\r\n"));
    first.Write("and more");
    QCOMPARE(readFile(path), QByteArray("written by the first\r\nand more"));
}

// The session log turned on again within its second: written on after what
// the file holds, and still one writer at a time.
void TestFileStream::appendGoesOnAtTheEnd() {
    const QString path = TestFolders::current().programFolder() + "Session.log";
    TFileStream(path).Write("first\n");
    TFileStream second(path, TFileStream::Mode::Append);
    second.Write("second\n");
    QCOMPARE(readFile(path), QByteArray("first\nsecond\n"));
    QVERIFY_THROWS_EXCEPTION(AppError, TFileStream(path, TFileStream::Mode::Append));
    second.Write("third\n");
    QCOMPARE(readFile(path), QByteArray("first\nsecond\nthird\n"));
}

MARVOLI_TEST_MAIN(TestFileStream)

#include "tst_filestream.moc"
